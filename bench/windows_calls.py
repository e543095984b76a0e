"""dulma-api.exe under wine against dulma-host on loopback, beside a hello-world .exe that only
exits: each small call's time above what wine's process start costs. Measured as the rest of
the bench is (bench_launch, interleaved rounds after a warm-up round, medians of wall time)."""

import argparse
import os
import sys
import tempfile
from datetime import datetime, timezone
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from local_host import LocalHost  # noqa: E402
from measure import Contender, Launcher, measure  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--hello", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--launch", required=True)
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--results", required=True)
    args = parser.parse_args()
    tool = str(Path(args.tool).resolve())

    with tempfile.TemporaryDirectory() as home:
        home = Path(home)
        (home / "small.txt").write_text("x" * 100)
        host = LocalHost(str(Path(args.host).resolve()), home)
        try:
            env = dict(os.environ)
            contenders = [
                Contender(label, [args.wine, *argv], home, env)
                for label, argv in [
                    ("hello.exe", [str(Path(args.hello).resolve())]),
                    ("read 100 B", [tool, "read", "small.txt"]),
                    ("status", [tool, "status"]),
                    ("write 100 B", [tool, "write", "out.txt", "y" * 100]),
                ]
            ]
            samples = measure(Launcher(Path(args.launch).resolve(), home), contenders, args.rounds)
        finally:
            host.stop()

    failures = [f"{label}: {record.failure}" for label, record in samples.items() if record.failure]
    if failures:
        raise RuntimeError("; ".join(failures))
    hello = samples["hello.exe"].median_ms()
    load = os.getloadavg()
    lines = [
        "# dulma-api.exe under wine",
        "",
        f"- Date: {datetime.now(timezone.utc):%Y-%m-%d %H:%M} UTC; {os.cpu_count()} cores; "
        f"load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} at the end",
        f"- {args.rounds} interleaved rounds after a warm-up round; one wineserver kept up; "
        "medians of wall time",
        "",
        "| case | ms | / hello.exe |",
        "|---|---:|---:|",
    ]
    for label, record in samples.items():
        median = record.median_ms()
        lines.append(f"| {label} | {median:.1f} | {median / hello:.2f} |")
    text = "\n".join(lines) + "\n"
    Path(args.results).write_text(text)
    print(text)


if __name__ == "__main__":
    main()

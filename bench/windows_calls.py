"""dulma-api.exe under wine against dulma-host on loopback, beside a hello-world .exe that only
exits: each small call's time above what wine's process start costs. Rounds are interleaved
(hello, read, status, write), after one warm-up round; medians of wall time."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timezone
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from local_host import LocalHost  # noqa: E402


def wall_ms(argv, cwd, env):
    start = time.perf_counter()
    result = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = (time.perf_counter() - start) * 1000
    if result.returncode != 0:
        raise RuntimeError(f"{argv} failed: {result.stderr.decode(errors='replace')}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--hello", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--results", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as home:
        Path(home, "small.txt").write_text("x" * 100)
        host = LocalHost(str(Path(args.host).resolve()), home)
        try:
            env = dict(os.environ)
            tool = str(Path(args.tool).resolve())
            cases = {
                "hello.exe": [args.wine, str(Path(args.hello).resolve())],
                "read 100 B": [args.wine, tool, "read", "small.txt"],
                "status": [args.wine, tool, "status"],
                "write 100 B": [args.wine, tool, "write", "out.txt", "y" * 100],
            }
            times = {name: [] for name in cases}
            for round_number in range(args.rounds + 1):
                for name, argv in cases.items():
                    elapsed = wall_ms(argv, home, env)
                    if round_number > 0:
                        times[name].append(elapsed)
        finally:
            host.stop()

    hello = statistics.median(times["hello.exe"])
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
    for name, samples in times.items():
        median = statistics.median(samples)
        lines.append(f"| {name} | {median:.1f} | {median / hello:.2f} |")
    text = "\n".join(lines) + "\n"
    Path(args.results).write_text(text)
    print(text)


if __name__ == "__main__":
    main()

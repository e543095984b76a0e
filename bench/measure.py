"""Timing and peak memory of single runs, interleaved across contenders."""

import statistics
import subprocess
from dataclasses import dataclass, field
from pathlib import Path


@dataclass
class Contender:
    label: str          # "dulma-api", "curl", "curl -T", "script", "/bin/true"
    argv: list
    cwd: Path
    env: dict
    stdin: str = "/dev/null"


@dataclass
class Samples:
    wall_ms: list = field(default_factory=list)
    rss_kib: list = field(default_factory=list)
    faults: list = field(default_factory=list)
    cpu_ms: list = field(default_factory=list)
    failure: str = ""

    def median_ms(self):
        return statistics.median(self.wall_ms) if self.wall_ms else None

    def median_cpu_ms(self):
        return statistics.median(self.cpu_ms) if self.cpu_ms else None

    def median_faults(self):
        return statistics.median(self.faults) if self.faults else None

    def median_rss_mib(self):
        return statistics.median(self.rss_kib) / 1024 if self.rss_kib else None


class Launcher:
    def __init__(self, launch_binary: Path, scratch: Path):
        self.binary = str(launch_binary)
        self.stderr_file = str(scratch / "last_stderr")

    def run(self, contender: Contender, stdout: str = "/dev/null"):
        """Runs once; returns (wall ms, peak RSS KiB, minor faults, exit status, stderr text,
        CPU ms)."""
        result = subprocess.run(
            [self.binary, "-i", contender.stdin, "-o", stdout, "-e", self.stderr_file, "--",
             *contender.argv],
            cwd=contender.cwd, env=contender.env, capture_output=True, text=True, check=True)
        wall_ns, rss_kib, faults, status, cpu_ns = (int(x) for x in result.stdout.split())
        stderr = Path(self.stderr_file).read_text(errors="replace") if status != 0 else ""
        return wall_ns / 1e6, rss_kib, faults, status, stderr, cpu_ns / 1e6


def measure(launcher: Launcher, contenders: list, reps: int, warm_up: bool = True) -> dict:
    """A B C A B C ...: each contender once per round, after an unrecorded warm-up round.
    The script client runs its rounds after the others': a Python process that has just
    freed hundreds of MiB leaves the kernel to compact memory before the next large
    program gets huge pages, a cost of the order of the runs that fell on the tool alone."""
    samples = {c.label: Samples() for c in contenders}
    paired = [c for c in contenders if c.label != "script"]
    alone = [c for c in contenders if c.label == "script"]
    for group in (paired, alone):
        run_rounds(launcher, group, reps, warm_up, samples)
    return samples


def run_rounds(launcher: Launcher, contenders: list, reps: int, warm_up: bool, samples: dict):
    first = 0 if warm_up else 1
    for round_number in range(first, reps + 1):
        for contender in contenders:
            record = samples[contender.label]
            if record.failure:
                continue
            wall_ms, rss_kib, faults, status, stderr, cpu_ms = launcher.run(contender)
            if status != 0:
                record.failure = f"exit {status}: {stderr.strip()[:300]}"
            elif round_number > 0:
                record.wall_ms.append(wall_ms)
                record.rss_kib.append(rss_kib)
                record.faults.append(faults)
                record.cpu_ms.append(cpu_ms)

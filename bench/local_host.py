"""Starts the local servers of the bench and waits until they listen: dulma-host, and the
bench's own answer server."""

import contextlib
import re
import subprocess
from pathlib import Path


def start_server(argv, log=None):
    """Starts a server that prints one line (its URL or port) once it listens; returns the
    process and that line. Standard error goes to the file `log`, shown when it does not start."""
    with open(log, "w") if log else contextlib.nullcontext(subprocess.DEVNULL) as stderr:
        process = subprocess.Popen([str(arg) for arg in argv], stdout=subprocess.PIPE,
                                   stderr=stderr, text=True)
    line = process.stdout.readline().strip()
    if not line:
        process.kill()
        process.wait()
        errors = Path(log).read_text() if log else ""
        raise RuntimeError(f"{Path(argv[0]).name} did not start: {errors}")
    return process, line


class LocalHost:
    """dulma-host serving `home` on 127.0.0.1, with the token it wrote to WHOAMI.md there."""

    def __init__(self, binary, home, *options, log=None):
        self.process, self.url = start_server([binary, "--home", home, *options], log)
        self.port = int(self.url.rsplit(":", 1)[1])
        whoami = (Path(home) / "WHOAMI.md").read_text()
        self.token = re.search(r"^DULMA_API_TOKEN=(.*)$", whoami, re.M).group(1)

    def memory_kib(self):
        """VmRSS and VmHWM of the host in KiB; NaN once it has ended."""
        status = Path(f"/proc/{self.process.pid}/status").read_text()
        memory = {}
        for key in ("VmRSS", "VmHWM"):
            found = re.search(rf"^{key}:\s+(\d+) kB", status, re.M)
            memory[key] = int(found.group(1)) if found else float("nan")
        return memory

    def stop(self):
        """Ends the host; one still busy 5 s after SIGTERM is killed."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

"""Time and peak memory of dulma-host on large writes, edits, reads, changelogs and searches.

Started by scripts/bench --host-work. Each case runs against a fresh host, so the host's peak
resident memory (VmHWM) belongs to that case alone. The targets: a write or edit of up to
--max-body is answered within 2 s with a peak of at most 4x the body + 64 MiB; a small
read of another file is not held up by a large write; a search answer stays small; a read
of any file peaks at most 64 MiB over the file's size (700 MB of NUL bytes: six-byte
escapes); `changelog` with limit 1 on a 2 GiB changelog answers within 1 s and 64 MiB; a
small read during 12 searches of a 300 MB home is answered within 1 s. Small writes one after
another show what each change costs beyond its work on the text (backup, note, renames, syncs).
"""

import argparse
import http.client
import json
import os
import shutil
import statistics
import sys
import threading
import time
from pathlib import Path

from local_host import LocalHost

MiB = 1 << 20


class Host:
    """dulma-host on a fresh home of its own, for one case."""

    def __init__(self, binary, home, max_body):
        shutil.rmtree(home, ignore_errors=True)
        home.mkdir(parents=True)
        self.home = home
        self.max_body = max_body
        self.binary = binary
        self.running = None

    def start(self, *extra):
        self.running = LocalHost(self.binary, self.home, "--max-body", self.max_body, *extra)

    def stop(self):
        """Ends the host, killing it when it stays busy, so no case outlives its row."""
        self.running.stop()

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def peak_mib(self):
        return self.running.memory_kib()["VmHWM"] / 1024

    def post_counted(self, op, body, timeout):
        """(status, answer size, seconds), the answer read in pieces and not kept."""
        connection = http.client.HTTPConnection("127.0.0.1", self.running.port, timeout=timeout)
        began = time.monotonic()
        connection.request("POST", f"/api/files/{op}", body=body, headers={
            "Authorization": f"Bearer {self.running.token}", "User-Agent": "bench/1"})
        answer = connection.getresponse()
        size = 0
        while piece := answer.read(1 << 20):
            size += len(piece)
        took = time.monotonic() - began
        connection.close()
        return answer.status, size, took

    def post(self, op, body, timeout):
        """(status, answer bytes, seconds)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.running.port, timeout=timeout)
        began = time.monotonic()
        connection.request("POST", f"/api/files/{op}", body=body, headers={
            "Authorization": f"Bearer {self.running.token}", "Content-Type": "application/json",
            "User-Agent": "bench/1"})
        answer = connection.getresponse()
        data = answer.read()
        took = time.monotonic() - began
        connection.close()
        return answer.status, data, took


def lines(count, word):
    return "".join(f"{word} {i}\n" for i in range(count))


def write_body(path, text):
    return json.dumps({"path": path, "content": text}).encode()


def run_write(args, name, old_text, new_text, max_body=64 * MiB, side_read=False):
    host = Host(args.host, Path(args.work) / "home", max_body)
    (host.home / "big.txt").write_text(old_text)
    (host.home / "small.txt").write_text("tiny\n")
    body = write_body("big.txt", new_text)
    writing = threading.Event()
    side_reads = []

    def read_small():
        # Small reads of another file, one after another, for as long as the write runs.
        while writing.is_set():
            status, _, seconds = host.post("read", b'{"path": "small.txt"}', args.timeout)
            side_reads.append(seconds if status == 200 else float("nan"))
            time.sleep(0.02)

    with host:
        writing.set()
        reader = threading.Thread(target=read_small) if side_read else None
        if reader:
            reader.start()
        status, answer, seconds = host.post("write", body, args.timeout)
        writing.clear()
        if reader:
            reader.join()
        peak = host.peak_mib()
    # The same body sent to a read-only host is refused once it has been received and
    # parsed: that time is the HTTP layer's share, the rest the file layer's.
    host.start("--read-only")
    _, _, receiving = host.post("write", body, args.timeout)
    host.stop()
    diff = json.loads(answer).get("diff", "") if status == 200 else ""
    row = {"case": name, "body MiB": len(body) / MiB, "status": status, "seconds": seconds,
           "receive+parse s": receiving,
           "peak MiB": peak, "limit MiB": 4 * len(body) / MiB + 64,
           "answer": f"{len(answer)} B, diff {len(diff)} B"}
    if side_read:
        row["small reads meanwhile s"] = f"max {max(side_reads):.2f} of {len(side_reads)}"
    return row


def run_edit(args, name, old_text, old, new, max_body=64 * MiB):
    host = Host(args.host, Path(args.work) / "home", max_body)
    (host.home / "big.txt").write_text(old_text)
    body = json.dumps({"path": "big.txt", "old": old, "new": new, "replace_all": True}).encode()
    with host:
        status, answer, seconds = host.post("edit", body, args.timeout)
        peak = host.peak_mib()
    file_mib = len(old_text) / MiB
    return {"case": name, "body MiB": len(body) / MiB, "status": status, "seconds": seconds,
            "peak MiB": peak, "limit MiB": 4 * max(file_mib, len(body) / MiB) + 64,
            "answer": f"{len(answer)} B"}


def run_read(args, name, data):
    host = Host(args.host, Path(args.work) / "home", 64 * MiB)
    (host.home / "big.txt").write_bytes(data)
    with host:
        status, answer, seconds = host.post("read", b'{"path": "big.txt"}', args.timeout)
        peak = host.peak_mib()
    # The file's text and its answer are both held once; anything more is a copy.
    return {"case": name, "body MiB": 0, "status": status, "seconds": seconds,
            "peak MiB": peak, "limit MiB": (len(data) + len(answer)) / MiB + 64,
            "answer": f"{len(answer) / MiB:.2f} MiB"}


def run_search(args):
    host = Host(args.host, Path(args.work) / "home", 64 * MiB)
    line = ("needle " + "x" * (15 * 1000 * 1000 - 8)) + "\n"
    for i in range(40):
        (host.home / f"f{i:02}.txt").write_text(line)
    with host:
        status, answer, seconds = host.post("search", b'{"pattern": "needle"}', args.timeout)
        peak = host.peak_mib()
    parsed = json.loads(answer) if status == 200 else {}
    return {"case": "search 40 files of one 15 MB line", "body MiB": 0, "status": status,
            "seconds": seconds, "peak MiB": peak, "limit MiB": float("nan"),
            "answer": f"{len(answer) / MiB:.2f} MiB, {len(parsed.get('matches', []))} matches"}


def run_nul_read(args, megabytes):
    host = Host(args.host, Path(args.work) / "home", 64 * MiB)
    size = megabytes * 1000 * 1000
    with open(host.home / "big.txt", "wb") as out:
        out.truncate(size)  # NUL bytes, each escaped as \u0000
    with host:
        status, answer_size, seconds = host.post_counted("read", b'{"path": "big.txt"}',
                                                         args.timeout)
        peak = host.peak_mib()
    return {"case": f"read {megabytes} MB of NUL bytes (6-byte escapes)", "body MiB": 0,
            "status": status, "seconds": seconds, "peak MiB": peak,
            "limit MiB": size / MiB + 64,
            "answer": f"{answer_size / MiB:.2f} MiB" if answer_size > MiB else f"{answer_size} B"}


def run_long_path(args):
    host = Host(args.host, Path(args.work) / "home", 64 * MiB)
    body = json.dumps({"path": "a/" * (8 * MiB)}).encode()
    with host:
        status, answer, seconds = host.post("read", body, args.timeout)
        peak = host.peak_mib()
    return {"case": "read of a 16 MiB path", "body MiB": len(body) / MiB, "status": status,
            "seconds": seconds, "peak MiB": peak, "limit MiB": float("nan"),
            "answer": f"{len(answer)} B"}


def run_changelog(args, limit, log_size):
    host = Host(args.host, Path(args.work) / "home", 64 * MiB)
    state = host.home / ".dulma-host"
    state.mkdir()
    line = (json.dumps({"ts": "2024-05-01T12:34:56.789Z", "op": "write",
                        "file": "notes/some file.txt", "source": "bench"}) + "\n").encode()
    block = line * ((1 * MiB) // len(line))
    with open(state / "changelog.jsonl", "wb") as out:
        for _ in range(log_size // len(block)):
            out.write(block)
    log_mib = (state / "changelog.jsonl").stat().st_size / MiB
    with host:
        status, answer, seconds = host.post("changelog", json.dumps({"limit": limit}).encode(),
                                            args.timeout)
        peak = host.peak_mib()
    entries = len(json.loads(answer).get("entries", [])) if status == 200 else 0
    return {"case": f"changelog limit {limit} of a {log_mib:.0f} MiB log", "body MiB": 0,
            "status": status, "seconds": seconds, "peak MiB": peak, "limit MiB": 64,
            "answer": f"{len(answer)} B, {entries} entries"}


def run_read_during_searches(args, searches=12):
    host = Host(args.host, Path(args.work) / "home", 64 * MiB)
    text = lines(10 * MiB // 32, "an ordinary line of text,")
    for i in range(300 * 1000 * 1000 // len(text) + 1):
        (host.home / f"f{i:02}.txt").write_text(text)
    (host.home / "small.txt").write_text("tiny\n")
    home_mb = sum(f.stat().st_size for f in host.home.iterdir()) / 1e6
    body = b'{"pattern": "never there"}'
    with host:
        _, _, alone = host.post("search", body, args.timeout)
        searched = []

        def search():
            searched.append(host.post("search", body, args.timeout)[0])

        threads = [threading.Thread(target=search) for _ in range(searches)]
        for thread in threads:
            thread.start()
        time.sleep(0.3)  # all under way or queued
        reads = []
        while any(thread.is_alive() for thread in threads) and len(reads) < 10:
            status, _, seconds = host.post("read", b'{"path": "small.txt"}', args.timeout)
            reads.append(seconds if status == 200 else float("nan"))
            time.sleep(0.2)
        for thread in threads:
            thread.join()
        peak = host.peak_mib()
    return {"case": f"small reads during {searches} searches of a {home_mb:.0f} MB home "
                    f"(one search alone: {alone:.2f} s)",
            "body MiB": 0, "status": 200 if searched.count(200) == searches else searched,
            "seconds": max(reads), "small reads meanwhile s":
                f"max {max(reads):.2f} of {len(reads)}", "peak MiB": peak,
            "limit MiB": float("nan"), "answer": ""}


def run_small_writes(args, count=1000, size=4096):
    host = Host(args.host, Path(args.work) / "home", 64 * MiB)
    texts = [("a" * 63 + "\n") * (size // 64), ("b" * 63 + "\n") * (size // 64)]
    (host.home / "small.txt").write_text(texts[1])
    bodies = [write_body("small.txt", text) for text in texts]
    took, statuses = [], set()
    with host:
        for i in range(count):
            status, _, seconds = host.post("write", bodies[i % 2], args.timeout)
            statuses.add(status)
            took.append(seconds)
        peak = host.peak_mib()
    ms = sorted(seconds * 1000 for seconds in took)
    return {"case": f"{count} writes of a {size // 1024} KiB file, one after another",
            "body MiB": len(bodies[0]) / MiB, "status": statuses.pop() if len(statuses) == 1
            else sorted(statuses), "seconds": sum(took), "peak MiB": peak,
            "limit MiB": float("nan"),
            "answer": f"per write: median {statistics.median(ms):.3f} ms, "
                      f"p10 {ms[len(ms) // 10]:.3f} ms, p90 {ms[len(ms) * 9 // 10]:.3f} ms"}


def cases(args):
    yield lambda: run_write(args, "rewrite 800k lines, every line changed",
                            lines(800_000, "old"), lines(800_000, "new"))
    yield lambda: run_write(args, "rewrite 1.6M lines, every line changed, small read meanwhile",
                            lines(1_600_000, "old"), lines(1_600_000, "new"), side_read=True)
    yield lambda: run_write(args, "rewrite 63 MiB body (default --max-body), every third line changed",
                            lines(4_800_000, "line"),
                            "".join(f"line {i}\n" if i % 3 else f"LINE {i}\n"
                                    for i in range(4_800_000)))
    yield lambda: run_write(args, "write 100 MB over 100 MB (--max-body 128 MiB)",
                            ("a" * 99 + "\n") * 1_000_000, ("b" * 99 + "\n") * 1_000_000,
                            max_body=128 * MiB)
    yield lambda: run_edit(args, "edit 57 MiB file, replace_all of 1M lines",
                           ("key = value\n" + "z" * 47 + "\n") * 1_000_000, "value", "VALUE")
    yield lambda: run_search(args)
    yield lambda: run_read(args, "read 100 MB of text", lines(3_500_000, "line of ordinary text")
                           .encode())
    yield lambda: run_read(args, "read 40 MiB of control characters (6-byte escapes)",
                           b"\x01" * (40 * MiB))
    yield lambda: run_nul_read(args, 300)
    yield lambda: run_nul_read(args, 700)
    yield lambda: run_changelog(args, 1, 1 << 30)
    yield lambda: run_changelog(args, 1, 2 << 30)
    yield lambda: run_read_during_searches(args)
    yield lambda: run_long_path(args)
    yield lambda: run_small_writes(args)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--results")
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--only", type=int, nargs="*", help="case numbers, from 1")
    args = parser.parse_args()

    # The machine's load beside each figure: on a busy machine a case takes longer, and a test
    # that sends as much must allow for it.
    columns = ["case", "body MiB", "status", "seconds", "receive+parse s",
               "small reads meanwhile s", "peak MiB", "limit MiB", "answer", "load"]
    table = ["| " + " | ".join(columns) + " |", "|" + "---|" * len(columns)]
    for number, case in enumerate(cases(args), 1):
        if args.only and number not in args.only:
            continue
        load = os.getloadavg()[0]
        try:
            row = case()
        except Exception as error:  # a host that gave up is a result too
            row = {"case": f"case {number}", "status": f"failed: {error}"}
        row["load"] = f"{load:.1f} ({os.cpu_count()} cores)"
        cells = []
        for column in columns:
            value = row.get(column, "")
            cells.append(f"{value:.2f}" if isinstance(value, float) else str(value))
        table.append("| " + " | ".join(cells) + " |")
        print(table[-1], flush=True)
    if args.results:
        # The notes kept below the table (sections of their own) stay.
        results = Path(args.results)
        old = results.read_text() if results.exists() else ""
        notes = old[old.find("\n## "):] if "\n## " in old else ""
        results.write_text("# dulma-host under large requests\n\n" + "\n".join(table) + "\n" +
                           notes)
    return 0


if __name__ == "__main__":
    sys.exit(main())

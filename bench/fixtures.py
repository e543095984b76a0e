"""Benchmark fixtures: texts to send, answers to serve, and request bodies for curl.

Request bodies are the exact bytes dulma-api sends: members in order, ", " and ": "
separators, every non-ASCII character as a lower-case \\uXXXX escape, "/" and DEL as
they stand. The driver checks them against what the tool really sends.
"""

import json
import re
from pathlib import Path

# Bump when any fixture changes, so a stale set is made afresh.
VERSION = "4"

MiB = 1 << 20
SIZES = {"1m": MiB, "10m": 10 * MiB, "100m": 100 * MiB}
MATCH_COUNT = 100_000
ENTRY_COUNT = 100_000

SMALL_TEXT = ("Meeting notes: ship the parser on Friday.\n"
              "Check the timeouts and the error paths twice.\n")[:99] + "\n"

ASCII_LINES = [
    "The quick brown fox jumps over the lazy dog; then it reads the manual again.\n",
    "    result = compute_value(items[index], options.get(\"scale\", 1.0))  # keep\n",
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\n",
    "| column one | column two | 12345 | 67890 | total: 80235 |\n",
]
UTF8_LINES = [
    "Съешь же ещё этих мягких французских булок, да выпей чаю.\n",
    "東京都の天気は晴れ、気温は二十三度です。明日も晴れでしょう。\n",
    "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία — ζωή 🙂🚀 ✓ ünïcødé\n",
    "שלום עולם, مرحبا بالعالم، 안녕하세요 세계 여러분\n",
]


def encode_request(value) -> bytes:
    """The request body as dulma-api encodes it."""
    text = json.dumps(value, ensure_ascii=True, separators=(", ", ": "))
    # Python escapes DEL; JSON does not ask for it and neither does the tool.
    if "\\u007f" in text:
        text = re.sub(r"(?<!\\)((?:\\\\)*)\\u007f", "\\1\x7f", text)
    return text.encode("ascii")


def encode_answer(value, escaped=False) -> bytes:
    """Compact JSON; with `escaped`, every character outside ASCII as a \\u escape (a
    surrogate pair beyond U+FFFF), as a host that sends pure ASCII writes it."""
    return json.dumps(value, ensure_ascii=escaped, separators=(",", ":")).encode("utf-8")


# Every fiftieth line of a listing (2 %) carries text outside ASCII, one character of it
# beyond U+FFFF: served escaped, they are what makes a parser leave its fast path.
ESCAPE_EVERY = 50
ESCAPED_TEXT = "Größe für Ünïcode ✓ 🙂"


def with_non_ascii(i: int, text: str, escaped: bool) -> str:
    return f"{text} {ESCAPED_TEXT}" if escaped and i % ESCAPE_EVERY == 0 else text


def text_of_size(lines, size: int) -> str:
    """Lines repeated to exactly `size` bytes of UTF-8, cut on a character boundary."""
    block = "".join(lines).encode("utf-8")
    data = (block * (size // len(block) + 1))[:size]
    cut = data.decode("utf-8", errors="ignore").encode("utf-8")
    return (cut + b"\n" * (size - len(cut))).decode("utf-8")


def search_answer(escaped=False) -> dict:
    return {
        "matches": [{"file": f"src/module_{i % 997}/part_{i}.py", "line": i % 5000 + 1,
                     "text": with_non_ascii(
                         i, f"    total = compute_value(rows[{i}], scale)  # matched", escaped)}
                    for i in range(MATCH_COUNT)],
        "truncated": False,
    }


def changelog_answer(escaped=False) -> dict:
    ops = ["write", "edit", "restore", "append"]
    return {
        "entries": [{"ts": f"2024-05-{i % 28 + 1:02d}T{i // 3600 % 24:02d}:{i // 60 % 60:02d}:"
                           f"{i % 60:02d}Z",
                     "op": ops[i % 4],
                     "file": with_non_ascii(i, f"docs/chapter_{i % 500}/page_{i}.md", escaped),
                     "source": "dulma-api"}
                    for i in range(ENTRY_COUNT)],
        "count": ENTRY_COUNT,
    }


def write(path: Path, data) -> None:
    path.write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))


def make_all(work: Path) -> None:
    """Writes every fixture under `work`, unless the same version is already there."""
    stamp = work / "fixtures.version"
    if stamp.exists() and stamp.read_text() == VERSION:
        return
    texts, answers, bodies = work / "texts", work / "answers", work / "bodies"
    for folder in (texts, answers, bodies):
        folder.mkdir(parents=True, exist_ok=True)

    write(texts / "small.txt", SMALL_TEXT)
    write(answers / "read_small.json", encode_answer({"content": SMALL_TEXT}))
    write(answers / "write.json", encode_answer({
        "message": "Wrote notes.txt", "diff": "--- a/notes.txt\n+++ b/notes.txt\n@@ -1 +1 @@\n"}))
    write(answers / "status.json", encode_answer({
        "terminal_id": "term-1", "name": "bench", "dulma_api": True, "dulma_api_read": True,
        "dulma_api_write": True}))
    write(answers / "search.json", encode_answer(search_answer()))
    write(answers / "changelog.json", encode_answer(changelog_answer()))
    write(answers / "search_escaped.json", encode_answer(search_answer(True), escaped=True))
    write(answers / "changelog_escaped.json", encode_answer(changelog_answer(True), escaped=True))

    write(bodies / "read_small.json", encode_request({"path": "notes.txt"}))
    write(bodies / "write_small.json", encode_request({"path": "notes.txt", "content": SMALL_TEXT}))
    write(bodies / "read_big.json", encode_request({"path": "big.txt"}))
    write(bodies / "search.json", encode_request({"pattern": "compute_value"}))
    write(bodies / "changelog.json", encode_request({"limit": ENTRY_COUNT}))

    for label, size in SIZES.items():
        for kind, lines in (("ascii", ASCII_LINES), ("utf8", UTF8_LINES)):
            text = text_of_size(lines, size)
            write(texts / f"{kind}_{label}.txt", text)
            write(bodies / f"write_{kind}_{label}.json",
                  encode_request({"path": "big.txt", "content": text}))
        write(answers / f"read_{label}.json",
              encode_answer({"content": text_of_size(ASCII_LINES, size)}))
    stamp.write_text(VERSION)

"""The results table, the instruction counts and the targets, as Markdown."""

import datetime
import os
import platform
from pathlib import Path


def number(value, digits=None):
    if value is None:
        return "–"
    if digits is not None:
        return f"{value:.{digits}f}"
    return f"{value:.2f}" if value < 10 else f"{value:.1f}" if value < 100 else f"{value:.0f}"


def median_ms(case, label):
    samples = case.samples.get(label)
    return samples.median_ms() if samples and not samples.failure else None


def median_rss(case, label):
    samples = case.samples.get(label)
    return samples.median_rss_mib() if samples and not samples.failure else None


def median_faults(case, label):
    samples = case.samples.get(label)
    return samples.median_faults() if samples and not samples.failure else None


def median_cpu(case, label):
    samples = case.samples.get(label)
    return samples.median_cpu_ms() if samples and not samples.failure else None


def ratio(a, b):
    return a / b if a is not None and b else None


def baseline_of(case):
    return "/bin/true" if case.name == "help" else "curl"


def cpu_model():
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown"


def load_average():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def machine(args):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return [
        f"- Date: {now}",
        f"- Machine: {os.cpu_count()} cores ({cpu_model()}), Linux {platform.release()}",
        f"- Load average (1/5/15 min): {args.load_start} at the start, {load_average()} at the end",
        f"- Rounds (interleaved, after one warm-up round except for 100 MiB; the script client's "
        f"after the others'): {args.reps_small} "
        f"for small requests, {args.reps_medium} for 1 MiB, 10 MiB and listings, "
        f"{args.reps_large} for 100 MiB",
    ]


def main_table(cases):
    rows = ["| case | rounds | dulma-api ms | baseline | baseline ms | curl -T ms | script ms "
            "| api/baseline | api/curl -T | api/script | CPU ms: api / baseline "
            "| peak RSS MiB: api / baseline / script | page faults: api / baseline |",
            "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for case in cases:
        base = baseline_of(case)
        api, other = median_ms(case, "dulma-api"), median_ms(case, base)
        upload, script = median_ms(case, "curl -T"), median_ms(case, "script")
        cpu = " / ".join(number(median_cpu(case, label)) for label in ("dulma-api", base))
        rss = " / ".join(number(median_rss(case, label), 1) for label in ("dulma-api", base, "script"))
        faults = " / ".join(number(median_faults(case, label), 0) for label in ("dulma-api", base))
        rows.append(f"| {case.name} | {case.reps} | {number(api)} | {base} | {number(other)} "
                    f"| {number(upload)} | {number(script)} | {number(ratio(api, other), 2)} "
                    f"| {number(ratio(api, upload), 2)} | {number(ratio(api, script), 3)} | {cpu} "
                    f"| {rss} | {faults} |")
    return rows


def notes(cases):
    lines = []
    identical = [c.name for c in cases if "request bytes identical to curl's" in c.notes]
    if identical:
        lines.append(f"- Request bytes (head and body) identical to curl's, checked on a capturing "
                     f"server: {len(identical)} cases ({', '.join(identical)}).")
    for case in cases:
        for note in case.notes:
            if note != "request bytes identical to curl's":
                lines.append(f"- {case.name}: {note}")
        for label, samples in case.samples.items():
            if samples.failure:
                lines.append(f"- {case.name}: {label} failed ({samples.failure})")
    return lines


class Targets:
    def __init__(self):
        self.lines = []

    def at_most(self, what, value, limit, unit=""):
        if value is None:
            self.lines.append(f"- not measured: {what}")
            return
        if value <= limit:
            self.lines.append(f"- met: {what}: {number(value)}{unit} (limit {number(limit)}{unit})")
        else:
            over = (value / limit - 1) * 100
            self.lines.append(f"- **MISSED** {what}: {number(value)}{unit} (limit "
                              f"{number(limit)}{unit}, {over:.0f}% over)")

    def at_least(self, what, value, limit, unit=""):
        if value is None:
            self.lines.append(f"- not measured: {what}")
        elif value >= limit:
            self.lines.append(f"- met: {what}: {number(value)}{unit} (at least {number(limit)}{unit})")
        else:
            self.lines.append(f"- **MISSED** {what}: {number(value)}{unit} (at least "
                              f"{number(limit)}{unit}, {(1 - value / limit) * 100:.0f}% short)")


def targets(cases, instructions, syscalls):
    by_name = {c.name: c for c in cases}
    t = Targets()

    def api_over(name, label):
        case = by_name.get(name)
        return ratio(median_ms(case, "dulma-api"), median_ms(case, label)) if case else None

    for name in ("read 100 B", "write 100 B", "status"):
        t.at_most(f"{name}, http: time vs curl", api_over(name, "curl"), 0.2, "x")
        t.at_most(f"{name}, http: time vs /bin/true", api_over(name, "/bin/true"), 1.6, "x")
        count = instructions.get(name, {}).get("dulma-api")
        t.at_most(f"{name}, http: instructions", count / 1e6 if count else None, 0.5, " M")
        script = api_over(name, "script")
        t.at_least(f"{name}, http: times faster than the script client",
                   1 / script if script else None, 10, "x")
    for name in ("read 100 B", "write 100 B", "status"):
        t.at_most(f"{name}, https: time vs curl", api_over(f"https {name}", "curl"), 0.45, "x")
    t.at_most("--help: time vs /bin/true", api_over("help", "/bin/true"), 1.3, "x")

    for name, case in by_name.items():
        if case.size == "100m" and name.startswith("write"):
            ascii_text = "ascii" in name
            t.at_most(f"{name}: time vs curl -T", api_over(name, "curl -T"),
                      1.5 if ascii_text else 2, "x")
            if ascii_text:
                t.at_most(f"{name}: time vs curl --data-binary", api_over(name, "curl"), 1, "x")
    for name in ("read 10MB", "read 100MB"):
        case = by_name.get(name)
        t.at_most(f"{name}: time vs curl", api_over(name, "curl"), 1.5, "x")
        t.at_most(f"{name}: CPU time vs curl's", ratio(median_cpu(case, "dulma-api"),
                                                      median_cpu(case, "curl"))
                  if case else None, 2, "x")
    families = {}
    for case in cases:
        if case.family:
            families.setdefault(case.family, {})[case.size] = median_ms(case, "dulma-api")
    for family, times in families.items():
        t.at_most(f"{family}: 100 MiB time vs 10 MiB time", ratio(times.get("100m"),
                                                                 times.get("10m")), 12, "x")

    for name in ("write 100MB ascii stdin", "write 100MB ascii file"):
        t.at_most(f"{name}: peak RSS", median_rss(by_name[name], "dulma-api")
                  if name in by_name else None, 216, " MiB")
    for case in cases:
        if case.family == "read" and case.answer:
            # The answer, a tenth more, and 16 MiB for everything else.
            limit = 1.1 * case.answer.stat().st_size / (1 << 20) + 16
            t.at_most(f"{case.name}: peak RSS", median_rss(case, "dulma-api"), limit, " MiB")
    for case in cases:
        if case.group in ("help", "small", "https", "host"):
            t.at_most(f"{case.name}: peak RSS", median_rss(case, "dulma-api"), 8, " MiB")

    for name in ("search 100k matches", "log 100k entries", "search 100k matches, escapes",
                 "log 100k entries, escapes"):
        case = by_name.get(name)
        seconds = median_ms(case, "dulma-api") / 1000 if case and median_ms(case, "dulma-api") else None
        t.at_most(f"{name}: time", seconds, 0.5, " s")
        t.at_most(f"{name}: time vs curl's download of the same answer", api_over(name, "curl"),
                  2.5 if "escapes" in name else 2, "x")
        answer_mib = case.answer.stat().st_size / (1 << 20) if case and case.answer else None
        t.at_most(f"{name}: peak RSS vs the answer's size",
                  ratio(median_rss(case, "dulma-api") if case else None, answer_mib), 2.5, "x")
        t.at_most(f"{name}: minor page faults", median_faults(case, "dulma-api") if case else None,
                  3000)
        if name in syscalls:
            # Buffered output makes a write per block, not one per line.
            t.at_most(f"{name}: write calls", syscalls[name].get("write", 0), 1000)
    return t.lines


def profile_lines(profiles, syscalls):
    lines = []
    if profiles:
        lines += ["Where dulma-api's instructions go (callgrind, own cost of each function):", ""]
        for name, functions in profiles.items():
            lines.append(f"- {name}: " + "; ".join(f"`{function}` {count:,}"
                                                   for function, count in functions))
        lines.append("")
    if syscalls:
        lines += ["dulma-api's system calls (strace -c, the most frequent):", ""]
        for name, counts in syscalls.items():
            lines.append(f"- {name}: {sum(counts.values()):,} in all; " + ", ".join(
                f"{call} {count:,}" for call, count in list(counts.items())[:5]))
        lines.append("")
    return lines


def render(cases, instructions, profiles, syscalls, args):
    lines = ["# dulma-api benchmark", "", *machine(args), "",
             "Medians of wall time (fork to exit), peak RSS and minor page faults per run; ratios "
             "are of medians. The baseline is curl making the identical request (same method, "
             "headers and body bytes, `--data-binary @file`), `/bin/true` for `--help`; `curl -T` "
             "uploads the same body file; script is `bench/script_client.py` (urllib + json).", "",
             *main_table(cases), ""]
    if instructions:
        lines += ["Instructions per run (callgrind, whole process):", "",
                  "| case | dulma-api | curl |", "|---|---:|---:|"]
        for name, counts in instructions.items():
            api, curl = counts.get("dulma-api"), counts.get("curl")
            lines.append(f"| {name} | {api:,} | {f'{curl:,}' if curl else '–'} |" if api else
                         f"| {name} | – | – |")
        lines.append("")
    lines += profile_lines(profiles, syscalls)
    lines += ["## Checks", "", *notes(cases), "", "## Targets", "",
              *targets(cases, instructions, syscalls), ""]
    return "\n".join(lines)

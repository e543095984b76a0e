"""Measures dulma-api against curl (same request bytes) and a standard-library Python client.

Started by scripts/bench, which builds the binaries and makes the throwaway TLS material.
"""

import argparse
import shutil
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

import fixtures
import report
from local_host import LocalHost, start_server
from measure import Contender, Launcher, measure

TOKEN = "bench-token-5d1e0c9b7a"
SMALL_ROUTES = {"api/files/read": "read_small.json", "api/files/write": "write.json",
                "api/whoami": "status.json"}
LIST_ROUTES = {"api/files/search": "search.json", "api/files/changelog": "changelog.json"}
# The same listings with 2 % of their lines escaped (bench/fixtures.py), under /listx/.
ESCAPED_LIST_ROUTES = {"api/files/search": "search_escaped.json",
                       "api/files/changelog": "changelog_escaped.json"}


@dataclass
class Site:
    """A base URL and a working directory whose WHOAMI.md points at it."""
    base: str
    cwd: Path
    token: str = TOKEN
    cacert: str = ""


@dataclass
class Case:
    name: str
    group: str            # small, https, host, help, medium, large, list
    contenders: list
    reps: int
    body: Path = None     # the prepared request body, checked against what the tool sends
    size: str = ""        # 1m, 10m, 100m for the growing cases
    answer: Path = None   # for listings: the answer served, which curl downloads beside
    family: str = ""      # the growing cases of one family share it
    samples: dict = field(default_factory=dict)
    notes: list = field(default_factory=list)


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = Path(args.work).resolve()
        self.build = Path(args.build).resolve()
        self.tool = str(self.build / "dulma-api")
        self.python = args.python
        self.curl = shutil.which("curl")
        self.script = str(Path(__file__).resolve().parent / "script_client.py")
        self.home = self.work / "home"
        self.home.mkdir(parents=True, exist_ok=True)
        self.version = args.version
        self.servers = []

    # --- processes -------------------------------------------------------------------

    def log(self, what):
        """Where the next server's standard error goes."""
        log = self.work / "logs" / f"{what}.{len(self.servers)}.log"
        log.parent.mkdir(exist_ok=True)
        return log

    def stop_all(self):
        for process in self.servers:
            process.terminate()
            process.wait()
        self.servers = []

    def answer_server(self, scheme, capture_dir=None):
        answers = self.work / "answers"
        routes = [f"/small/{t}={answers / f}" for t, f in SMALL_ROUTES.items()]
        routes += [f"/list/{t}={answers / f}" for t, f in LIST_ROUTES.items()]
        routes += [f"/listx/{t}={answers / f}" for t, f in ESCAPED_LIST_ROUTES.items()]
        routes += [f"/r{s}/api/files/read={answers / f'read_{s}.json'}" for s in fixtures.SIZES]
        argv = [str(self.build / "bench" / "bench_answer_server")]
        if scheme == "https":
            argv += ["--tls", str(self.work / "tls" / "server.pem"),
                     str(self.work / "tls" / "server.key")]
        if capture_dir:
            argv += ["--capture", str(capture_dir)]
        process, port = start_server(argv + routes, self.log("bench_answer_server"))
        self.servers.append(process)
        return f"{scheme}://127.0.0.1:{port}"

    def site(self, name, base, cacert=""):
        cwd = self.work / "sites" / name
        cwd.mkdir(parents=True, exist_ok=True)
        (cwd / "WHOAMI.md").write_text(f"DULMA_API_URL={base}\nDULMA_API_TOKEN={TOKEN}\n")
        return Site(base, cwd, TOKEN, cacert)

    def sites(self, label, root, tls_root=None):
        sites = {p: self.site(f"{label}_{p}", f"{root}/{p}")
                 for p in ["small", "list", "listx", *(f"r{s}" for s in fixtures.SIZES)]}
        if tls_root:
            sites["tls"] = self.site(f"{label}_tls", f"{tls_root}/small",
                                     str(self.work / "tls" / "ca.pem"))
        return sites

    def host_site(self):
        home = self.work / "host_home"
        shutil.rmtree(home, ignore_errors=True)
        home.mkdir(parents=True)
        (home / "notes.txt").write_text(fixtures.SMALL_TEXT)
        host = LocalHost(self.build / "host" / "dulma-host", home, log=self.log("dulma-host"))
        self.servers.append(host.process)
        return Site(host.url, home, host.token)

    # --- contenders --------------------------------------------------------------------

    def env(self, site):
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": str(self.home), "LANG": "C.UTF-8"}
        if site.cacert:
            env["SSL_CERT_FILE"] = site.cacert
        return env

    def api(self, site, args, stdin="/dev/null"):
        return Contender("dulma-api", [self.tool, *args], site.cwd, self.env(site), stdin)

    def script_client(self, site, args, stdin="/dev/null"):
        return Contender("script", [self.python, self.script, *args], site.cwd, self.env(site),
                         stdin)

    def curl_request(self, site, path, body=None, upload=False):
        argv = [self.curl, "-q", "-sS", "--fail", "-o", "/dev/null", "-A", f"dulma-api/{self.version}",
                "-H", "Accept:", "-H", f"Authorization: Bearer {site.token}",
                "-H", "Content-Type: application/json"]
        if body is not None:
            # Given here, it stands where the tool puts it rather than after the others.
            argv += ["-H", f"Content-Length: {body.stat().st_size}"]
        argv += ["-H", "Connection: close", "-H", "Expect:"]
        if site.cacert:
            argv += ["--cacert", site.cacert]
        if body is not None:
            argv += ["-X", "POST", "-T" if upload else "--data-binary",
                     str(body) if upload else f"@{body}"]
        label = "curl -T" if upload else "curl"
        return Contender(label, argv + [site.base + path], site.cwd, self.env(site))

    # --- cases ---------------------------------------------------------------------------

    def cases(self, sites, host=None):
        a = self.args
        texts, bodies = self.work / "texts", self.work / "bodies"
        small_text = fixtures.SMALL_TEXT
        bin_true = Contender("/bin/true", ["/bin/true"], self.work, {})
        cases = [Case("help", "help", [self.api(sites["small"], ["--help"]), bin_true], a.reps_small)]

        def small_trio(prefix, group, site, verify):
            read_body, write_body = bodies / "read_small.json", bodies / "write_small.json"
            # Over plain http the floor is starting a process at all: /bin/true runs beside.
            floor = [bin_true] if group == "small" else []
            return [
                Case(f"{prefix}read 100 B", group, [
                    self.api(site, ["read", "notes.txt"]),
                    self.curl_request(site, "/api/files/read", read_body),
                    self.script_client(site, ["read", "notes.txt"]), *floor], a.reps_small,
                     read_body if verify else None),
                Case(f"{prefix}write 100 B", group, [
                    self.api(site, ["write", "notes.txt", small_text]),
                    self.curl_request(site, "/api/files/write", write_body),
                    self.script_client(site, ["write", "notes.txt", small_text]), *floor],
                     a.reps_small, write_body if verify else None),
                Case(f"{prefix}status", group, [
                    self.api(site, ["status"]),
                    self.curl_request(site, "/api/whoami"),
                    self.script_client(site, ["status"]), *floor], a.reps_small,
                     Path("/dev/null") if verify else None),
            ]

        cases += small_trio("", "small", sites["small"], True)
        if "tls" in sites:
            cases += small_trio("https ", "https", sites["tls"], False)
        if host:
            cases += small_trio("host ", "host", host, False)

        for size in fixtures.SIZES:
            reps = a.reps_large if size == "100m" else a.reps_medium
            for kind in ("ascii", "utf8"):
                text, body = texts / f"{kind}_{size}.txt", bodies / f"write_{kind}_{size}.json"
                for source in ("stdin", "file"):
                    args = ["write", "big.txt"] + (["--file", str(text)] if source == "file" else [])
                    stdin = str(text) if source == "stdin" else "/dev/null"
                    contenders = [self.api(sites["small"], args, stdin),
                                  self.curl_request(sites["small"], "/api/files/write", body)]
                    if size == "100m":
                        contenders.append(
                            self.curl_request(sites["small"], "/api/files/write", body, True))
                    contenders.append(self.script_client(sites["small"], args, stdin))
                    cases.append(Case(f"write {size.upper()}B {kind} {source}", "large"
                                      if size == "100m" else "medium", contenders, reps, body,
                                      size, f"write {kind} {source}"))
        for size in fixtures.SIZES:
            site = sites[f"r{size}"]
            reps = a.reps_large if size == "100m" else a.reps_medium
            cases.append(Case(f"read {size.upper()}B", "large" if size == "100m" else "medium", [
                self.api(site, ["read", "big.txt"]),
                self.curl_request(site, "/api/files/read", bodies / "read_big.json"),
                self.script_client(site, ["read", "big.txt"])], reps, bodies / "read_big.json",
                size, self.work / "answers" / f"read_{size}.json", "read"))
        for label, site, routes in (("", "list", LIST_ROUTES),
                                    (", escapes", "listx", ESCAPED_LIST_ROUTES)):
            lists = sites[site]
            cases.append(Case(f"search 100k matches{label}", "list", [
                self.api(lists, ["search", "compute_value"]),
                self.curl_request(lists, "/api/files/search", bodies / "search.json"),
                self.script_client(lists, ["search", "compute_value"])], a.reps_medium,
                bodies / "search.json", answer=self.work / "answers" / routes["api/files/search"]))
            cases.append(Case(f"log 100k entries{label}", "list", [
                self.api(lists, ["log", "--limit", str(fixtures.ENTRY_COUNT)]),
                self.curl_request(lists, "/api/files/changelog", bodies / "changelog.json"),
                self.script_client(lists, ["log", "--limit", str(fixtures.ENTRY_COUNT)])],
                a.reps_medium, bodies / "changelog.json",
                answer=self.work / "answers" / routes["api/files/changelog"]))
        return [c for c in cases if not a.only or any(o in c.name for o in a.only)]

    # --- checks ----------------------------------------------------------------------------

    def verify_requests(self, capture_cases, launcher, capture_dir):
        """Sends each request once to the capturing server: the tool's body must be the
        prepared file, and curl's request the tool's, header for header."""
        def captured(contender):
            for old in capture_dir.iterdir():
                old.unlink()
            launcher.run(contender)
            found = sorted(capture_dir.iterdir())
            return found[0].read_bytes() if len(found) == 1 else b""

        problems = {}
        for case in capture_cases:
            if case.body is None:
                continue
            sent = {c.label: captured(c) for c in case.contenders if c.label.startswith(("dulma", "curl"))}
            tool = sent.pop("dulma-api")
            head, _, body = tool.partition(b"\r\n\r\n")
            notes = []
            if body != case.body.read_bytes():
                notes.append("the tool's body differs from the prepared file")
            for label, other in sent.items():
                other_head, _, other_body = other.partition(b"\r\n\r\n")
                if other_body != body:
                    notes.append(f"{label} sends another body")
                if sorted(other_head.split(b"\r\n")) != sorted(head.split(b"\r\n")):
                    notes.append(f"{label} sends other headers: {other_head!r} vs {head!r}")
                elif other_head != head:
                    notes.append(f"{label} sends the same headers in another order")
            problems[case.name] = notes
            for old in capture_dir.iterdir():
                old.unlink()
        return problems

    def compare_outputs(self, case, launcher):
        """The tool and the script client must print the same bytes."""
        outputs = {}
        for contender in case.contenders:
            if contender.label in ("dulma-api", "script"):
                path = self.work / "out" / contender.label
                path.parent.mkdir(exist_ok=True)
                launcher.run(contender, str(path))
                outputs[contender.label] = path.read_bytes()
        if len(outputs) == 2 and outputs["dulma-api"] != outputs["script"]:
            case.notes.append("dulma-api and the script client print different output")

    def callgrind(self, case, label="dulma-api"):
        """Instructions of one run, and the functions that take the most of them."""
        contender = next(c for c in case.contenders if c.label == label)
        out = self.work / "callgrind" / f"{case.name.replace(' ', '_')}.{label.replace(' ', '_')}.out"
        out.parent.mkdir(exist_ok=True)
        with open(contender.stdin, "rb") as stdin:
            subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                            *contender.argv], cwd=contender.cwd, env=contender.env, stdin=stdin,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        total = None
        for line in out.read_text(errors="replace").splitlines():
            if line.startswith(("summary:", "totals:")):
                total = int(line.split()[1])
        annotated = subprocess.run(["callgrind_annotate", str(out)], capture_output=True,
                                   text=True).stdout
        out.with_suffix(".txt").write_text(annotated)
        return total, top_functions(annotated)

    def syscalls(self, case):
        """dulma-api's system calls by count (strace -c), most frequent first."""
        contender = case.contenders[0]
        out = self.work / "strace.txt"
        with open(contender.stdin, "rb") as stdin:
            subprocess.run(["strace", "-f", "-c", "-o", str(out), *contender.argv],
                           cwd=contender.cwd, env=contender.env, stdin=stdin,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        counts = {}
        for line in out.read_text().splitlines():
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
        return dict(sorted(counts.items(), key=lambda item: -item[1]))

    # --- the run ---------------------------------------------------------------------------

    def run(self):
        print("== fixtures", flush=True)
        started = time.time()
        fixtures.make_all(self.work)
        print(f"   ready in {time.time() - started:.1f} s", flush=True)

        launcher = Launcher(self.build / "bench" / "bench_launch", self.work)
        capture_dir = self.work / "capture"
        shutil.rmtree(capture_dir, ignore_errors=True)
        capture_dir.mkdir()
        sites = self.sites("plain", self.answer_server("http"), self.answer_server("https"))
        capture_sites = self.sites("capture", self.answer_server("http", capture_dir))
        host = self.host_site()
        cases = self.cases(sites, host)

        print("== checking request bytes against curl's", flush=True)
        verified = self.verify_requests(self.cases(capture_sites), launcher, capture_dir)
        for case in cases:
            case.notes += verified.get(case.name, [])
            if case.name in verified and not verified[case.name]:
                case.notes.append("request bytes identical to curl's")
            self.compare_outputs(case, launcher)

        print("== measuring (interleaved)", flush=True)
        for case in cases:
            started = time.time()
            # The checks above have just run the 100 MiB cases: a warm-up round would add
            # a minute and warm nothing.
            case.samples = measure(launcher, case.contenders, case.reps, case.group != "large")
            print(f"   {case.name:<28} {case.reps:>3} rounds  {time.time() - started:6.1f} s",
                  flush=True)

        instructions, profiles = {}, {}
        if not self.args.no_callgrind and shutil.which("valgrind"):
            print("== callgrind", flush=True)
            by_name = {c.name: c for c in cases}
            for name in ("help", "read 100 B", "write 100 B", "status", "https read 100 B"):
                if name in by_name:
                    count, profiles[name] = self.callgrind(by_name[name])
                    instructions[name] = {"dulma-api": count}
            if "read 100 B" in by_name:
                instructions["read 100 B"]["curl"] = self.callgrind(by_name["read 100 B"], "curl")[0]

        syscalls = {}
        if shutil.which("strace"):
            print("== strace", flush=True)
            syscalls = {c.name: self.syscalls(c) for c in cases
                        if c.group == "list" or c.size == "100m" and "utf8" not in c.name}

        self.stop_all()
        text = report.render(cases, instructions, profiles, syscalls, self.args)
        print()
        print(text)
        Path(self.args.results).write_text(text)
        print(f"(written to {self.args.results}; callgrind profiles in {self.work / 'callgrind'})")


def top_functions(annotated, count=6):
    """The functions with the most instructions of their own, from callgrind_annotate."""
    totals, seen_header = {}, False
    for line in annotated.splitlines():
        if "file:function" in line:
            seen_header = True
            continue
        parts = line.split(None, 2)
        if not seen_header or len(parts) < 3 or not parts[0].replace(",", "").isdigit():
            continue
        where = parts[2].split(" [")[0]
        name = where.split(":", 1)[1] if ":" in where else where
        totals[name] = totals.get(name, 0) + int(parts[0].replace(",", ""))
    return sorted(totals.items(), key=lambda item: -item[1])[:count]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--reps-small", type=int, default=30)
    parser.add_argument("--reps-medium", type=int, default=10)
    parser.add_argument("--reps-large", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="few rounds: for trying the bench")
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--only", nargs="*", help="run the cases whose name holds one of these")
    args = parser.parse_args()
    if args.quick:
        args.reps_small, args.reps_medium, args.reps_large = 5, 2, 1
    args.load_start = report.load_average()
    bench = Bench(args)
    try:
        bench.run()
    finally:
        bench.stop_all()


if __name__ == "__main__":
    main()

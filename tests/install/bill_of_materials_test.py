#!/usr/bin/env python3
"""scripts/lib/bill-of-materials run on a real build: the SPDX document is SPDX 2.3 JSON that
names glibc (or the MinGW runtime), libstdc++, libgcc, Boost and OpenSSL at the versions dpkg
(or the Windows OpenSSL's SOURCE file) gives, the BUILDINFO stanza names the same and the
tools, neither holds a path of the build machine, and a second run with another hash seed and
time zone writes the same bytes.

  bill_of_materials_test.py GENERATOR BUILD_DIR VERSION

With DULMA_API_UNDER_TEST set (the suites' stages for another build) it checks the build
folder holding that program instead, and exits 77 (skipped) when there is none beside it (a
release file in dist/).
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

SKIPPED = 77
EPOCH = 1700000000

# What every program takes, by platform: (what, package name, relationship).
EXPECTED = {
    "linux": [("glibc", r"libc6-dev(-arm64-cross)?", "STATIC_LINK"),
              ("libstdc++", r"libstdc\+\+-\d+-dev(-arm64-cross)?", "STATIC_LINK"),
              ("libgcc", r"libgcc-\d+-dev(-arm64-cross)?", "STATIC_LINK"),
              ("Boost", r"libboost[\d.]+-dev", "CONTAINS"),
              ("OpenSSL", r"libssl-dev", "STATIC_LINK")],
    "windows": [("the MinGW runtime", r"mingw-w64-x86-64-dev", "STATIC_LINK"),
                ("libstdc++", r"g\+\+-mingw-w64-x86-64-posix", "STATIC_LINK"),
                ("libgcc", r"gcc-mingw-w64-x86-64-posix", "STATIC_LINK"),
                ("Boost", r"libboost[\d.]+-dev", "CONTAINS"),
                ("OpenSSL", r"openssl", "STATIC_LINK")],
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def dpkg_version(name, arch="all"):
    query = name if arch == "all" else f"{name}:{arch}"
    return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", query], capture_output=True,
                          text=True).stdout


def source_file_above(folder):
    for parent in [folder, *folder.parents]:
        if (parent / "SOURCE").is_file():
            return dict(line.split(": ", 1) for line in (parent / "SOURCE").read_text().splitlines())
    return None


def cache_value(build_dir, name):
    text = (build_dir / "CMakeCache.txt").read_text()
    match = re.search(rf"^{name}:[A-Z]+=(.*)$", text, re.M)
    return match[1] if match else ""


def generate(generator, build_dir, program, version, out, **environment):
    spdx, stanza = out / "doc.spdx.json", out / "stanza.txt"
    subprocess.run([sys.executable, generator, "--build-dir", build_dir, "--binary", program,
                    "--version", version, "--epoch", str(EPOCH), "--commit", "0" * 40,
                    "--spdx", spdx, "--buildinfo-stanza", stanza],
                   check=True, env={**os.environ, **environment})
    return spdx.read_bytes(), stanza.read_text()


def strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for item in value.values():
            yield from strings(item)
    elif isinstance(value, list):
        for item in value:
            yield from strings(item)


def check_document(document, program, version):
    for field in ("spdxVersion", "dataLicense", "SPDXID", "name", "documentNamespace",
                  "creationInfo", "packages", "relationships"):
        check(field in document, f"the document has no {field}")
    check(document.get("spdxVersion") == "SPDX-2.3", "spdxVersion is not SPDX-2.3")
    check(document.get("dataLicense") == "CC0-1.0", "dataLicense is not CC0-1.0")
    check(document.get("creationInfo", {}).get("created") == "2023-11-14T22:13:20Z",
          "created is not SOURCE_DATE_EPOCH")
    check(document.get("creationInfo", {}).get("creators"), "no creators")
    check(re.fullmatch(r"https://[^\s#]+", document.get("documentNamespace", "")),
          "documentNamespace is no URI")
    ids = [p.get("SPDXID", "") for p in document["packages"]]
    check(len(ids) == len(set(ids)), "two packages have one SPDXID")
    for package in document["packages"]:
        check(re.fullmatch(r"SPDXRef-[A-Za-z0-9.-]+", package.get("SPDXID", "")),
              f"bad SPDXID in {package.get('name')}")
        check(package.get("name") and package.get("downloadLocation"),
              f"{package.get('SPDXID')} lacks a name or downloadLocation")
        check(package.get("filesAnalyzed") is False, f"{package.get('name')}: filesAnalyzed")
    for relationship in document["relationships"]:
        check({relationship["spdxElementId"], relationship["relatedSpdxElement"]} <=
              set(ids) | {"SPDXRef-DOCUMENT"}, f"{relationship} names an unknown element")
    described = [r["relatedSpdxElement"] for r in document["relationships"]
                 if r["relationshipType"] == "DESCRIBES"]
    check(len(described) == 1, "the document does not describe one package")
    main = next((p for p in document["packages"] if [p["SPDXID"]] == described), {})
    check(main.get("versionInfo") == version, "the program's version is wrong")
    check(main.get("checksums") == [{"algorithm": "SHA256", "checksumValue":
                                     hashlib.sha256(program.read_bytes()).hexdigest()}],
          "the program's SHA256 is wrong")
    return main


def check_components(document, stanza, platform, openssl_source):
    relationship = {r["relatedSpdxElement"]: r["relationshipType"]
                    for r in document["relationships"]}
    for what, name, expected_relationship in EXPECTED[platform]:
        found = [p for p in document["packages"] if re.fullmatch(name, p["name"])]
        if not check(len(found) == 1, f"{what}: {len(found)} packages named {name}"):
            continue
        package = found[0]
        purl = package["externalRefs"][0]["referenceLocator"]
        arch = re.search(r"[?&]arch=([^&]+)", purl)[1]
        expected = openssl_source["Version"] if arch == "source" else dpkg_version(package["name"], arch)
        check(package["versionInfo"] == expected,
              f"{what}: {package['versionInfo']}, but {expected} is installed")
        check(re.search(rf"^ {re.escape(package['name'])}(:\S+)? \(= {re.escape(expected)}\)",
                        stanza, re.M), f"{what}: {package['name']} {expected} is not in the stanza")
        check(relationship.get(package["SPDXID"]) == expected_relationship,
              f"{what}: not {expected_relationship}")
        check(package.get("licenseDeclared", "NOASSERTION") != "NOASSERTION",
              f"{what}: no licence")
    if openssl_source and openssl_source.get("Fallback") == "yes":
        check("\nFallback: openssl" in stanza, "the stanza hides that OpenSSL fell back")
    for tool in ("cmake", "ninja-build"):
        check(f" {tool} (= {dpkg_version(tool)})" in stanza,
              f"the stanza names no {tool} at dpkg's version")


def main():
    generator, build_dir, version = sys.argv[1], Path(sys.argv[2]), sys.argv[3]
    under_test = os.environ.get("DULMA_API_UNDER_TEST")
    if under_test:
        build_dir = Path(under_test).resolve().parent
    maps = sorted(build_dir.glob("dulma-api*.map"))
    if not maps:
        print(f"{build_dir} holds no link map of dulma-api: skipped")
        return SKIPPED
    program = maps[0].with_suffix("")
    platform = "windows" if program.suffix == ".exe" else "linux"
    openssl_source = None
    if platform == "windows":
        openssl_source = source_file_above(Path(cache_value(build_dir, "OPENSSL_INCLUDE_DIR")))
        if openssl_source is None:
            print("no SOURCE file beside the Windows OpenSSL (scripts/lib/openssl-windows "
                  "writes it): skipped")
            return SKIPPED

    with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
        spdx, stanza = generate(generator, build_dir, program, version, Path(first),
                                PYTHONHASHSEED="1", TZ="UTC")
        again = generate(generator, build_dir, program, version, Path(second),
                         PYTHONHASHSEED="2", TZ="Pacific/Kiritimati")
    check(again == (spdx, stanza), "a second run wrote other bytes")
    document = json.loads(spdx)
    check_document(document, program, version)
    check_components(document, stanza, platform, openssl_source)

    source_root = cache_value(build_dir, "CMAKE_HOME_DIRECTORY")
    for text in [*strings(document), stanza]:
        for folder in filter(None, (source_root, str(build_dir), tempfile.gettempdir())):
            check(folder not in text, f"{folder} is in {text!r}")
        check(not re.search(r"(^|[\s\"'(=])/\w", text), f"an absolute path in {text!r}")

    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

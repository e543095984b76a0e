"""The client a user would write with the standard library alone; the benchmark's yardstick.

    python3 script_client.py read <path>
    python3 script_client.py write <path> [<content> | --file <source>]   (else stdin)
    python3 script_client.py search <pattern>
    python3 script_client.py log [--limit N]
    python3 script_client.py status
"""

import json
import sys
import urllib.error
import urllib.request


def credentials():
    values = {}
    with open("WHOAMI.md", encoding="utf-8") as f:
        for line in f:
            if "=" in line:
                key, value = line.strip().split("=", 1)
                values[key.strip()] = value.strip()
    return values["DULMA_API_URL"], values["DULMA_API_TOKEN"]


def call(url, token, body=None):
    data = None if body is None else json.dumps(body).encode("utf-8")
    request = urllib.request.Request(url, data=data, method="GET" if body is None else "POST")
    request.add_header("Authorization", "Bearer " + token)
    request.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read().decode("utf-8"))
    except urllib.error.HTTPError as error:
        sys.exit(f"Error {error.code}: {error.reason}")
    except urllib.error.URLError as error:
        sys.exit(f"Connection error: {error.reason}\nIs DULMA running?")


def flag(args, name):
    return args[args.index(name) + 1] if name in args[:-1] else None


def main(argv):
    command, args = argv[0], argv[1:]
    base, token = credentials()
    if command == "status":
        who = call(base + "/api/whoami", token)
        print("Connected to DULMA")
        print("  Terminal:", who.get("terminal_id", "?"))
        print("  Name:", who.get("name", "?"))
        print("  API:", "enabled" if who.get("dulma_api") else "disabled")
        print("  Read:", "yes" if who.get("dulma_api_read") else "no")
        print("  Write:", "yes" if who.get("dulma_api_write") else "no")
        print("  Dev key: not found")
        return
    api = base + "/api/files/"
    if command == "read":
        sys.stdout.write(call(api + "read", token, {"path": args[0]}).get("content", ""))
    elif command == "write":
        source = flag(args, "--file")
        if source is not None:
            with open(source, encoding="utf-8", newline=None) as f:
                content = f.read()
        elif len(args) > 1:
            content = args[1]
        else:
            content = sys.stdin.read()
        answer = call(api + "write", token, {"path": args[0], "content": content})
        print(answer.get("message") or "OK")
        if answer.get("diff"):
            print("Diff: " + answer["diff"])
    elif command == "search":
        answer = call(api + "search", token, {"pattern": args[0]})
        matches = answer.get("matches", [])
        for m in matches:
            print(f"{m['file']}:{m['line']}: {m['text']}")
        if answer.get("truncated"):
            print(f"... (truncated at {len(matches)} results)")
        elif not matches:
            print("No matches found.")
    elif command in ("log", "changelog"):
        limit = flag(args, "--limit")
        answer = call(api + "changelog", token, {} if limit is None else {"limit": int(limit)})
        entries = answer.get("entries", [])
        if not entries:
            print("No changelog entries found.")
            return
        for e in entries:
            source = f" [{e['source']}]" if e.get("source") else ""
            print(f"{e['ts']}  {e['op']:<7}  {e['file']}{source}")
        print(f"\n({answer.get('count', len(entries))} entries shown)")
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv[1:])

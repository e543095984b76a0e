#!/usr/bin/env bash
# Checks a manual page: groff finds nothing to warn about, man renders it, and every flag
# and command word that the program's own help names is described in it.
#   man_page_test.sh PAGE [PROGRAM]
# Exits 77 (skipped) when groff or man is not installed.
set -euo pipefail
page=$1 program=${2:-}

for tool in groff man; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/deps installs groff and man-db): skipped"
    exit 77
  fi
done

warnings=$(groff -man -ww -z "$page" 2>&1) || true
if [[ -n $warnings ]]; then
  echo "groff warns about $page:"
  echo "$warnings"
  exit 1
fi

# Wide enough that no flag is hyphenated across lines.
rendered=$(MANWIDTH=200 man -l "$page" 2>&1) || {
  echo "man -l $page failed: $rendered"
  exit 1
}
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$rendered" || {
    echo "$page has no $section section"
    exit 1
  }
done

if [[ -n $program ]]; then
  help=$("$program" --help)
  name=$(basename "$program")
  missing=()
  for word in $(grep -o -E -- '--[a-z][a-z-]*' <<<"$help" | sort -u) \
    $(sed -n -E "s/^ +$name ([a-z]+).*/\1/p" <<<"$help" | sort -u); do
    grep -q -w -F -- "$word" <<<"$rendered" || missing+=("$word")
  done
  if ((${#missing[@]} > 0)); then
    echo "$page does not describe what '$name --help' names: ${missing[*]}"
    exit 1
  fi
fi
echo "$page: no warnings, renders, and covers the help of ${program:-its program}"

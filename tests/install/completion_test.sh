#!/usr/bin/env bash
# Drives one shell's completion of dulma-api non-interactively and checks what it offers
# for each command line of the table below.
#   completion_test.sh bash|zsh|fish COMPLETIONS_DIR
# Exits 77 (skipped) when the shell is not installed.
set -euo pipefail
export LC_ALL=C
shell=$1
completions=$(cd "$2" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if ! command -v "$shell" >/dev/null; then
  echo "$shell is not installed (scripts/deps installs it): skipped"
  exit 77
fi

# Command line, then what is offered, comma-separated. A trailing blank starts a new word.
cases=$(
  cat <<'EOF'
dulma-api |changelog,edit,help,log,read,restore,search,status,write
dulma-api ed|edit
dulma-api re|read,restore
dulma-api edit |my notes.txt,notes.md,src
dulma-api read n|notes.md
dulma-api restore src/|main.c
dulma-api edit notes.md -|--all,--json,--new,--old
dulma-api edit notes.md --old |
dulma-api edit notes.md --old x --new y --a|--all
dulma-api write notes.md -|--file
dulma-api write notes.md --file |my notes.txt,notes.md,src
dulma-api write notes.md --file my|my notes.txt
dulma-api search TODO -|--glob
dulma-api search TODO --glob |
dulma-api changelog -|--file,--limit,--op,--source
dulma-api log --limit 5 --o|--op
dulma-api log --op |append,edit,restore,write
dulma-api changelog --op re|restore
dulma-api log --limit |
dulma-api log --source |
dulma-api status |
dulma-api status -|
EOF
)

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
cd "$workdir"
mkdir src
touch notes.md "my notes.txt" src/main.c

lines=()
expected=""
while IFS='|' read -r line offered; do
  lines+=("$line")
  expected+="> $line"$'\n'
  [[ -n $offered ]] && expected+=$(tr ',' '\n' <<<"$offered")$'\n'
done <<<"$cases"

bash_offers() {
  (
    source "$completions/dulma-api.bash"
    for line in "$@"; do
      read -ra COMP_WORDS <<<"$line"
      [[ $line == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE=$line
      COMP_POINT=${#line}
      _dulma_api dulma-api "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      echo "> $line"
      ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
    done
  )
}

zsh_offers() {
  zsh -f "$here/zsh_complete.zsh" "$completions" "$@"
}

fish_offers() {
  fish --no-config -c 'source $argv[1]; for line in $argv[2..]; echo "> $line"; complete -C $line; end' \
    "$completions/dulma-api.fish" "$@"
}

# Each shell shows candidates its own way: fish adds descriptions after a tab and a slash
# after folders, zsh escapes blanks and shows file names without their folder. Candidates
# are compared without these, sorted.
normalise() {
  local block="" line
  sed -e '/^> /!{s/\t.*//; s/\\\(.\)/\1/g; s#/$##; s#.*/##}' | {
    while IFS= read -r line; do
      if [[ $line == "> "* ]]; then
        [[ -z $block ]] || printf '%s' "$block" | sort
        block=""
        echo "$line"
      else
        block+=$line$'\n'
      fi
    done
    [[ -z $block ]] || printf '%s' "$block" | sort
  }
}

actual=$("${shell}_offers" "${lines[@]}" | normalise)
if [[ "$actual" != "${expected%$'\n'}" ]]; then
  echo "$shell completion offers other candidates than expected (- expected, + offered):"
  diff -u <(printf '%s' "$expected") <(printf '%s\n' "$actual") | tail -n +3
  exit 1
fi
echo "$shell: ${#lines[@]} command lines complete as expected"

#!/usr/bin/env -S zsh -f
# Prints what the zsh completion of dulma-api offers for each command line given: a line
# "> LINE", then the candidates, one per line, sorted.
#   zsh -f zsh_complete.zsh COMPLETIONS_DIR 'dulma-api ed' 'dulma-api log --op ' ...
# Completion needs the line editor, so an interactive zsh runs in a pseudo-terminal.
zmodload zsh/zpty zsh/zselect || exit 2
here=${0:A:h}
export completions_dir=${1:A} capture_file=$(mktemp)
shift
trap 'zpty -d complete 2>/dev/null; rm -f $capture_file' EXIT

wait_for() {
  local output
  repeat 400; do
    # The shell's echo and listings are not wanted, but must be read or it blocks.
    while zpty -r -t complete output; do :; done
    [[ -n ${(M)${(f)"$(<$capture_file)"}:#$1} ]] && return 0
    zselect -t 5
  done
  print -u2 "zsh_complete: no '$1' from the shell in 20 seconds"
  exit 2
}

zpty complete zsh -f -i
zpty -w complete "source ${(q)here}/zsh_capture_init.zsh"
wait_for --ready--
for line in "$@"; do
  : >$capture_file
  zpty -w -n complete "$line"$'\t'
  wait_for --done--
  print -r -- "> $line"
  grep -v -x -e --done-- $capture_file | sort -u
  zpty -w -n complete $'\C-u'
done

# Sourced by the shell that zsh_complete.zsh runs in a pseudo-terminal: every completion
# candidate goes to the file $capture_file, and "--done--" marks the end of one attempt.
PS1='' PROMPT='' RPROMPT=''
fpath=("$completions_dir" $fpath)
autoload -Uz compinit && compinit -u -D
zstyle ':completion:*' insert-tab false

compadd() {
  # Calls that only collect matches into arrays are the completion system's own business.
  if (( ${@[(I)-[OAD]]} )); then
    builtin compadd "$@"
    return
  fi
  local -a offered
  builtin compadd -O offered "$@"
  (( $#offered )) && print -rl -- $offered >>$capture_file
  builtin compadd "$@"
}

_capture_complete() {
  zle complete-word
  print -r -- --done-- >>$capture_file
}
zle -N _capture_complete
bindkey '^I' _capture_complete
print -r -- --ready-- >>$capture_file

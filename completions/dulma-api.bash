# bash completion for dulma-api

_dulma_api_files() {
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$1"))
}

_dulma_api() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  if ((COMP_CWORD == 1)); then
    local words="write edit restore search read changelog log status help"
    [[ $cur == -* ]] && words="-h --help"
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
    return
  fi

  local command=${COMP_WORDS[1]} flags takes_path=""
  case $command in
    write) flags="--file" takes_path=1 ;;
    edit) flags="--old --new --all --json" takes_path=1 ;;
    restore | read) flags="" takes_path=1 ;;
    search) flags="--glob" ;;
    changelog | log) flags="--limit --file --source --op" ;;
    *) return ;;
  esac

  # After one of this command's flags comes its value.
  if [[ " $flags " == *" $prev "* ]]; then
    case $prev in
      --file) _dulma_api_files "$cur" ;;
      --op) COMPREPLY=($(compgen -W "write edit restore append" -- "$cur")) ;;
    esac
    [[ $prev != --all && $prev != --json ]] && return
  fi

  if [[ $cur != -* && -n $takes_path ]] && ((COMP_CWORD == 2)); then
    _dulma_api_files "$cur"
  elif [[ $cur == -* ]] || ((COMP_CWORD >= 3)) || [[ -z $takes_path && $command != search ]]; then
    COMPREPLY=($(compgen -W "$flags" -- "$cur"))
  fi
}

complete -F _dulma_api dulma-api

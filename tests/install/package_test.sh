#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks it as a user would get it: its
# control fields, that its dependencies are the packages of exactly the libraries its
# programs load, its files, and that the unpacked programs, pages and completions work.
# Also checks where a plain `cmake --install` puts the same files.
#   package_test.sh CMAKE CPACK BUILD_DIR VERSION PROGRAM...
# Exits 77 (skipped) when the Debian packaging tools are missing.
set -euo pipefail
cmake=$1 cpack=$2 build=$3 version=$4
shift 4
programs=("$@")

for tool in dpkg-deb dpkg-shlibdeps objdump; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/deps installs dpkg-dev): skipped"
    exit 77
  fi
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && "$cpack" -G DEB -B "$work/out" --config CPackConfig.cmake >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  exit 1
}
debs=("$work"/out/*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  echo "expected one .deb from cpack, found: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
echo "built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == dulma-api ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Section) == utils ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == *"<"*@*">" ]] || fail "Maintainer '$(field Maintainer)' has no address"
[[ -n $(field Description) ]] || fail "no Description"

root=$work/root
dpkg-deb -x "$deb" "$root"

# Every library a packaged program loads must come from a package in Depends, and
# Depends must name nothing else.
needed_packages() {
  local sonames soname path paths=() owners owner variant
  sonames=$(for program in "$@"; do objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'; done | sort -u)
  declare -A path_of
  for soname in $sonames; do
    path=$(ldconfig -p | awk -v name="$soname" '$1 == name && /x86-64|64bit/ { print $NF; exit }')
    [[ -n $path ]] || path=$(ldconfig -p | awk -v name="$soname" '$1 == name { print $NF; exit }')
    path_of[$soname]=$path
    # With /usr merged, a package may have shipped the library under /lib or /usr/lib.
    [[ -n $path ]] && paths+=("$path" "/usr$path" "${path#/usr}")
  done
  owners=$(dpkg -S "${paths[@]}" 2>/dev/null || true)
  for soname in $sonames; do
    owner=""
    path=${path_of[$soname]}
    for variant in "$path" "/usr$path" "${path#/usr}"; do
      [[ -n $path ]] && owner=$(awk -v file="$variant" '$NF == file { sub(/:.*/, "", $1); print $1; exit }' <<<"$owners")
      [[ -n $owner ]] && break
    done
    echo "${owner:-unknown-owner-of-$soname}"
  done | sort -u
}
depends=$(field Depends)
echo "Depends: $depends"
listed=$(tr ',' '\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/ //g' -e '/^$/d' | sort -u)
binaries=()
for program in "${programs[@]}"; do binaries+=("$root/usr/bin/$program"); done
expected=$(needed_packages "${binaries[@]}")
[[ $listed == "$expected" ]] ||
  fail "Depends names [$(echo $listed)], but the programs load libraries of [$(echo $expected)]"
if [[ " ${programs[*]} " != *" dulma-host "* && $listed != libc6 ]]; then
  fail "dulma-api alone must depend on libc6 only"
fi

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's#^\./#/#')
expect_file() {
  grep -qx -- "$1" <<<"$contents" || fail "the package lacks $1"
}
for program in "${programs[@]}"; do
  expect_file "/usr/bin/$program"
  expect_file "/usr/share/man/man1/$program.1"
done
expect_file /usr/share/bash-completion/completions/dulma-api
expect_file /usr/share/zsh/vendor-completions/_dulma-api
expect_file /usr/share/fish/vendor_completions.d/dulma-api.fish
unexpected=$(grep -v -E '/$|^/usr/(bin|share/(man/man1|bash-completion/completions|zsh/vendor-completions|fish/vendor_completions.d))/' <<<"$contents" || true)
[[ -z $unexpected ]] || fail "unexpected files in the package: $unexpected"

# The unpacked programs run, and their pages render.
help=$("$root/usr/bin/dulma-api" --help) || fail "dulma-api --help failed"
[[ $help == "dulma-api — "* ]] || fail "dulma-api --help printed: ${help%%$'\n'*}"
if [[ " ${programs[*]} " == *" dulma-host "* ]]; then
  "$root/usr/bin/dulma-host" --help >/dev/null || fail "dulma-host --help failed"
fi
for program in "${programs[@]}"; do
  if ! command -v man >/dev/null; then
    echo "man is not installed: the pages are not rendered"
    break
  fi
  page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$program.1" 2>&1) || fail "man -l $program.1 failed"
  grep -q "^NAME" <<<"$page" || fail "man -l $program.1 shows no NAME section"
  grep -q "$version" <<<"$page" || fail "the $program page does not show version $version"
done

# Each shell finds the completion where the package puts it, the way it looks for one
# when the user first presses Tab.
empty=$work/home
mkdir "$empty"
export PATH="$root/usr/bin:$PATH" XDG_DATA_DIRS="$root/usr/share" HOME="$empty" XDG_CONFIG_HOME="$empty" \
  XDG_DATA_HOME="$empty" BASH_COMPLETION_USER_DIR="$empty"
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
  found=$(bash -c 'source /usr/share/bash-completion/bash_completion && __load_completion dulma-api &&
                   complete -p dulma-api' 2>&1) || true
  [[ $found == *"-F _dulma_api dulma-api"* ]] || fail "bash-completion did not load the completion: $found"
else
  echo "bash-completion is not installed: its loader is not checked"
fi
if command -v zsh >/dev/null; then
  # zsh's own search path, with each folder under /usr/share also looked for in the root.
  found=$(zsh -f -c 'fpath=(${${(M)fpath:#/usr/share/*}/#\/usr\/share/$XDG_DATA_DIRS} $fpath)
                     autoload -Uz compinit; compinit -u -D; print -r -- $_comps[dulma-api]' 2>&1) || true
  [[ $found == _dulma-api ]] || fail "zsh's compinit did not register _dulma-api: $found"
else
  echo "zsh is not installed: its completion path is not checked"
fi
if command -v fish >/dev/null; then
  found=$(cd "$empty" && fish -c 'complete -C "dulma-api ed"' 2>&1) || true
  [[ $found == edit$'\t'* ]] || fail "fish did not find the completion: $found"
else
  echo "fish is not installed: its completion path is not checked"
fi

# Outside the package, each shell's own upstream location.
"$cmake" --install "$build" --prefix "$work/local" >/dev/null
installed=(share/bash-completion/completions/dulma-api share/zsh/site-functions/_dulma-api
  share/fish/vendor_completions.d/dulma-api.fish)
for program in "${programs[@]}"; do installed+=("bin/$program" "share/man/man1/$program.1"); done
for file in "${installed[@]}"; do
  [[ -f $work/local/$file ]] || fail "cmake --install did not install $file"
done

if ((failures > 0)); then
  echo "$failures check(s) of the package failed"
  exit 1
fi
echo "the package is complete and works unpacked"

#!/usr/bin/env bash
# Builds the Debian packages from the build tree, one per program, and checks them as a user
# would get them: their control fields, that each depends on the packages of exactly the
# libraries its program loads (so dulma-api pulls in none of dulma-host's), their files,
# lintian's verdict, and that the unpacked programs, pages and completions work. Also
# checks what a plain `cmake --install` puts in place.
#   package_test.sh CMAKE CPACK BUILD_DIR VERSION PROGRAM...
# Exits 77 (skipped) when the Debian packaging tools are missing.
set -euo pipefail
cmake=$1 cpack=$2 build=$3 version=$4
shift 4
programs=("$@")

# CPack finds the programs to give to dpkg-shlibdeps with `file`.
for tool in dpkg-deb dpkg-shlibdeps objdump file; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/deps installs dpkg-dev, binutils and file): skipped"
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
built=$(cd "$work/out" && ls -- *.deb)
expected_debs=$(for program in "${programs[@]}"; do echo "${program}_${version}_$(dpkg --print-architecture).deb"; done)
if [[ $built != "$(sort <<<"$expected_debs")" ]]; then
  echo "cpack made [$(echo $built)], not [$(echo $expected_debs)]"
  exit 1
fi

# The package of each library that the given programs load, one per line.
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
  ((${#paths[@]} == 0)) || owners=$(dpkg -S "${paths[@]}" 2>/dev/null || true)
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

# The files each package must hold, and nothing else.
files_of() {
  local program=$1
  echo "/usr/bin/$program"
  echo "/usr/share/man/man1/$program.1.gz"
  echo "/usr/share/doc/$program/copyright"
  echo "/usr/share/doc/$program/changelog.gz"
  if [[ $program == dulma-api ]]; then
    echo /usr/share/bash-completion/completions/dulma-api
    echo /usr/share/zsh/vendor-completions/_dulma-api
    echo /usr/share/fish/vendor_completions.d/dulma-api.fish
    echo /usr/share/lintian/overrides/dulma-api
  fi
}

root=$work/root
deb=""
field() { dpkg-deb -f "$deb" "$1"; }
for program in "${programs[@]}"; do
  deb=$work/out/${program}_${version}_$(dpkg --print-architecture).deb
  [[ $(field Package) == "$program" ]] || fail "$program: Package is '$(field Package)'"
  [[ $(field Source) == dulma-api ]] || fail "$program: Source is '$(field Source)'"
  [[ $(field Version) == "$version" ]] || fail "$program: Version is '$(field Version)', not $version"
  [[ $(field Section) == utils ]] || fail "$program: Section is '$(field Section)'"
  [[ $(field Maintainer) == *"<"*@*">" ]] || fail "$program: Maintainer '$(field Maintainer)' has no address"
  summary=$(field Description)
  summary=${summary%%$'\n'*}
  [[ -n $summary && $summary != *dulma-api\ built* ]] || fail "$program: the description has no summary of its own"

  dpkg-deb -x "$deb" "$root"
  latest=$(gzip -dc "$root/usr/share/doc/$program/changelog.gz" 2>&1) || true
  latest=${latest%%$'\n'*}
  [[ $latest == "dulma-api ($version) "* ]] ||
    fail "$program: the changelog's latest entry is not for $version: $latest"
  depends=$(field Depends)
  echo "$program: Depends: $depends; Recommends: $(field Recommends)"
  listed=$(tr ',' '\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/ //g' -e '/^$/d' | sort -u)
  expected=$(needed_packages "$root/usr/bin/$program")
  [[ $listed == "$expected" ]] ||
    fail "$program: Depends names [$(echo $listed)], but the program loads libraries of [$(echo $expected)]"
  if [[ $program == dulma-api ]]; then
    [[ -z $(grep -v -x libc6 <<<"$listed") ]] || fail "dulma-api must depend on the C library at most"
    [[ $(field Recommends) == ca-certificates ]] || fail "dulma-api must recommend ca-certificates, which https needs"
  fi

  contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's#^\./#/#' | grep -v '/$' | sort)
  [[ $contents == "$(files_of "$program" | sort)" ]] ||
    fail "$program holds other files than expected (- expected, + held):
$(diff <(files_of "$program" | sort) <(echo "$contents") | grep '^[<>]' | sed 's/^</-/; s/^>/+/')"

  if command -v lintian >/dev/null; then
    # Its hints are shown whatever they are; errors and warnings fail the test.
    verdict=passes
    hints=$(lintian --fail-on error,warning "$deb" 2>&1) || verdict=fails
    hints=$(grep -v 'root privileges' <<<"$hints" || true)
    echo "$program: lintian ${verdict}${hints:+:$'\n'$hints}"
    [[ $verdict == passes ]] || fail "$program: lintian reports errors or warnings"
  else
    echo "lintian is not installed (scripts/deps installs it): $program is not checked by it"
  fi
done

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
  page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$program.1.gz" 2>&1) || fail "man -l $program.1.gz failed"
  grep -q "^NAME" <<<"$page" || fail "man -l $program.1.gz shows no NAME section"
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

# Outside the package, each shell's own upstream location, and nothing that only a Debian
# package holds.
"$cmake" --install "$build" --prefix "$work/local" >/dev/null
installed=$(for program in "${programs[@]}"; do
  echo "bin/$program"
  echo "share/man/man1/$program.1.gz"
  echo "share/doc/$program/copyright"
  echo "share/doc/$program/changelog.gz"
done
echo share/bash-completion/completions/dulma-api
echo share/zsh/site-functions/_dulma-api
echo share/fish/vendor_completions.d/dulma-api.fish)
actual=$(cd "$work/local" && find . -type f | sed 's#^\./##' | sort)
[[ $actual == "$(sort <<<"$installed")" ]] ||
  fail "cmake --install put other files in place than expected (- expected, + installed):
$(diff <(sort <<<"$installed") <(echo "$actual") | grep '^[<>]' | sed 's/^</-/; s/^>/+/')"

if ((failures > 0)); then
  echo "$failures check(s) of the packages failed"
  exit 1
fi
echo "the packages are complete and work unpacked"

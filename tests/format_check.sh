#!/usr/bin/env bash
# Every C++ file is as clang-format (the .clang-format at the root) would write it: a check,
# not a rewrite. `clang-format -i FILE` mends a file it names.
set -euo pipefail
cd "$1"
mapfile -t files < <(find app bench client commands fuzz host json support tests -name '*.cpp' -o -name '*.hpp' | sort)
clang-format --dry-run --Werror "${files[@]}"

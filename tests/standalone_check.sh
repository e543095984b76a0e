#!/usr/bin/env bash
# The help text promises a standalone executable: it may load the C library and the
# loader, nothing else.
set -euo pipefail
binary=$1
extra=$(ldd "$binary" | grep -v -E '^\s*(linux-vdso\.so|libc\.so\.6|/lib64/ld-linux)' || true)
if [[ -n "$extra" ]]; then
  echo "dulma-api needs more than the C library:"
  echo "$extra"
  exit 1
fi

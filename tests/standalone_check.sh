#!/usr/bin/env bash
# The help text promises a standalone executable: one static file, with no program
# interpreter and no shared library to load.
set -euo pipefail
binary=$1
headers=$(readelf --program-headers --dynamic "$binary")
if grep -q -E 'INTERP|\(NEEDED\)' <<<"$headers"; then
  echo "dulma-api is not a static executable:"
  grep -E 'INTERP|interpreter|\(NEEDED\)' <<<"$headers"
  exit 1
fi

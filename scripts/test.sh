#!/usr/bin/env bash
# Sets up, builds and runs every test: the text engine on the host (with
# AddressSanitizer and UBSan, then a minute of fuzzing), every Windows test
# program under Wine, and the release zip (tests/package/check-package.sh).
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/setup.sh"
cd "$root"

cmake --preset host >/dev/null
cmake --build --preset host
ctest --preset host

mkdir -p "$host/fuzz-corpus"
"$host/fuzz/text_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -max_len=512 -print_final_stats=0 \
  "$host/fuzz-corpus" 2>&1 | tail -n 2

cmake --preset cross >/dev/null
cmake --build --preset cross
grant_wine_user_access
ensure_display
ctest --preset cross "$@"

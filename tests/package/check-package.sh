#!/usr/bin/env bash
# Proves the release package: builds the zip, unpacks it into an empty folder,
# checks its entries and sums, starts the unpacked program under Wine in a
# fresh prefix, waits for its window and ends it through "退出程序", which
# must end the process with exit code 0. A second build of the zip must give
# the same bytes.
#
#   tests/package/check-package.sh PRESS_BUTTON.EXE
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"
press_button=$1
# unzip shows the names of the entries in the locale's encoding.
export LC_ALL=C.UTF-8
fail() { echo "package: $*" >&2; exit 1; }

work=$cross/package-check
rm -rf "$work"
mkdir -p "$work/app" "$work/again"

zip=$("$root/scripts/package.sh" | tail -n 1)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cross/CMakeCache.txt")
[ "$(basename "$zip")" = "ostavel-$version-win64.zip" ] || fail "unexpected name $zip"

# Zip dates have a resolution of two seconds: a build that took the time of
# day would differ after this pause.
sleep 2
again=$("$root/scripts/package.sh" "$work/again" | tail -n 1)
cmp "$zip" "$again" || fail "two builds of the zip differ"

unzip -q "$zip" -d "$work/app"
expected=$'ostavel.exe\n使用说明.txt\nLICENSE.txt\nSHA256SUMS'
[ "$(unzip -Z1 "$zip")" = "$expected" ] || fail "entries: $(unzip -Z1 "$zip" | tr '\n' ' ')"
[ "$(ls -A "$work/app" | sort)" = "$(sort <<<"$expected")" ] || fail "unpacked: $(ls -A "$work/app")"
(cd "$work/app" && sha256sum --strict -c SHA256SUMS) || fail "sums do not match"
[ "$(cut -d' ' -f3- "$work/app/SHA256SUMS")" = "$(head -n 3 <<<"$expected")" ] || fail "SHA256SUMS lists other files"

guide=$work/app/使用说明.txt
[ "$(head -c 3 "$guide" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "the guide has no byte order mark"
iconv -f UTF-8 -t UTF-8 "$guide" >/dev/null || fail "the guide is not UTF-8"
! grep -q $'[^\r]$' "$guide" || fail "the guide has lines without CR LF"
# The version resource says the version that names the zip.
strings -a -el "$work/app/ostavel.exe" | grep -qxF "$version.0" ||
  fail "the program's version resource does not say $version"

prefix=$work/prefix
if [ "$(id -u)" = 0 ]; then
  chown -R "$wine_user" "$work/app"
  grant_wine_user_access
fi
ensure_display
"$root/tools/wine-run" --prefix "$prefix" "$work/app/ostavel.exe" &
program=$!
stop_wine() {
  local user=${OSTAVEL_WINE_USER-ostavel-wine}
  if [ "$(id -u)" = 0 ] && [ -n "$user" ]; then
    runuser -u "$user" -- env WINEPREFIX="$prefix" wineserver -k || true
  else
    WINEPREFIX="$prefix" wineserver -k || true
  fi
}

# A press that lands while the new window is still settling can be lost, as
# a user's can; the user presses again.
for _ in 1 2 3; do
  if ! "$root/tools/wine-run" --prefix "$prefix" "$press_button" 文本替换工具Ostavel 退出程序; then
    stop_wine
    fail "could not press 退出程序 in the program's window"
  fi
  for _ in $(seq 100); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$program" 2>/dev/null || break
done
if kill -0 "$program" 2>/dev/null; then
  stop_wine
  fail "the program still runs after three presses of 退出程序, 10 s apart"
fi
code=0
wait "$program" || code=$?
[ "$code" = 0 ] || fail "the program ended with exit code $code"
# A start leaves the four remembered texts beside the program.
for n in 1 2 3 4; do
  [ -f "$work/app/tip$n.txt" ] || fail "tip$n.txt was not written beside the program"
done
echo "package: $zip ($(sha256sum "$zip" | cut -d' ' -f1)) unpacks, starts and exits with 0"

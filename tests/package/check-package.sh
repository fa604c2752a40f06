#!/usr/bin/env bash
# Proves the release package as a user gets it: builds the zip, unpacks it
# into an empty folder, checks its entries, sums and licence, puts a file
# list and texts beside the program, starts it under Wine in a fresh prefix
# with the write setup and journal it chooses itself, presses " 开始替换" and
# " 开始添加" through the system and compares a GBK and a UTF-8 file's bytes,
# hides and shows the window through the real tray menu and undoes the add
# from it, and ends it through "退出程序", which must end the process with
# exit code 0. Every press is made once, when it can reach its target; a
# lost press is a failure. A second build of the zip must give the same
# bytes.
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

# The licence as the repository holds it, with CR LF line ends.
license=$work/app/LICENSE.txt
grep -q '^MIT License' "$license" || fail "LICENSE.txt does not hold the licence"
cmp -s "$license" <(sed 's/$/\r/' "$root/LICENSE") || fail "LICENSE.txt is not the repository's licence"

guide=$work/app/使用说明.txt
[ "$(head -c 3 "$guide" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "the guide has no byte order mark"
iconv -f UTF-8 -t UTF-8 "$guide" >/dev/null || fail "the guide is not UTF-8"
! grep -q $'[^\r]$' "$guide" || fail "the guide has lines without CR LF"
# The version resource says the version that names the zip.
strings -a -el "$work/app/ostavel.exe" | grep -qxF "$version.0" ||
  fail "the program's version resource does not say $version"

# A list of two files, one in GBK and one in UTF-8, and the four texts, as
# a user's earlier session leaves them beside the program.
files=$work/files
mkdir -p "$files"
line='第一行 foobar 你好'
printf '%s\r\n' "$line" | iconv -f UTF-8 -t GBK >"$files/gbk.txt"
printf '%s\r\n' "$line" >"$files/utf8.txt"
winpath() { echo "Z:${1//\//\\}"; }
state=$(printf '状态' | iconv -f UTF-8 -t GBK)
printf '[%s]\r\n%s=\r\n[%s]\r\n%s=\r\n' "$(winpath "$files/gbk.txt")" "$state" \
  "$(winpath "$files/utf8.txt")" "$state" >"$work/app/set.ini"
printf 'foobar' >"$work/app/tip1.txt"
printf '替换' | iconv -f UTF-8 -t GBK >"$work/app/tip2.txt"
printf '头：' | iconv -f UTF-8 -t GBK >"$work/app/tip3.txt"
printf '：尾' | iconv -f UTF-8 -t GBK >"$work/app/tip4.txt"
replaced='第一行 替换 你好'
expect_gbk_replaced=$(printf '%s\r\n' "$replaced" | iconv -f UTF-8 -t GBK | od -An -tx1)
expect_utf8_replaced=$(printf '%s\r\n' "$replaced" | od -An -tx1)
expect_gbk_added=$(printf '头：%s\r\n：尾' "$replaced" | iconv -f UTF-8 -t GBK | od -An -tx1)
expect_utf8_added=$(printf '头：%s\r\n：尾' "$replaced" | od -An -tx1)
bytes() { od -An -tx1 "$1"; }

prefix=$work/prefix
if [ "$(id -u)" = 0 ]; then
  chown -R "$wine_user" "$work/app" "$files"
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
drive() {  # press_button arguments after the caption
  "$root/tools/wine-run" --prefix "$prefix" "$press_button" 文本替换工具Ostavel "$@"
}
# Waits up to a minute for the file to hold the bytes.
wait_for_bytes() {  # file expected-od-bytes
  for _ in $(seq 600); do
    [ "$(bytes "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

drive " 开始替换" || { stop_wine; fail "could not press \" 开始替换\""; }
wait_for_bytes "$files/gbk.txt" "$expect_gbk_replaced" || { stop_wine; fail "the GBK file after 开始替换:$(bytes "$files/gbk.txt")"; }
wait_for_bytes "$files/utf8.txt" "$expect_utf8_replaced" || { stop_wine; fail "the UTF-8 file after 开始替换:$(bytes "$files/utf8.txt")"; }
drive " 开始添加" || { stop_wine; fail "could not press \" 开始添加\" after the replace"; }
wait_for_bytes "$files/gbk.txt" "$expect_gbk_added" || { stop_wine; fail "the GBK file after 开始添加:$(bytes "$files/gbk.txt")"; }
wait_for_bytes "$files/utf8.txt" "$expect_utf8_added" || { stop_wine; fail "the UTF-8 file after 开始添加:$(bytes "$files/utf8.txt")"; }

# The tray menu as the program opens it, its items chosen with the mouse.
drive --shown || { stop_wine; fail "the window did not come back after 开始添加"; }
drive --menu 隐藏 || { stop_wine; fail "could not choose 隐藏 in the tray menu"; }
drive --hidden || { stop_wine; fail "隐藏 in the tray menu did not hide the window"; }
drive --menu 显示 || { stop_wine; fail "could not choose 显示 in the tray menu"; }
drive --shown || { stop_wine; fail "显示 in the tray menu did not show the window"; }
# The last run undone from the same menu: the add goes, the replace stays.
drive --menu 撤销上次修改 || { stop_wine; fail "could not choose 撤销上次修改 in the tray menu"; }
wait_for_bytes "$files/gbk.txt" "$expect_gbk_replaced" || { stop_wine; fail "the GBK file after 撤销上次修改:$(bytes "$files/gbk.txt")"; }
wait_for_bytes "$files/utf8.txt" "$expect_utf8_replaced" || { stop_wine; fail "the UTF-8 file after 撤销上次修改:$(bytes "$files/utf8.txt")"; }
drive --shown || { stop_wine; fail "the window did not come back after 撤销上次修改"; }

drive 退出程序 || { stop_wine; fail "could not press 退出程序 in the program's window"; }
for _ in $(seq 100); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program" 2>/dev/null; then
  stop_wine
  fail "the program still runs 10 s after one press of 退出程序"
fi
code=0
wait "$program" || code=$?
[ "$code" = 0 ] || fail "the program ended with exit code $code"
echo "package: $zip ($(sha256sum "$zip" | cut -d' ' -f1)) unpacks, replaces and adds in GBK and UTF-8, hides and shows from its tray menu, undoes the add from it, and exits with 0"

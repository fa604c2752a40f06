#!/usr/bin/env bash
# Starts the program under Xvfb with a small saved state beside it, waits for
# its window and captures the window to docs/screenshot.png.
#
#   tools/screenshot.sh [output.png]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
out=${1:-$root/docs/screenshot.png}

cd "$root"
# The captions need a font with Chinese characters.
if ! fc-list :lang=zh | grep -q .; then
  sudo=()
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    fonts-wqy-microhei >/dev/null
fi
exe=${OSTAVEL_EXE:-}  # a program built elsewhere, instead of building it here
if [ -z "$exe" ]; then
  cmake --preset cross >/dev/null
  cmake --build --preset cross --target ostavel >/dev/null
  exe=$cross/src/ui/ostavel.exe
fi
app=$cross/screenshot-app
prefix=$cross/screenshot-prefix
rm -rf "$app"
mkdir -p "$app"
cp "$exe" "$app/ostavel.exe"

# 状态 in code page 936, the key of each listed file.
key=$(printf '\xd7\xb4\xcc\xac')
{
  for f in 'C:\docs\readme.txt' 'C:\docs\notes\2024.txt' 'D:\site\index.html' 'D:\site\css\main.css' 'D:\site\js\app.js'; do
    printf '[%s]\r\n%s=\r\n' "$f" "$key"
  done
} >"$app/set.ini"
{
  printf '[*.txt]\r\nok=y\r\n[*.html]\r\nok=y\r\n[*.css]\r\nok=n\r\n[*.js]\r\nok=y\r\n[*.ini]\r\nok=n\r\n'
} >"$app/type.ini"
printf '[alldir]\r\nok=y\r\n' >"$app/all.ini"
printf 'http://old.example.com' >"$app/tip1.txt"
printf 'https://new.example.com' >"$app/tip2.txt"
printf '%s\r\n' "$(printf '<!-- \xd3\xc9 Ostavel \xb4\xa6\xc0\xed -->')" >"$app/tip3.txt"
: >"$app/tip4.txt"

if [ "$(id -u)" = 0 ]; then
  chown -R "$wine_user" "$app"
  grant_wine_user_access
fi
ensure_display
"$root/tools/wine-run" --prefix "$prefix" "$app/ostavel.exe" &
wine_pid=$!

geometry=
for _ in $(seq 120); do
  geometry=$(xwininfo -root -tree 2>/dev/null | grep -F '"文本替换工具Ostavel"' | head -n 1 || true)
  [ -n "$geometry" ] && break
  sleep 0.5
done
if [ -z "$geometry" ]; then
  echo "screenshot: the window did not appear" >&2
  kill "$wine_pid" 2>/dev/null || true
  exit 1
fi
sleep 2  # let it paint
# "... 638x679+321+172  +321+172": size and place on the screen
size=$(echo "$geometry" | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' | head -n 1)
import -window root -crop "$size" +repage "$out"
echo "screenshot: $out ($size)"

user=${OSTAVEL_WINE_USER-ostavel-wine}
if [ "$(id -u)" = 0 ] && [ -n "$user" ]; then
  runuser -u "$user" -- env WINEPREFIX="$prefix" wineserver -k || true
else
  WINEPREFIX="$prefix" wineserver -k || true
fi
wait "$wine_pid" 2>/dev/null || true

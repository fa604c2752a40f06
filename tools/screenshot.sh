#!/usr/bin/env bash
# Starts the program under Xvfb with a small saved state beside it, waits for
# its window and captures it.
#
#   tools/screenshot.sh [output.png]  the window as the README shows it
#                                     (docs/screenshot.png)
#   tools/screenshot.sh --scale PERCENT [output.png]
#                                     the same at a display scale (125, 150,
#                                     200...; docs/screenshot-PERCENT.png)
#   tools/screenshot.sh --guide       the pictures of the user guide in docs/:
#                                     one per step of a run, the controls of
#                                     the step framed in red, and the tray menu
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
guide=
scale=100
if [ "${1:-}" = --guide ]; then
  guide=1
  shift
elif [ "${1:-}" = --scale ]; then
  scale=${2:?--scale needs a percentage}
  shift 2
fi
case $scale in
  '' | *[!0-9]*) echo "screenshot: the scale is a whole percentage" >&2; exit 2 ;;
esac
if [ "$scale" = 100 ]; then
  out=${1:-$root/docs/screenshot.png}
else
  out=${1:-$root/docs/screenshot-$scale.png}
fi

cd "$root"
# The captions need a font with Chinese characters.
"$root/scripts/setup.sh" fonts-wqy-microhei >/dev/null
exe=${OSTAVEL_EXE:-}  # a program built elsewhere, instead of building it here
cmake --preset cross >/dev/null
if [ -z "$exe" ]; then
  cmake --build --preset cross --target ostavel press_button >/dev/null
  exe=$cross/src/ui/ostavel.exe
else
  cmake --build --preset cross --target press_button >/dev/null
fi
press_button=$cross/tests/package/press_button.exe
app=$cross/screenshot-app
prefix=$cross/screenshot-prefix
title=文本替换工具Ostavel
if [ "$(id -u)" = 0 ]; then grant_wine_user_access; fi
ensure_display

# The saved state beside the program. Each argument turns on one part:
# files, types, texts (find, replacement and head), tail, case (区分大小写
# ticked).
write_state() {
  rm -rf "$app"
  mkdir -p "$app"
  cp "$exe" "$app/ostavel.exe"
  local part key
  key=$(printf '\xd7\xb4\xcc\xac')  # 状态 in code page 936, the key of each listed file
  printf '[alldir]\r\nok=y\r\n' >"$app/all.ini"
  for n in 1 2 3 4; do : >"$app/tip$n.txt"; done
  for part in "$@"; do
    case $part in
      files)
        for f in 'C:\docs\readme.txt' 'C:\docs\notes\2024.txt' 'D:\site\index.html' 'D:\site\css\main.css' 'D:\site\js\app.js'; do
          printf '[%s]\r\n%s=\r\n' "$f" "$key"
        done >"$app/set.ini" ;;
      types)
        printf '[*.txt]\r\nok=y\r\n[*.html]\r\nok=y\r\n[*.css]\r\nok=n\r\n[*.js]\r\nok=y\r\n[*.ini]\r\nok=n\r\n' >"$app/type.ini" ;;
      texts)
        printf 'http://old.example.com' >"$app/tip1.txt"
        printf 'https://new.example.com' >"$app/tip2.txt"
        # "<!-- 由 Ostavel 处理 -->" in code page 936
        printf '<!-- \xd3\xc9 Ostavel \xb4\xa6\xc0\xed -->\r\n' >"$app/tip3.txt" ;;
      tail) printf '\r\n<!-- \xbd\xe1\xca\xf8 -->' >"$app/tip4.txt" ;;  # "<!-- 结束 -->"
      case) printf '[daxiaoxie]\r\nok=y\r\n' >>"$app/all.ini" ;;
    esac
  done
  if [ "$(id -u)" = 0 ]; then chown -R "$wine_user" "$app"; fi
}

wine_as_user() {
  local user=${OSTAVEL_WINE_USER-ostavel-wine}
  if [ "$(id -u)" = 0 ] && [ -n "$user" ]; then
    runuser -u "$user" -- env WINEPREFIX="$prefix" "$@"
  else
    WINEPREFIX="$prefix" "$@"
  fi
}

start_program() {
  # The system takes its scale from the prefix when a program starts.
  "$root/tools/wine-run" --prefix "$prefix" reg add 'HKCU\Control Panel\Desktop' /v LogPixels \
    /t REG_DWORD /d $((scale * 96 / 100)) /f >/dev/null
  "$root/tools/wine-run" --prefix "$prefix" "$app/ostavel.exe" &
  wine_pid=$!
  local _
  for _ in $(seq 120); do
    xwininfo -root -tree 2>/dev/null | grep -qF "\"$title\"" && break
    sleep 0.5
  done
  if ! xwininfo -root -tree 2>/dev/null | grep -qF "\"$title\""; then
    echo "screenshot: the window did not appear" >&2
    stop_program
    exit 1
  fi
  sleep 2  # let it paint
}

stop_program() {
  wine_as_user wineserver -k || true
  wait "$wine_pid" 2>/dev/null || true
}

press() { "$root/tools/wine-run" --prefix "$prefix" "$press_button" "$@"; }

# The place on the screen (W H X Y) of the first top-level window whose line in
# the window tree holds the given text.
place_of() {
  xwininfo -root -tree | grep -F -- "$1" | grep -v ' 1x1+' | head -n 1 |
    grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' | head -n 1 | tr 'x+' '  '
}

# capture OUT FRAME WINDOW-TEXT...: captures the windows named (the first one
# and any menus open beside it) and frames a part of the program's client
# area given as "x0 y0 x1 y1" in the client's coordinates (FRAME may be empty).
capture() {
  local file=$1 frame=$2
  shift 2
  local w h x y left top right bottom
  read -r w h x y <<<"$(place_of "$1")"
  left=$x top=$y right=$((x + w)) bottom=$((y + h))
  local wx=$x wy=$y other
  shift
  for other in "$@"; do
    read -r w h x y <<<"$(place_of "$other")"
    [ -n "$w" ] || continue
    ((x < left)) && left=$x
    ((y < top)) && top=$y
    ((x + w > right)) && right=$((x + w))
    ((y + h > bottom)) && bottom=$((y + h))
  done
  import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$file"
  if [ -n "$frame" ]; then
    # The label 文件列表 stands at (12, 2) in the client area.
    local lx ly cx cy x0 y0 x1 y1
    read -r lx ly _ _ <<<"$(press "$title" 文件列表 --rect | tr -d '\r')"
    cx=$((wx - left + lx - 12)) cy=$((wy - top + ly - 2))
    read -r x0 y0 x1 y1 <<<"$frame"
    convert "$file" -fill none -stroke '#e0301e' -strokewidth 3 \
      -draw "rectangle $((cx + x0)),$((cy + y0)) $((cx + x1)),$((cy + y1))" "$file"
  fi
  echo "screenshot: $file"
}

window="\"$title\""
menu='(has no name): ("ostavel.exe" "ostavel.exe")'

if [ -z "$guide" ]; then
  write_state files types texts
  start_program
  capture "$out" "" "$window"
  stop_program
  exit 0
fi

# 1. Tick the types: the type box, *.* and the buttons beside them.
write_state types
start_program
capture "$root/docs/guide-1-types.png" "5 206 612 280" "$window"
stop_program

# 2. Gather the files: the file list with its buttons, and the menu of 添加文件.
write_state files types
start_program
press "$title" 添加文件
sleep 1
capture "$root/docs/guide-2-files.png" "66 1 612 212" "$window" "$menu"
stop_program

# 3. Type the texts: the four text boxes.
write_state files types texts tail
start_program
capture "$root/docs/guide-3-texts.png" "6 276 612 560" "$window"
stop_program

# 4. Run: the two options and the two batch buttons.
write_state files types texts tail case
start_program
capture "$root/docs/guide-4-run.png" "135 563 502 595" "$window"

stop_program

# The tray menu after a run that changed a file, so that it offers the undo:
# the menu alone, opened as a left click on the tray icon opens it, without
# the frame of the test display's tray.
write_state types texts
mkdir -p "$app/site"
printf '<a href="http://old.example.com/">\r\n' >"$app/site/index.html"
printf '[Z:%s]\r\n%s=\r\n' "$(printf '%s' "$app/site/index.html" | tr / '\\')" \
  "$(printf '\xd7\xb4\xcc\xac')" >"$app/set.ini"
if [ "$(id -u)" = 0 ]; then chown -R "$wine_user" "$app"; fi
start_program
press "$title" " 开始替换"
press "$title" --shown
sleep 1
press "$title" --open-menu
sleep 0.3
capture "$root/docs/guide-tray.png" "" "$menu"
stop_program

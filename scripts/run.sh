#!/usr/bin/env bash
# Sets up, builds and starts the program under Wine. Its lists, options and
# texts are kept beside it in build/cross/app.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/setup.sh"
cd "$root"

cmake --preset cross >/dev/null
cmake --build --preset cross --target ostavel
app=$cross/app
mkdir -p "$app"
cp "$cross/src/ui/ostavel.exe" "$app/"
if [ "$(id -u)" = 0 ]; then
  chown -R "$wine_user" "$app"
  grant_wine_user_access
fi
ensure_display
echo "starting on display $DISPLAY"
"$root/tools/wine-run" --prefix "$cross/wineprefix" "$app/ostavel.exe"

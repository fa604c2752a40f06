# Shared by the scripts: where things are, and a display for Wine's windows.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cross=$root/build/cross
host=$root/build/host
wine_user=ostavel-wine

# The unprivileged Wine user must reach the build tree; grant passage (not
# reading) through the folders above it where it is missing.
grant_wine_user_access() {
  [ "$(id -u)" = 0 ] || return 0
  local d=$root
  while [ "$d" != / ]; do
    runuser -u "$wine_user" -- test -x "$d" 2>/dev/null || chmod o+x "$d"
    d=$(dirname "$d")
  done
}

# Starts a private X server unless one is given; it stops with the script.
# The screen is one that users at 200 % have, so that the window fits on it
# at every display scale the tests try.
ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 2560x1600x24 -nolisten tcp -ac >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=":$n"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "could not start Xvfb on $DISPLAY" >&2
  return 1
}

#!/usr/bin/env bash
# Installs what building, testing and running the program need on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev googletest
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64
  xvfb x11-apps imagemagick util-linux passwd
)

sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Wine as root writes read-only files; tests and the program run as this
# unprivileged user instead (see tools/wine-run).
if [ "$(id -u)" = 0 ] && ! id -u ostavel-wine >/dev/null 2>&1; then
  useradd --system --create-home --shell /usr/sbin/nologin ostavel-wine
fi

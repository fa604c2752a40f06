#!/usr/bin/env bash
# Installs what building, testing and running the program need on Debian 12.
# Safe to run again: it installs only what is missing. Further packages that
# one script alone needs may be named as arguments.
#
#   scripts/setup.sh [package...]
set -euo pipefail

# python3 writes the release zip; unzip unpacks it to test it.
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev googletest
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64
  xvfb x11-utils imagemagick util-linux passwd locales
  python3 unzip
  "$@"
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

# Wine takes the encoding of host file names from the locale: without
# zh_CN.UTF-8 it cannot create a file whose name is not ASCII.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  "${sudo[@]}" sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo[@]}" locale-gen
fi

# Wine as root writes read-only files; tests and the program run as this
# unprivileged user instead (see tools/wine-run).
if [ "$(id -u)" = 0 ] && ! id -u ostavel-wine >/dev/null 2>&1; then
  useradd --system --create-home --shell /usr/sbin/nologin ostavel-wine
fi

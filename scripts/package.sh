#!/usr/bin/env bash
# Builds the release program and writes dist/ostavel-<version>-win64.zip: the
# program, the user guide (as a text file that Notepad opens right), the
# licence and SHA256SUMS. The same sources give the same zip, byte for byte:
# every entry carries the date of the last commit (or SOURCE_DATE_EPOCH), the
# entries come in a fixed order, and no entry carries extra fields.
#
#   scripts/package.sh [output-folder]
set -euo pipefail
source "$(dirname "$0")/common.sh"
# The zip's path is the one line on standard output; the rest goes to errors.
"$root/scripts/setup.sh" >&2
cd "$root"

cmake --preset cross >/dev/null
cmake --build --preset cross --target ostavel >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cross/CMakeCache.txt")
[ -n "$version" ] || { echo "package: no project version in $cross/CMakeCache.txt" >&2; exit 1; }
out=${1:-$root/dist}
mkdir -p "$out"
zip=$(cd "$out" && pwd)/ostavel-$version-win64.zip

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# strip stamps the PE header with the time of day unless told a date; 0 is
# what the linker wrote.
SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-strip -o "$stage/ostavel.exe" "$cross/src/ui/ostavel.exe"
# Notepad takes a text without a byte order mark for the ANSI code page; the
# mark makes it read UTF-8. The screenshots and the Markdown emphasis stay in
# the Markdown guide.
{
  printf '\xef\xbb\xbf'
  sed '/^!\[/{N;d}; s/\*\*//g; s/`//g; s/$/\r/' "docs/使用说明.md"
} >"$stage/使用说明.txt"
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
files=(ostavel.exe 使用说明.txt LICENSE.txt)
(cd "$stage" && sha256sum "${files[@]}") >"$stage/SHA256SUMS"
files+=(SHA256SUMS)

epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}
python3 - "$zip" "$epoch" "$stage" "${files[@]}" <<'PY'
import os, sys, time, zipfile
zip_path, epoch, stage, names = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
# Zip dates are local times without a zone, from 1980 on: take UTC.
stamp = time.gmtime(max(epoch, 315532800))[:6]
tmp = zip_path + ".tmp"
with zipfile.ZipFile(tmp, "w") as archive:
    for name in names:
        entry = zipfile.ZipInfo(name, date_time=stamp)
        # Made on Windows NTFS: no Unix modes, and unzip takes the name as the
        # UTF-8 flag says (for an MS-DOS entry it reads the name as code
        # page 437 whatever the flag).
        entry.create_system = 11
        entry.external_attr = 0x20      # the archive attribute alone
        entry.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(stage, name), "rb") as source:
            archive.writestr(entry, source.read(), compresslevel=9)
os.replace(tmp, zip_path)
PY
echo "$zip"

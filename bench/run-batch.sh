#!/usr/bin/env bash
# Benchmarks of the batch jobs: the Wine build against native tools on the
# same generated data, printed side by side. Run by hand after a cross build:
#
#   bench/run-batch.sh            256 MiB file (swapped in, and in place as a
#                                 hard-linked file), head+tail, 256 MiB of
#                                 UTF-8 against the same text in GBK (swapped
#                                 in and in place, three rounds), 20,000-file
#                                 trees (a match in most files; in one in ten)
#                                 against native tools and the floor of this
#                                 environment
#   bench/run-batch.sh --big      also 5 GiB files (GBK-like and UTF-8)
#                                 checked against sed by sha256 (needs about
#                                 30 GB free where BENCH_DIR lies)
#   bench/run-batch.sh --in-place only the changes in place (256 MiB: a
#                                 replace of the same length, one that
#                                 lengthens, a tail alone, each against the
#                                 flushed copy) and the trees, with the
#                                 flushes each changed file costs
#   bench/run-batch.sh --undo     only the cost of keeping undo data: a run
#                                 over one file of 256 MiB (a replace that
#                                 lengthens, swapped in and in place; one of
#                                 the same length in place) and of 64 MiB in
#                                 place (the most of one file kept), with and
#                                 without it, seven rounds in turn; runs over
#                                 a tree with and without it, in turn (the
#                                 default run does all this too)
#
# Every change the program makes reaches the disk before it counts, so the
# baselines that stand for it flush too: CopyFileA then FlushFileBuffers for
# one file, and a floor that flushes each new file and writes its rename
# through for the trees.
#
# BENCH_DIR picks the parent folder of the scratch data (default /var/tmp).
# OLD_BENCH, the batch_bench.exe of an earlier build, adds that build's runs
# over the trees, for the cost of what changed since.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

big=0 only_in_place=0 only_undo=0
[ "${1:-}" = --big ] && big=1
[ "${1:-}" = --in-place ] && only_in_place=1
[ "${1:-}" = --undo ] && only_undo=1

bench=$cross/bench/batch_bench.exe
[ -x "$bench" ] || { echo "build first: cmake --build --preset cross" >&2; exit 1; }
command -v sd >/dev/null || apt-get install -y sd >/dev/null
grant_wine_user_access

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/ostavel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
c++ -O2 -std=c++20 -o "$work/gen" "$root/bench/gen_text.cpp"

winpath() { echo "Z:${1//\//\\}"; }
wine_bench() {  # mode unix-path [more arguments as they are] -> "key value" lines
  if [ "$(id -u)" = 0 ]; then chown -R "$wine_user" "$work"; fi
  "$root/tools/wine-run" --prefix "$cross/wineprefix" "$bench" "$1" "$(winpath "$2")" "${@:3}" | tr -d '\r'
}
floor_bench() {  # unix-path [flush] -> "key value" lines
  if [ "$(id -u)" = 0 ]; then chown -R "$wine_user" "$work"; fi
  "$root/tools/wine-run" --prefix "$cross/wineprefix" "$cross/bench/floor_bench.exe" "$(winpath "$1")" "${@:2}" | tr -d '\r'
}
old_bench() {  # as wine_bench, with the earlier build's batch_bench
  if [ "$(id -u)" = 0 ]; then chown -R "$wine_user" "$work"; fi
  "$root/tools/wine-run" --prefix "$cross/wineprefix" "$OLD_BENCH" "$1" "$(winpath "$2")" "${@:3}" | tr -d '\r'
}
value() { awk -v k="$1" '$1 == k { print $2 }'; }
# Wall seconds and peak RSS (MiB) of a native command.
native() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
  awk '{ printf "%s %.1f\n", $1, $2 / 1024 }' "$work/time"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

single_file_rounds() {
echo "== one file of 256 MiB, foobar -> bazqux"
"$work/gen" file "$work/big.txt" $((256 << 20)) 1
cp "$work/big.txt" "$work/sd.txt"
cp "$work/big.txt" "$work/linked.txt"
cp "$work/big.txt" "$work/sed.txt"
cp "$work/big.txt" "$work/durable.txt"
expected=$(LC_ALL=C sed 's/foobar/bazqux/g' "$work/big.txt" | sha256sum | cut -c1-64)
read -r sd_s sd_mib < <(native sd -s foobar bazqux "$work/sd.txt")
read -r sed_s sed_mib < <(LC_ALL=C native sed -i s/foobar/bazqux/g "$work/sed.txt")
out=$(wine_bench replace "$work/big.txt")
copy_s=$(value copyfile_s <<<"$out")
copy_over_s=$(value copyfile_over_s <<<"$out")
copy_flushed_s=$(value copyfile_flushed_s <<<"$out")
ours_s=$(value replace_s <<<"$out")
ours_mib=$(value peak_working_set_mib <<<"$out")
ours_pf=$(value peak_pagefile_mib <<<"$out")
ours_sha=$(sha256sum "$work/big.txt" | cut -c1-64)
printf '%-28s %8s s  peak %7s MiB\n' "ours (Wine) ReplaceInFile" "$ours_s" "$ours_mib (pagefile $ours_pf)"
printf '%-28s %8s s\n' "CopyFileA (Wine), new file" "$copy_s"
printf '%-28s %8s s\n' "CopyFileA (Wine), over copy" "$copy_over_s"
printf '%-28s %8s s\n' "CopyFileA + flush (Wine)" "$copy_flushed_s"
printf '%-28s %8s s  peak %7s MiB\n' "sd -s (native)" "$sd_s" "$sd_mib"
printf '%-28s %8s s  peak %7s MiB\n' "sed -i (native)" "$sed_s" "$sed_mib"
echo "ratios: ours/CopyFileA $(ratio "$ours_s" "$copy_s") (over a copy: $(ratio "$ours_s" "$copy_over_s"), flushed: $(ratio "$ours_s" "$copy_flushed_s")), ours/sd $(ratio "$ours_s" "$sd_s"), ours/sed $(ratio "$ours_s" "$sed_s")"
[ "$ours_sha" = "$expected" ] && echo "result equals sed's: yes" || echo "result equals sed's: NO"
[ "$(sha256sum "$work/sd.txt" | cut -c1-64)" = "$expected" ] || echo "(sd differs from sed)"

echo "== 256 MiB swapped in with its flush against CopyFileA + flush, seven rounds in turn"
for method in swap replacefile; do
  out=$(wine_bench durable "$work/durable.txt" "$method")
  r_min=$(value replace_min <<<"$out") r_med=$(value replace_median <<<"$out")
  c_min=$(value flushed_copy_min <<<"$out") c_med=$(value flushed_copy_median <<<"$out")
  echo "$method: replace min $r_min median $r_med s; flushed copy min $c_min median $c_med s;" \
       "ratio of minima $(ratio "$r_min" "$c_min"), of medians $(ratio "$r_med" "$c_med"); peak $(value peak_working_set_mib <<<"$out") MiB"
done
rm -f "$work/durable.txt.run"

echo "== the same 256 MiB in place: a file with a second hard link"
ln "$work/linked.txt" "$work/linked-too.txt"
sync
out=$(wine_bench replace-only "$work/linked.txt")
inplace_s=$(value replace_s <<<"$out")
printf '%-28s %8s s  peak %7s MiB\n' "ours (Wine) in place" "$inplace_s" "$(value peak_working_set_mib <<<"$out")"
echo "ratio to CopyFileA: $(ratio "$inplace_s" "$copy_s") (over a copy: $(ratio "$inplace_s" "$copy_over_s"))"
[ "$(sha256sum "$work/linked-too.txt" | cut -c1-64)" = "$expected" ] && echo "other name shows sed's result: yes" || echo "other name shows sed's result: NO"
rm -f "$work/linked.txt" "$work/linked-too.txt"

echo "== head+tail on 256 MiB"
out=$(wine_bench headtail "$work/sd.txt")
printf '%-28s %8s s  peak %7s MiB\n' "ours (Wine) AddHeadAndTail" "$(value headtail_s <<<"$out")" "$(value peak_working_set_mib <<<"$out")"
echo "ratio to CopyFileA: $(ratio "$(value headtail_s <<<"$out")" "$copy_s")"
rm -f "$work"/*.txt

echo "== 256 MiB of UTF-8 (Chinese with ASCII, no mark) against the same text in GBK, foobar -> bazqux"
"$work/gen" utf8 "$work/u8.txt" $((256 << 20)) 1
iconv -f UTF-8 -t GBK "$work/u8.txt" > "$work/gbk.txt"
echo "sizes: UTF-8 $(stat -c %s "$work/u8.txt") bytes, GBK $(stat -c %s "$work/gbk.txt") bytes"
u8_expected=$(LC_ALL=C sed 's/foobar/bazqux/g' "$work/u8.txt" | sha256sum | cut -c1-64)
cp "$work/u8.txt" "$work/sd8.txt"
read -r sd8_s sd8_mib < <(native sd -s foobar bazqux "$work/sd8.txt")
printf '%-28s %8s s  peak %7s MiB\n' "sd -s (native), UTF-8" "$sd8_s" "$sd8_mib"
# Both in one process, taking turns over seven rounds, each on a fresh copy
# flushed to disk first: the minimum and the median of each are compared.
for method in swap inplace; do
  out=$(wine_bench pair "$work/u8.txt" "$(winpath "$work/gbk.txt")" "$method")
  echo "$method: UTF-8 runs$(awk '$1 == "first_s" { $1 = ""; print }' <<<"$out")"
  echo "$method: GBK runs $(awk '$1 == "second_s" { $1 = ""; print }' <<<"$out")"
  u8_min=$(value first_min <<<"$out") u8_med=$(value first_median <<<"$out")
  gbk_min=$(value second_min <<<"$out") gbk_med=$(value second_median <<<"$out")
  echo "$method: UTF-8 min $u8_min median $u8_med s; GBK min $gbk_min median $gbk_med s;" \
       "ratio of minima $(ratio "$u8_min" "$gbk_min"), of medians $(ratio "$u8_med" "$gbk_med");" \
       "UTF-8 median to sd $(ratio "$u8_med" "$sd8_s"); peak $(value peak_working_set_mib <<<"$out") MiB"
  [ "$(sha256sum "$work/u8.txt.run" | cut -c1-64)" = "$u8_expected" ] && same=yes || same=NO
  echo "$method: UTF-8 result equals sed's: $same"
done
rm -f "$work"/*.txt
}

# One tree per contender, made alike; EVERY=1 puts a match in most files,
# EVERY=10 in one file in ten.
tree_round() {
  local every=$1
  local contenders="swap inplace undoswap undoinplace floor floorflush sd sed"
  [ "$only_undo" = 1 ] && contenders="undoswap undoinplace"
  [ -n "${OLD_BENCH:-}" ] && contenders="$contenders oldswap oldinplace"
  for t in $contenders; do
    rm -rf "${work:?}/$t"
    mkdir -p "$work/$t"
    for i in $(seq 0 199); do mkdir -p "$work/$t/d$i"; done
    "$work/gen" tree "$work/$t" 20000 200 4096 2 "$every"
  done
  # Each contender starts with the writes of the one before on disk.
  if [ "$only_undo" = 0 ]; then
    expected=$(cd "$work/sd" && find . -type f -print0 | sort -z | xargs -0 cat | LC_ALL=C sed 's/foobar/bazqux/g' | sha256sum | cut -c1-64)
    sync
    read -r sd_s _ < <(native sh -c "find '$work/sd' -type f | xargs sd -s foobar bazqux")
    sync
    read -r sed_s _ < <(LC_ALL=C native sh -c "find '$work/sed' -type f | xargs sed -i s/foobar/bazqux/g")
    sync
    floor_s=$(value floor_s <<<"$(floor_bench "$work/floor")")
    sync
    floorflush_s=$(value floor_s <<<"$(floor_bench "$work/floorflush" flush)")
  fi
  for m in swap inplace; do
    [ "$only_undo" = 0 ] || break
    sync
    out=$(wine_bench tree "$work/$m" "$m")
    s=$(value tree_s <<<"$out")
    printf '%-28s %8s s  (%s files)  peak %s MiB\n' "ours (Wine) $m" "$s" "$(value tree_files <<<"$out")" "$(value peak_working_set_mib <<<"$out")"
    echo "  ratios: to sd $(ratio "$s" "$sd_s"), to the flushing floor $(ratio "$s" "$floorflush_s"), to the floor without flushes $(ratio "$s" "$floor_s"), to sed $(ratio "$s" "$sed_s")"
    got=$(cd "$work/$m" && find . -type f -not -name '*.journal' -print0 | sort -z | xargs -0 cat | sha256sum | cut -c1-64)
    [ "$got" = "$expected" ] && echo "  result equals sed's: yes" || echo "  result equals sed's: NO"
    if [ -n "${OLD_BENCH:-}" ]; then
      sync
      old=$(value tree_s <<<"$(old_bench tree "$work/old$m" "$m")")
      printf '%-28s %8s s\n' "  the earlier build, $m" "$old"
      echo "  cost of what changed since: $(ratio "$s" "$old") x"
    fi
  done
  if [ "$only_undo" = 0 ]; then
    printf '%-28s %8s s\n' "floor: attributes, read, new file or time" "$floor_s"
    printf '%-28s %8s s\n' "floor, flushed, written through" "$floorflush_s"
    printf '%-28s %8s s\n' "find | xargs sd -s" "$sd_s"
    printf '%-28s %8s s\n' "find | xargs sed -i" "$sed_s"
  fi
  # The cost of keeping undo data: runs over the same tree with it and
  # without it in turn, forth and back, five of each.
  local p_min p_med u_min u_med was
  for m in swap inplace; do
    was=$(cd "$work/undo$m" && find . -type f -print0 | sort -z | xargs -0 cat | sha256sum | cut -c1-64)
    sync
    out=$(wine_bench treeundo "$work/undo$m" "$m")
    p_min=$(value plain_min <<<"$out") p_med=$(value plain_median <<<"$out")
    u_min=$(value undo_min <<<"$out") u_med=$(value undo_median <<<"$out")
    echo "undo data, $m: without it min $p_min median $p_med s; with it min $u_min median $u_med s" \
         "(kept for $(value undo_kept <<<"$out") files); cost: ratio of minima $(ratio "$u_min" "$p_min")," \
         "of medians $(ratio "$u_med" "$p_med"); peak $(value peak_working_set_mib <<<"$out") MiB"
    [ "$(cd "$work/undo$m" && find . -type f -print0 | sort -z | xargs -0 cat | sha256sum | cut -c1-64)" = "$was" ] &&
      echo "  the tree is as it was after ten runs forth and back: yes" || echo "  the tree is as it was after ten runs forth and back: NO"
  done
  for t in $contenders; do rm -rf "${work:?}/$t"; done
}

# A replace of the same length, one that lengthens the text, and a tail
# alone, each in place on a fresh copy of 256 MiB (flushed first), taking
# turns with CopyFileA + flush over seven rounds; the results checked.
in_place_rounds() {
  echo "== 256 MiB in place against CopyFileA + flush, seven rounds in turn"
  "$work/gen" file "$work/inplace.txt" $((256 << 20)) 1
  local mode expected out r_min r_med c_min c_med
  for mode in durable longer tail; do
    case $mode in
      durable) expected=$(LC_ALL=C sed 's/foobar/bazqux/g' "$work/inplace.txt" | sha256sum | cut -c1-64) ;;
      longer) expected=$(LC_ALL=C sed 's/foobar/bazqux!!/g' "$work/inplace.txt" | sha256sum | cut -c1-64) ;;
      tail) expected=$({ cat "$work/inplace.txt"; printf '\r\nTAIL'; } | sha256sum | cut -c1-64) ;;
    esac
    out=$(wine_bench "$mode" "$work/inplace.txt" inplace)
    r_min=$(value replace_min <<<"$out") r_med=$(value replace_median <<<"$out")
    c_min=$(value flushed_copy_min <<<"$out") c_med=$(value flushed_copy_median <<<"$out")
    echo "$mode in place: min $r_min median $r_med s; flushed copy min $c_min median $c_med s;" \
         "ratio of minima $(ratio "$r_min" "$c_min"), of medians $(ratio "$r_med" "$c_med"); peak $(value peak_working_set_mib <<<"$out") MiB"
    [ "$(sha256sum "$work/inplace.txt.run" | cut -c1-64)" = "$expected" ] && same=yes || same=NO
    echo "$mode in place: result as expected: $same"
  done
  rm -rf "$work"/inplace.txt*
}

# How many flushes a run costs per file: a tree of 2,000 files made as the
# tree rounds make theirs, each way of changing.
flush_counts() {  # every
  local m out
  for m in inplace swap; do
    rm -rf "${work:?}/count"
    mkdir -p "$work/count"
    for i in $(seq 0 19); do mkdir -p "$work/count/d$i"; done
    "$work/gen" tree "$work/count" 2000 20 4096 2 "$1"
    out=$(wine_bench flushes "$work/count" "$m")
    echo "flushes per file, $m: of the files $(ratio "$(value flushes_of_files <<<"$out")" "$(value flushes_files <<<"$out")")," \
         "of the journal $(ratio "$(value flushes_of_journal <<<"$out")" "$(value flushes_files <<<"$out")")" \
         "($(value flushes_of_files <<<"$out") and $(value flushes_of_journal <<<"$out") over $(value flushes_files <<<"$out") files)"
  done
  rm -rf "${work:?}/count" "$work/count.journal"
}

# One file replaced as the program's run replaces it, with and without undo
# data, taking turns over seven rounds on fresh copies flushed first. The
# journal lies in a folder of its own beside the file, the undo data in it.
undo_rounds() {
  echo "== the cost of keeping undo data: one file, seven rounds in turn"
  "$work/gen" file "$work/undo256.txt" $((256 << 20)) 1
  "$work/gen" file "$work/undo64.txt" $((64 << 20)) 1
  local file method out p_min p_med u_min u_med
  local length
  for run in "undo256.txt swap longer" "undo256.txt inplace longer" "undo64.txt inplace longer" \
             "undo256.txt inplace same"; do
    read -r file method length <<<"$run"
    if [ "$length" = same ]; then
      out=$(wine_bench undo "$work/$file" "$method" same)
    else
      out=$(wine_bench undo "$work/$file" "$method")
    fi
    p_min=$(value plain_min <<<"$out") p_med=$(value plain_median <<<"$out")
    u_min=$(value undo_min <<<"$out") u_med=$(value undo_median <<<"$out")
    echo "$file $method, $([ "$length" = same ] && echo "foobar -> bazqux" || echo "foobar -> bazqux!!"): without undo data min $p_min median $p_med s; with it min $u_min median $u_med s" \
         "(kept: $(value undo_kept <<<"$out" | sort -u | tr '\n' ' ')file);" \
         "cost: ratio of minima $(ratio "$u_min" "$p_min"), of medians $(ratio "$u_med" "$p_med"); peak $(value peak_working_set_mib <<<"$out") MiB"
  done
  rm -rf "$work"/undo*.txt*
}

if [ "$only_undo" = 1 ]; then
  undo_rounds
  echo "== 20,000 files of 4 KiB in 200 folders, a match in most"
  tree_round 1
  exit 0
fi
[ "$only_in_place" = 1 ] || single_file_rounds
in_place_rounds
[ "$only_in_place" = 1 ] || undo_rounds
echo "== 20,000 files of 4 KiB in 200 folders, a match in most"
tree_round 1
flush_counts 1
echo "== 20,000 files of 4 KiB in 200 folders, a match in one in ten"
tree_round 10
flush_counts 10

# One file of 5 GiB of the generator's kind (file: GBK-like, utf8), replaced
# by us and by sed and compared by sha256.
huge_round() {  # kind seed
  echo "== one file of 5 GiB ($1), foobar -> bazqux, checked against sed"
  df -h "$work" | tail -1
  "$work/gen" "$1" "$work/huge.txt" $((5 << 30)) "$2"
  cp "$work/huge.txt" "$work/huge-sed.txt"
  read -r sed_s sed_mib < <(LC_ALL=C native sed -i s/foobar/bazqux/g "$work/huge-sed.txt")
  out=$(wine_bench replace-only "$work/huge.txt")
  printf '%-28s %8s s  peak %s MiB (pagefile %s)\n' "ours (Wine) ReplaceInFile" "$(value replace_s <<<"$out")" "$(value peak_working_set_mib <<<"$out")" "$(value peak_pagefile_mib <<<"$out")"
  printf '%-28s %8s s  peak %s MiB\n' "sed -i (native)" "$sed_s" "$sed_mib"
  a=$(sha256sum "$work/huge.txt" | cut -c1-64)
  b=$(sha256sum "$work/huge-sed.txt" | cut -c1-64)
  echo "sha256 ours $a"
  echo "sha256 sed  $b"
  echo "size $(stat -c %s "$work/huge.txt") bytes"
  [ "$a" = "$b" ] && echo "5 GiB ($1) result equals sed's: yes" || echo "5 GiB ($1) result equals sed's: NO"
  rm -f "$work/huge.txt" "$work/huge-sed.txt"
}

if [ "$big" = 1 ]; then
  huge_round file 3
  huge_round utf8 4
fi

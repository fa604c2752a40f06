// Times folder scans of a prepared tree, every file accepted, into a sink
// that only counts.
//
//   collect_bench FOLDER [runs]
//
// A tree of N folders (10 at the top, the rest below them) with 50 empty
// .txt files each, made natively, and its scan under Wine:
//
//   d=/tmp/collect_bench_tree; n=1000; rm -rf $d; mkdir -p $d
//   for t in $(seq -w 0 9); do mkdir $d/top$t; touch $d/top$t/file{00..49}.txt
//     for s in $(seq -w 0 $((n / 10 - 2))); do mkdir $d/top$t/sub$s
//       touch $d/top$t/sub$s/file{00..49}.txt; done; done; chmod -R a+rX $d
//   tools/wine-run --prefix $PWD/build/cross/wineprefix
//       build/cross/bench/collect_bench.exe 'Z:\tmp\collect_bench_tree' 5   (one line)
//   time (find $d -type f | wc -l)     # the native listing, for comparison
//
// Each run scans twice: once with "*.*" ticked (no type test), once with the
// type filter <*.txt> (every file of the tree is a .txt, so all pass too).
// A third walk takes the same entries without the directory test or the
// filter, to show what the enumeration alone costs.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch/collect.h"
#include "batch/collect_enum.h"
#include "bench_paths.h"

namespace {

class BenchControls : public batch::CollectionControls {
 public:
  int TypeCount() const override { return 1; }
  text::WideText TypeText(int) const override { return u"*.txt"; }
  bool TypeTicked(int) const override { return true; }
  bool AllTypesTicked() const override { return allTypes; }
  bool SubfoldersTicked() const override { return true; }
  void PumpMessages() override {
    // What the window does at the start of each folder, with an empty queue.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  bool allTypes = true;
};

class CountingSink : public batch::FileSink {
 public:
  void AddFile(std::u16string_view escapedPath) override {
    ++files;
    bytes += escapedPath.size();
  }
  long files = 0;
  long long bytes = 0;
};

double ScanOnce(const text::WideText& folder, bool allTypes, long& files) {
  BenchControls controls;
  controls.allTypes = allTypes;
  CountingSink sink;
  batch::Collector collector(controls, sink);
  const auto start = std::chrono::steady_clock::now();
  collector.BuildTypeFilter();
  collector.ScanFolder(folder, u"*.*");
  const auto stop = std::chrono::steady_clock::now();
  files = sink.files;
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

long WalkOnly(const text::WideText& folder) {
  long files = 0;
  batch::FolderEnumeration enumeration;
  for (text::WideText name = batch::NextFolderEntry(folder + u"\\*.*", 0, true, enumeration);
       !name.empty(); name = batch::NextFolderEntry({}, 0, true, enumeration)) {
    ++files;
  }
  for (text::WideText name = batch::NextFolderEntry(folder + u"\\*.*", 16, false, enumeration);
       !name.empty(); name = batch::NextFolderEntry({}, 16, false, enumeration)) {
    if (name[0] != u'.') files += WalkOnly(folder + u"\\" + name);
  }
  return files;
}

double WalkOnce(const text::WideText& folder, long& files) {
  const auto start = std::chrono::steady_clock::now();
  files = WalkOnly(folder);
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: collect_bench FOLDER [runs]\n");
    return 2;
  }
  const text::WideText folder = bench::Path(argv[1]);
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  batch::PathIsDirectory(folder);  // bind shlwapi outside the timing
  for (int run = 1; run <= runs; ++run) {
    long filesAll = 0;
    long filesFiltered = 0;
    const double msAll = ScanOnce(folder, true, filesAll);
    const double msFiltered = ScanOnce(folder, false, filesFiltered);
    long filesWalked = 0;
    const double msWalk = WalkOnce(folder, filesWalked);
    std::printf(
        "run %d: *.* %ld files %.1f ms (%.2f us/file) | <*.txt> %ld files %.1f ms"
        " | enumeration only %ld files %.1f ms\n",
        run, filesAll, msAll, filesAll ? msAll * 1000.0 / filesAll : 0.0, filesFiltered,
        msFiltered, filesWalked, msWalk);
  }
  return 0;
}

// Start-up of the window over a large saved state: 50,000 listed files and
// 200 types. Measures creation (the creation handler with its reloads) up to
// the shown, painted window, then one reload of the file list. Run by hand
// under Wine, with a display (scripts/common.sh: ensure_display):
//
//   tools/wine-run --prefix build/cross/wineprefix build/cross/bench/ui_start_bench.exe [files] [types]
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/program/program.h"
#include "win/code_page.h"
#include "ui/view/platform.h"
#include "win/handles.h"

namespace {

void Generate(const std::filesystem::path& folder, int files, int types) {
  std::ofstream set(folder / "set.ini", std::ios::binary);
  for (int i = 0; i < files; ++i)
    set << "[C:\\data\\folder" << i / 100 << "\\file" << i << ".txt]\r\n\xd7\xb4\xcc\xac=\r\n";
  std::ofstream type(folder / "type.ini", std::ios::binary);
  for (int i = 0; i < types; ++i) type << "[*.t" << i << "]\r\nok=" << (i % 2 ? "y" : "n") << "\r\n";
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 50000;
  const int types = argc > 2 ? std::atoi(argv[2]) : 200;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const auto folder = std::filesystem::path(temp) / "ostavel-start-bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  Generate(folder, files, types);

  win::OleSession ole;
  ui::SystemPlatform platform;
  for (int run = 0; run < 3; ++run) {
    LARGE_INTEGER start, created, shown;
    QueryPerformanceCounter(&start);
    ui::Program program(win::Units(folder.wstring()), platform);
    ui::MainWindow& window = program.window();
    if (!window.Create()) return 1;
    QueryPerformanceCounter(&created);
    window.Show();
    QueryPerformanceCounter(&shown);
    // A drop of nothing: the reload that follows every addition or removal.
    LARGE_INTEGER reloadStart, reloaded;
    QueryPerformanceCounter(&reloadStart);
    window.commands().files.FilesDropped(u"");
    QueryPerformanceCounter(&reloaded);
    std::printf(
        "run %d: %d files, %d types: created %.3f s, shown %.3f s, reload %.3f s (rows %d, types %d)\n",
        run + 1, files, types, Seconds(start, created), Seconds(start, shown),
        Seconds(reloadStart, reloaded), window.model().RowCount(), window.model().ItemCount());
  }
  std::filesystem::remove_all(folder);
  return 0;
}

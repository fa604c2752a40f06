// "添加文件夹" over a large tree, the whole command as the user starts it:
// the scan with the type filter, the additions to set.ini and the reload of
// the file list in the real window. Run by hand under Wine on a tree made
// natively (see collect_bench.cpp for a command that makes one):
//
//   tools/wine-run --prefix $PWD/build/cross/wineprefix
//       build/cross/bench/ui_scan_bench.exe 'Z:\tmp\collect_bench_tree'   (one line)
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/program/program.h"
#include "win/code_page.h"
#include "bench_paths.h"
#include "ui/view/platform.h"
#include "win/handles.h"

namespace {

// The desktop with the add menu answered by "添加文件夹" and the folder
// browser by the tree.
class ScriptedPlatform final : public ui::Platform {
 public:
  explicit ScriptedPlatform(text::WideText folder) : folder_(std::move(folder)) {}
  text::WideText ChooseFolder() override { return folder_; }
  UINT PopUpMenu(HMENU, UINT, POINT, HWND) override { return ui::kMenuAddFolder; }
  std::optional<text::WideText> ChooseFile(HWND, const text::WideText&) override { return {}; }
  std::optional<text::WideText> AskText(HWND, std::wstring_view, std::wstring_view,
                                        std::u16string_view) override {
    return {};
  }
  POINT CursorPos() override { return {}; }
  void StartProcess(const std::wstring&, const std::wstring&) override {}
  bool NotifyIcon(DWORD message, NOTIFYICONDATAW& data) override {
    return system_.NotifyIcon(message, data);
  }
  void ShowMessage(HWND, std::wstring_view, std::wstring_view) override {}
  void EndProgram(UINT exitCode) override { system_.EndProgram(exitCode); }
  std::uint64_t Milliseconds() override { return system_.Milliseconds(); }

 private:
  text::WideText folder_;
  ui::SystemPlatform system_;
};

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_scan_bench FOLDER [runs]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const auto home = std::filesystem::path(temp) / "ostavel-scan-bench";

  win::OleSession ole;
  ScriptedPlatform platform(bench::Path(argv[1]));
  for (int run = 1; run <= runs; ++run) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    // Every file of the tree passes: "*.*" and the subfolders are ticked.
    std::ofstream(home / "all.ini", std::ios::binary) << "[alltype]\r\nok=y\r\n[alldir]\r\nok=y\r\n";
    ui::Program program(win::Units(home.wstring()), platform);
    ui::MainWindow& window = program.window();
    if (!window.Create()) return 1;
    window.Show();
    LARGE_INTEGER start, done;
    QueryPerformanceCounter(&start);
    SendMessageW(window.control(ui::kAddFilesButton), BM_CLICK, 0, 0);
    QueryPerformanceCounter(&done);
    std::printf("run %d: scan, store and reload of %d files: %.3f s\n", run, window.model().RowCount(),
                Seconds(start, done));
  }
  std::filesystem::remove_all(home);
  return 0;
}

// The program: OLE, the window with its saved state, and the message loop.
// It ends through the window's exit, which ends the process.
#include <windows.h>

#include "batch/collect.h"
#include "store/profile.h"
#include "store/stores.h"
#include "ui/program/program.h"
#include "ui/view/platform.h"
#include "ui/view/res/resource.h"
#include "win/code_page.h"
#include "win/file_change.h"
#include "win/handles.h"
#include "win/journal.h"
#include "win/long_path.h"

namespace {

// The one place that asks which platform the program runs on. Windows swaps
// a new file in with ReplaceFileW, in one step that keeps the old file's
// streams and rights. The compatibility layer that runs Windows programs on
// other systems emulates that call by removing the old file before moving the
// new one in, and any new file there takes the process's default permission
// bits, which its view of a file's rights cannot show: there no swap keeps a
// file as it was, so every change goes in place.
win::SwapMethod PlatformSwapMethod() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  const bool emulated = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  return emulated ? win::SwapMethod::kNone : win::SwapMethod::kReplaceFile;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  win::OleSession ole;
  ui::SystemPlatform platform;
  const text::WideText directory = store::RunDirectory();
  // Paths listed without a folder are found from here; where the program's
  // folder cannot be made the current one, the user learns why such a path
  // names no file.
  if (!SetCurrentDirectoryW(win::LongPath(directory).c_str())) {
    std::wstring text = ui::ResourceText(IDS_NO_CURRENT_DIRECTORY);
    const std::size_t at = text.find(L"%1");
    if (at != std::wstring::npos) text.replace(at, 2, win::Wide(directory));
    platform.ShowMessage(nullptr, ui::ResourceText(IDS_TITLE), text);
  }
  win::WriteSetup writeSetup;
  writeSetup.swap = PlatformSwapMethod();
  writeSetup.journalFolder = win::LongPath(directory + u"\\journal");
  // Whatever an earlier run left half done is put right before anything
  // reads the files again.
  win::RecoverJournal(writeSetup.journalFolder);
  store::ProfileUseWriteSetup(writeSetup);
  // Without the directory test no collection can be trusted: the one fatal
  // error, named in a box before the program ends.
  batch::OnPathTestUnbound([&platform] {
    platform.ShowMessage(nullptr, L"Error", L"shlwapi.dll: PathIsDirectoryA");
    platform.EndProgram(static_cast<UINT>(-1));
  });
  ui::Program program(directory, platform, writeSetup);
  ui::MainWindow& window = program.window();
  if (!window.Create()) return 1;
  window.Show();
  return window.RunMessageLoop();
}

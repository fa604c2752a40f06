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
#include "win/long_path.h"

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
  // Whatever an earlier run left half done is put right at the window's
  // start, before anything reads the files again.
  const win::WriteSetup writeSetup = win::ShippedWriteSetup(win::LongPath(directory + u"\\journal"));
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

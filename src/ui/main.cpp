// The program: OLE, the window with its saved state, and the message loop.
// It ends through the window's exit, which ends the process.
#include <windows.h>

#include "store/stores.h"
#include "ui/handles.h"
#include "ui/main_window.h"
#include "ui/platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ui::OleSession ole;
  const text::AnsiText directory = store::RunDirectory();
  SetCurrentDirectoryA(directory.c_str());
  ui::SystemPlatform platform;
  ui::MainWindow window(directory, platform);
  if (!window.Create()) return 1;
  window.Show();
  return window.RunMessageLoop();
}

// The program's life: its start, the close button, the tray icon and its
// menu, and the exit.
#include "ui/commands/commands.h"

namespace ui {

void LifeCommands::Start() {
  desktop_.AddTrayIcon();
  runs_.Recover();
  texts_.LoadAll();
  files_.Reload();
  types_.Reload();
  types_.LoadOptions();
  runs_.LoadUndo();
}

// The window's close button only hides it; the program lives on in the tray.
void LifeCommands::Close() { desktop_.ShowWindow(false); }

void LifeCommands::TrayClicked() { MenuChosen(desktop_.ShowMenu(Menu::kTray)); }

void LifeCommands::BalloonClicked() { runs_.BalloonClicked(); }

void LifeCommands::MenuChosen(MenuItem item) {
  switch (item) {
    case MenuItem::kAddFile: files_.AddFile(); break;
    case MenuItem::kAddFolder: files_.AddFolder(); break;
    case MenuItem::kHide: Hide(); break;
    case MenuItem::kShow: Show(); break;
    case MenuItem::kExit: Exit(); break;
    case MenuItem::kUnchanged: runs_.ShowUnchanged(); break;
    case MenuItem::kRecovered: runs_.ShowRecovered(); break;
    case MenuItem::kUndo: runs_.Undo(); break;
    case MenuItem::kTrayTitle:
    case MenuItem::kNone: break;
  }
}

void LifeCommands::Hide() {
  if (desktop_.WindowShown()) desktop_.ShowWindow(false);
}

void LifeCommands::Show() {
  if (!desktop_.WindowShown()) desktop_.ShowWindow(true);
}

void LifeCommands::Exit() {
  desktop_.RemoveTrayIcon();
  desktop_.EndProgram();
}

}  // namespace ui

// The window with everything behind it: the model, the stores and the runs,
// the desktop, the commands over them, and the view that shows the model and
// hands it the user's input.
#pragma once

#include "text/encoding.h"
#include "ui/commands/commands.h"
#include "ui/model/window_model.h"
#include "ui/program/program_stores.h"
#include "ui/view/desktop.h"
#include "ui/view/main_window.h"
#include "ui/view/platform.h"
#include "win/file_change.h"

namespace ui {

class Program {
 public:
  // `runDirectory` holds the stores; the real program passes
  // store::RunDirectory(). `writeSetup` says how the batch runs put their
  // changes in.
  Program(const text::WideText& runDirectory, Platform& platform,
          win::WriteSetup writeSetup = {});
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  MainWindow& window() { return window_; }

 private:
  WindowModel model_;
  WindowDesktop desktop_;
  ProgramStores stores_;
  BatchRuns runs_;
  Commands commands_;
  MainWindow window_;  // last: it goes first, while all it uses still lives
};

}  // namespace ui

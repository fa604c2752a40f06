// What the user can do, grouped by what it works on. Each command changes the
// model and tells the stores, the runs and the desktop through ui/commands/
// ports.h; the view turns messages into these calls. Which file does what:
//   file_list.cpp       "添加文件" and its menu, drops, "全选列表", "反选列表",
//                       "删除选中", "清空列表", the arrows, clicks on rows
//   types_options.cpp   "添加格式", "删除格式", type ticks, the three options
//   texts.cpp           the four text boxes and their "清空内容" buttons
//   runs.cpp            " 开始替换", " 开始添加", the files a run left unchanged,
//                       what became of the files of interrupted changes
//   life.cpp            start, close, the tray icon and its menu, "退出程序"
#pragma once

#include <functional>
#include <string_view>

#include "text/ansi_text.h"
#include "ui/commands/ports.h"
#include "ui/model/window_model.h"

namespace ui {

class FileListCommands {
 public:
  FileListCommands(WindowModel& model, Stores& stores, Desktop& desktop)
      : model_(model), stores_(stores), desktop_(desktop) {}
  void Reload();
  void Browse();  // the "添加" menu
  void AddFile();
  void AddFolder();
  // The dropped paths: one path alone, or each followed by CR LF.
  void FilesDropped(const text::WideText& paths);
  void TickAll();
  void InvertTicks();
  void DeleteTicked();
  void Clear();
  void MoveUp();
  void MoveDown();
  void ToggleTick(int row);
  // Row -1 is every row.
  void SetTick(int row, bool ticked);
  // A click on the list: one on a tick box has already toggled that row.
  void Clicked(bool onTickBox);
  void DoubleClicked();

 private:
  void MoveCurrentRow(int step);
  WindowModel& model_;
  Stores& stores_;
  Desktop& desktop_;
  text::WideText lastChosenFile_;  // the open-file dialog starts from it
};

class TypeOptionCommands {
 public:
  TypeOptionCommands(WindowModel& model, Stores& stores, Desktop& desktop)
      : model_(model), stores_(stores), desktop_(desktop) {}
  void Reload();
  void LoadOptions();
  void AddType();
  void DeleteTicked();
  void ToggleTick(int index);
  void OptionClicked(Option option, bool ticked);

 private:
  WindowModel& model_;
  Stores& stores_;
  Desktop& desktop_;
};

class TextCommands {
 public:
  TextCommands(WindowModel& model, Stores& stores) : model_(model), stores_(stores) {}
  // Each text goes back to its file before the next file is read.
  void LoadAll();
  // The text of a box is now `text`, by the user's edit or the program's.
  void Set(TextBox box, std::u16string_view text);
  void Clear(TextBox box) { Set(box, u""); }

 private:
  WindowModel& model_;
  Stores& stores_;
};

class RunCommands {
 public:
  RunCommands(WindowModel& model, Runs& runs, Desktop& desktop)
      : model_(model), runs_(runs), desktop_(desktop) {}
  // What interrupted changes left is put right first of all at the start.
  void Recover();
  void Replace();
  void Add();
  void ShowUnchanged();
  void ShowRecovered();
  // Offers to undo the last run, at the start.
  void LoadUndo();
  void Undo();
  // The notification from the tray icon opens the list it told of.
  void BalloonClicked();

 private:
  void Run(RunKind kind, const std::function<RunResult(const ProgressSink&)>& run);
  void Ended(RunResult result);
  void Recovered(std::vector<RecoveredFile> files);
  WindowModel& model_;
  Runs& runs_;
  Desktop& desktop_;
};

// Shows a run's progress in the tray icon's tip at most every
// `kProgressPace` milliseconds, from that long after the run began (a short
// run shows none), and gives the tip back when the run ends.
class ProgressShown {
 public:
  static constexpr std::uint64_t kProgressPace = 250;
  ProgressShown(Desktop& desktop, RunKind kind);
  ~ProgressShown();
  ProgressShown(const ProgressShown&) = delete;
  ProgressShown& operator=(const ProgressShown&) = delete;
  ProgressSink sink() {
    return [this](const RunProgress& progress) { Told(progress); };
  }

 private:
  void Told(const RunProgress& progress);
  Desktop& desktop_;
  RunKind kind_;
  std::uint64_t last_;
  bool shown_ = false;
};

class LifeCommands {
 public:
  LifeCommands(FileListCommands& files, TypeOptionCommands& types, TextCommands& texts,
               RunCommands& runs, Desktop& desktop)
      : files_(files), types_(types), texts_(texts), runs_(runs), desktop_(desktop) {}
  void Start();
  void Close();
  void TrayClicked();
  void BalloonClicked();
  void MenuChosen(MenuItem item);
  void Hide();
  void Show();
  void Exit();

 private:
  FileListCommands& files_;
  TypeOptionCommands& types_;
  TextCommands& texts_;
  RunCommands& runs_;
  Desktop& desktop_;
};

// Every command of the window, over one model.
struct Commands {
  Commands(WindowModel& model, Stores& stores, Runs& runs, Desktop& desktop)
      : files(model, stores, desktop),
        types(model, stores, desktop),
        texts(model, stores),
        runs(model, runs, desktop),
        life(files, types, texts, this->runs, desktop) {}
  FileListCommands files;
  TypeOptionCommands types;
  TextCommands texts;
  RunCommands runs;
  LifeCommands life;
};

}  // namespace ui

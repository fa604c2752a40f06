// What the commands ask of the world beyond the model, in the program's own
// terms: the stores beside the program (with the file collection that feeds
// them), the two batch runs, and the desktop. The program's stores and runs
// are in ui/program/program_stores.h, its desktop in ui/view/desktop.h; the
// command tests use fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "text/encoding.h"
#include "ui/model/window_model.h"

namespace ui {

// Paths and types are characters, as the file system and the user give them.
class Stores {
 public:
  virtual ~Stores() = default;
  // set.ini, and the files a collection gathers for it.
  virtual void ReloadFiles(WindowModel& model) = 0;
  virtual void AddFile(const text::WideText& path) = 0;
  virtual void DeleteFiles(const std::vector<text::WideText>& paths) = 0;
  virtual void ClearFiles(WindowModel& model) = 0;
  // Takes the type filter from the model's ticked types and "*.*" as they are
  // now; AcceptsFile and AddFolder use it until the next call.
  virtual void TakeTypeFilter() = 0;
  virtual bool AcceptsFile(const text::WideText& path) = 0;
  // Adds the accepted files of a folder (and, with the subfolder option, of
  // its subfolders).
  virtual void AddFolder(const text::WideText& folder) = 0;
  virtual bool IsFolder(const text::WideText& path) = 0;
  // type.ini
  virtual void ReloadTypes(WindowModel& model) = 0;
  virtual void AddType(const text::WideText& type) = 0;
  virtual void DeleteTypes(const std::vector<text::WideText>& types) = 0;
  virtual void SaveTypeTick(const text::WideText& type, bool ticked) = 0;
  // all.ini and the remembered texts.
  virtual void LoadOptions(WindowModel& model) = 0;
  virtual void SaveOption(Option option, bool ticked) = 0;
  virtual text::WideText LoadText(TextBox box) = 0;
  virtual void SaveText(TextBox box, std::u16string_view text) = 0;
};

// What a run did: the files it left unchanged, and the files of interrupted
// changes that it put right or kept aside at its start and its end.
struct RunResult {
  std::vector<UnchangedFile> unchanged;
  std::vector<RecoveredFile> recovered;
  // Where the run changed a file: what it left to undo.
  std::optional<UndoOffer> undo;
};

// What an undo did: the files it put back, and the ones it did not.
struct UndoResult {
  std::size_t restored = 0;
  std::vector<NotUndoneFile> notRestored;
};

// How far a run is: the listed rows worked through, and for a run over a
// single row the bytes of its file read, of its size.
struct RunProgress {
  std::size_t filesDone = 0, filesTotal = 0;
  std::uint64_t bytesDone = 0, bytesTotal = 0;
};
// Told on the thread that started the run, as often as the run likes.
using ProgressSink = std::function<void(const RunProgress&)>;

class Runs {
 public:
  virtual ~Runs() = default;
  // Puts right what interrupted changes left, before anything reads the
  // files; answers what became of each file concerned.
  virtual std::vector<RecoveredFile> Recover() = 0;
  // The texts as the user sees them; each file takes them in its own
  // encoding.
  virtual RunResult Replace(const std::vector<text::WideText>& paths, const text::WideText& find,
                            const text::WideText& replacement, bool exactCase,
                            const ProgressSink& progress) = 0;
  virtual RunResult Add(const std::vector<text::WideText>& paths, const text::WideText& head,
                        const text::WideText& tail, const ProgressSink& progress) = 0;
  // What the last run that changed files left to undo, as kept beside the
  // program (it outlives the program).
  virtual UndoOffer Undoable() = 0;
  // Puts back every file of the last run that is still as the run left it;
  // afterwards there is nothing to undo.
  virtual UndoResult Undo() = 0;
};

// The pop-up menus and their items.
enum class Menu { kAdd, kTray };
enum class MenuItem {
  kNone,
  kAddFile,     // "添加文件"
  kAddFolder,   // "添加文件夹"
  kTrayTitle,   // "文本替换器Ostavel版"
  kHide,        // "隐藏"
  kShow,        // "显示"
  kExit,        // "退出"
  kUnchanged,   // "查看未修改的文件", while a run has left files unchanged
  kRecovered,   // "查看上次中断的修改", while the last recovery has something to tell
  kUndo,        // "撤销上次修改", while the last run that changed files can be undone
};

enum class RunKind { kReplace, kAdd };

// The questions the program asks with the platform's own windows.
enum class Question { kAddType };  // "添加文件类型", preset "*."

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The open-file dialog with `preset` in its name box; nothing when cancelled.
  virtual std::optional<text::WideText> ChooseFile(const text::WideText& preset) = 0;
  // The folder browser; the empty text when cancelled.
  virtual text::WideText ChooseFolder() = 0;
  // The input box; nothing when cancelled.
  virtual std::optional<text::WideText> AskText(Question question) = 0;
  // Shows a menu at the pointer and answers the item chosen.
  virtual MenuItem ShowMenu(Menu menu) = 0;
  virtual void ShowInFileManager(const text::WideText& path) = 0;
  virtual bool WindowShown() = 0;
  virtual void ShowWindow(bool shown) = 0;
  virtual void AddTrayIcon() = 0;
  virtual void RemoveTrayIcon() = 0;
  // Tells once, from the tray icon, that a run left `count` files unchanged.
  virtual void TellUnchanged(std::size_t count) = 0;
  // The message that lists them with their reasons.
  virtual void ShowUnchanged(const std::vector<UnchangedFile>& files) = 0;
  // Tells once, from the tray icon, what became of `count` files that
  // interrupted changes had left; and the list of them.
  virtual void TellRecovered(std::size_t count) = 0;
  virtual void ShowRecovered(const std::vector<RecoveredFile>& files) = 0;
  // Tells once, from the tray icon, what an undo did; and the list of the
  // files it did not put back.
  virtual void TellUndone(std::size_t restored, std::size_t notRestored) = 0;
  virtual void ShowNotUndone(const std::vector<NotUndoneFile>& files) = 0;
  // Lets the desktop handle waiting input during a long command.
  virtual void KeepResponsive() = 0;
  // The tray icon's tip tells how far a run is, until EndProgress gives it
  // back its own.
  virtual void ShowProgress(RunKind kind, const RunProgress& progress) = 0;
  virtual void EndProgress() = 0;
  // A clock in milliseconds, to pace what is shown.
  virtual std::uint64_t Milliseconds() = 0;
  // Does not come back in the program.
  virtual void EndProgram() = 0;
};

}  // namespace ui

// The state of the main window, kept apart from its controls: the file rows,
// the type list, the three options, the four texts and the files the last
// run left unchanged. The stores fill it through their view interfaces, the
// commands change it, and the view draws it as an observer. No window handle
// and no platform header here: the commands and their tests build anywhere.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/views.h"
#include "text/ansi_text.h"
#include "text/encoding.h"
#include "ui/model/names.h"

namespace ui {

// Names, paths and texts are characters, as the user sees them.
struct FileRow {
  text::WideText number;  // as listed, from 1
  text::WideText path;
  bool ticked = false;
};

struct TypeItem {
  text::WideText text;
  bool ticked = false;
};

// Why a run left a file as it was.
enum class Reason {
  kSystemError,       // the platform's error code says why
  kTextNotHeld,       // the file's encoding cannot hold a text of the run
  kNoJournal,         // what undoes a change in place could not be saved beside the program
  kChangedMeanwhile,  // another program changed the file while the run worked on it
  kWaiting,           // an interrupted change of it is still to be put right
};

struct UnchangedFile {
  text::WideText path;
  Reason reason = Reason::kSystemError;
  std::uint32_t error = 0;  // with kSystemError
};

// What became of a file that an interrupted change had left half done.
struct RecoveredFile {
  enum class Outcome {
    kPutBack,        // it holds its content from before the change again
    kKeptAside,      // changed since by someone else: left alone, old bytes kept in `keptIn`
    kWaiting,        // could not be reached now (`error`): tried again later
    kVolumeMissing,  // its drive is not there now: tried again later
  };
  text::WideText path;
  Outcome outcome = Outcome::kPutBack;
  text::WideText keptIn;
  std::uint32_t error = 0;
};

// What the last run that changed files left to undo: how many of the files
// it changed can be put back (none: nothing to undo), of how many.
struct UndoOffer {
  std::size_t undoable = 0, changed = 0;
};

// A file that an undo did not put back, and why.
struct NotUndoneFile {
  enum class Why { kChangedSinceRun, kGone, kSystemError };
  text::WideText path;
  Why why = Why::kSystemError;
  std::uint32_t error = 0;  // with kSystemError
};

// Which list the last notification from the tray icon is about.
enum class Told { kNothing, kUnchanged, kRecovered, kNotUndone };

// What the view hears of each change, to draw it.
class ModelObserver {
 public:
  virtual ~ModelObserver() = default;
  virtual void RowsCleared() = 0;       // every row gone, and the current row
  virtual void RowCountChanged() = 0;   // rows appended
  virtual void RowChanged(int row) = 0;
  virtual void CurrentRowSet(int row) = 0;
  virtual void TypesCleared() = 0;
  virtual void TypeInserted(int index) = 0;
  virtual void TypeChanged(int index) = 0;
  virtual void OptionChanged(Option option) = 0;
  virtual void TextChanged(TextBox box) = 0;
  virtual void UnchangedChanged() = 0;
  virtual void RecoveredChanged() = 0;
  virtual void UndoOfferChanged() = 0;
};

class WindowModel final : public store::FileListView,
                          public store::TypeBox,
                          public store::OptionBoxes {
 public:
  void SetObserver(ModelObserver* observer) { observer_ = observer; }

  // ---- The file rows
  const std::vector<FileRow>& rows() const { return rows_; }
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  bool RowTicked(int row) const;
  void SetRowTicked(int row, bool ticked);
  const text::WideText& RowPath(int row) const;
  void SetRowPath(int row, std::u16string_view path);
  // The selected row, -1 for none. The view reports the user's choice with
  // NoteCurrentRow, which draws nothing; SetCurrentRow is the program's.
  int CurrentRow() const { return currentRow_; }
  void SetCurrentRow(int row);
  void NoteCurrentRow(int row) { currentRow_ = row; }
  std::vector<text::WideText> Paths() const;
  std::vector<text::WideText> TickedPaths() const;

  // A reload's rows are drawn once, when it ends.
  class Refill {
   public:
    explicit Refill(WindowModel& model);
    ~Refill();
    Refill(const Refill&) = delete;
    Refill& operator=(const Refill&) = delete;

   private:
    WindowModel& model_;
  };

  // store::FileListView: column 0 the number, column 1 the path.
  void DeleteAllRows() override;
  int AppendRow(std::u16string_view column0) override;
  void SetRowText(int row, int column, std::u16string_view text) override;
  text::WideText RowText(int row, int column) const override;

  // ---- The type list
  const std::vector<TypeItem>& types() const { return types_; }
  int CurrentType() const { return currentType_; }
  void NoteCurrentType(int index) { currentType_ = index; }
  std::vector<text::WideText> TickedTypes() const;

  // store::TypeBox
  void DeleteAllItems() override;
  void InsertItem(int index, std::u16string_view text) override;
  int ItemCount() const override { return static_cast<int>(types_.size()); }
  text::WideText ItemText(int index) const override;
  bool ItemTicked(int index) const override;
  void SetItemTicked(int index, bool ticked) override;

  // ---- The options
  bool OptionTicked(Option option) const { return options_[static_cast<int>(option)]; }
  void SetOption(Option option, bool ticked);
  // store::OptionBoxes
  void SetOptionTicked(std::string_view section, bool ticked) override;

  // ---- The texts
  // As the user sees them: characters, whatever the code page can hold.
  const text::WideText& Text(TextBox box) const { return texts_[static_cast<int>(box)]; }
  void SetText(TextBox box, std::u16string_view text);

  // ---- Files the last run left unchanged
  const std::vector<UnchangedFile>& unchanged() const { return unchanged_; }
  void SetUnchanged(std::vector<UnchangedFile> files);

  // ---- Files that interrupted changes had left, as the last recovery found them
  const std::vector<RecoveredFile>& recovered() const { return recovered_; }
  void SetRecovered(std::vector<RecoveredFile> files);
  const UndoOffer& undoOffer() const { return undoOffer_; }
  void SetUndoOffer(UndoOffer offer);
  const std::vector<NotUndoneFile>& notUndone() const { return notUndone_; }
  void SetNotUndone(std::vector<NotUndoneFile> files) { notUndone_ = std::move(files); }

  // ---- What the last notification told of
  Told told() const { return told_; }
  void SetTold(Told told) { told_ = told; }

 private:
  bool ValidRow(int row) const { return row >= 0 && row < RowCount(); }
  bool ValidType(int index) const { return index >= 0 && index < ItemCount(); }
  template <typename Call>
  void Tell(Call call) {
    if (observer_ != nullptr) call(*observer_);
  }

  ModelObserver* observer_ = nullptr;
  std::vector<FileRow> rows_;
  int currentRow_ = -1;
  bool refilling_ = false;
  std::vector<TypeItem> types_;
  int currentType_ = -1;
  bool options_[kOptionCount] = {};
  text::WideText texts_[kTextBoxCount];
  std::vector<UnchangedFile> unchanged_;
  std::vector<RecoveredFile> recovered_;
  UndoOffer undoOffer_;
  std::vector<NotUndoneFile> notUndone_;
  Told told_ = Told::kNothing;
};

}  // namespace ui

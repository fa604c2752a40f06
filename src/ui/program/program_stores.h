// The program's stores and batch runs behind the commands' narrow interfaces:
// set.ini, type.ini, all.ini and the remembered texts beside the program, the
// file collection that feeds set.ini, and the two runs with the program's
// write setup.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "batch/batch_run.h"
#include "batch/collect.h"
#include "store/stores.h"
#include "ui/commands/ports.h"
#include "win/file_change.h"

namespace ui {

class ProgramStores final : public Stores,
                            private batch::CollectionControls,
                            private batch::FileSink {
 public:
  // The collection reads the types and options of `model`; `pump` handles
  // the window's waiting messages during a scan.
  ProgramStores(const text::WideText& directory, const WindowModel& model,
                std::function<void()> pump);

  void ReloadFiles(WindowModel& model) override;
  void AddFile(const text::WideText& path) override;
  void DeleteFiles(const std::vector<text::WideText>& paths) override;
  void ClearFiles(WindowModel& model) override;
  void TakeTypeFilter() override;
  bool AcceptsFile(const text::WideText& path) override;
  void AddFolder(const text::WideText& folder) override;
  bool IsFolder(const text::WideText& path) override;
  void ReloadTypes(WindowModel& model) override;
  void AddType(const text::WideText& type) override;
  void DeleteTypes(const std::vector<text::WideText>& types) override;
  void SaveTypeTick(const text::WideText& type, bool ticked) override;
  void LoadOptions(WindowModel& model) override;
  void SaveOption(Option option, bool ticked) override;
  text::WideText LoadText(TextBox box) override;
  void SaveText(TextBox box, std::u16string_view text) override;

 private:
  // batch::CollectionControls
  int TypeCount() const override { return model_.ItemCount(); }
  text::WideText TypeText(int index) const override { return model_.ItemText(index); }
  bool TypeTicked(int index) const override { return model_.ItemTicked(index); }
  bool AllTypesTicked() const override { return model_.OptionTicked(Option::kAllTypes); }
  bool SubfoldersTicked() const override { return model_.OptionTicked(Option::kSubfolders); }
  void PumpMessages() override { pump_(); }
  // batch::FileSink: a scan's files are stored in one write at each flush.
  void AddFile(std::u16string_view escapedPath) override;
  void Flush() override;

  const WindowModel& model_;
  std::function<void()> pump_;
  store::FileListStore fileStore_;
  store::TypeListStore typeStore_;
  store::OptionStore optionStore_;
  batch::Collector collector_;
  std::vector<text::WideText> pendingFiles_;  // escaped, not yet in set.ini
};

class BatchRuns final : public Runs {
 public:
  // What undoes the last run is kept in the journal's folder, up to
  // `undoLimit` bytes (none: the default for the space there).
  explicit BatchRuns(win::WriteSetup setup, std::optional<std::uint64_t> undoLimit = std::nullopt)
      : setup_(std::move(setup)), undoLimit_(undoLimit) {}
  std::vector<RecoveredFile> Recover() override;
  RunResult Replace(const std::vector<text::WideText>& paths, const text::WideText& find,
                    const text::WideText& replacement, bool exactCase,
                    const ProgressSink& progress) override;
  RunResult Add(const std::vector<text::WideText>& paths, const text::WideText& head,
                const text::WideText& tail, const ProgressSink& progress) override;
  UndoOffer Undoable() override;
  UndoResult Undo() override;

 private:
  // A run with what undoes it kept, where the journal has a folder.
  template <typename Run>
  RunResult WithUndo(Run run);
  std::wstring UndoFolder() const { return setup_.journalFolder + L"\\undo"; }
  const win::WriteSetup setup_;
  const std::optional<std::uint64_t> undoLimit_;
};

}  // namespace ui

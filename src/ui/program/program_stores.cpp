#include "ui/program/program_stores.h"

#include "text/names.h"

namespace ui {
namespace {

std::vector<UnchangedFile> Converted(std::vector<batch::Unchanged> files) {
  std::vector<UnchangedFile> converted;
  converted.reserve(files.size());
  for (batch::Unchanged& file : files) {
    const Reason reason = file.reason == batch::Reason::kTextNotHeld ? Reason::kTextNotHeld
                                                                     : Reason::kSystemError;
    converted.push_back({std::move(file.path), reason, file.error});
  }
  return converted;
}

}  // namespace

ProgramStores::ProgramStores(const text::WideText& directory, const WindowModel& model,
                             std::function<void()> pump)
    : model_(model),
      pump_(std::move(pump)),
      fileStore_(directory),
      typeStore_(directory),
      optionStore_(directory),
      collector_(*this, *this) {}

// The rows are rebuilt in the model alone; the view draws them once.
void ProgramStores::ReloadFiles(WindowModel& model) {
  Flush();
  WindowModel::Refill refill(model);
  fileStore_.ReloadFileList(model);
}

void ProgramStores::AddFile(const text::WideText& path) {
  fileStore_.AddFileEntry(text::EscapeSectionName(path), u"");
}

void ProgramStores::DeleteFiles(const std::vector<text::WideText>& paths) {
  fileStore_.DeleteFileEntries(paths);
}

void ProgramStores::ClearFiles(WindowModel& model) { fileStore_.ClearFileEntries(model); }

void ProgramStores::TakeTypeFilter() { collector_.BuildTypeFilter(); }

bool ProgramStores::AcceptsFile(const text::WideText& path) {
  return collector_.PassesTypeFilter(path);
}

void ProgramStores::AddFolder(const text::WideText& folder) { collector_.ScanFolder(folder, u"*.*"); }

bool ProgramStores::IsFolder(const text::WideText& path) { return batch::PathIsDirectory(path); }

void ProgramStores::ReloadTypes(WindowModel& model) { typeStore_.ReloadTypeList(model); }

void ProgramStores::AddType(const text::WideText& type) { typeStore_.AddTypeEntry(type); }

void ProgramStores::DeleteTypes(const std::vector<text::WideText>& types) {
  typeStore_.DeleteTypeEntries(types);
}

void ProgramStores::SaveTypeTick(const text::WideText& type, bool ticked) {
  typeStore_.SetTypeChecked(type, ticked);
}

void ProgramStores::LoadOptions(WindowModel& model) { optionStore_.LoadOptions(model); }

void ProgramStores::SaveOption(Option option, bool ticked) {
  optionStore_.SaveOption(OptionSection(option), ticked);
}

text::WideText ProgramStores::LoadText(TextBox box) {
  return optionStore_.LoadRememberedText(TipFile(box));
}

void ProgramStores::SaveText(TextBox box, std::u16string_view text) {
  optionStore_.SaveRememberedText(TipFile(box), text);
}

void ProgramStores::AddFile(std::u16string_view escapedPath) {
  pendingFiles_.emplace_back(escapedPath);
}

void ProgramStores::Flush() {
  if (pendingFiles_.empty()) return;
  fileStore_.AddFileEntries(pendingFiles_, u"");
  pendingFiles_.clear();
}

std::vector<UnchangedFile> BatchRuns::Replace(const std::vector<text::WideText>& paths,
                                              const text::WideText& find,
                                              const text::WideText& replacement, bool exactCase) {
  return Converted(batch::RunReplaceBatch(paths, find, replacement, exactCase, setup_));
}

std::vector<UnchangedFile> BatchRuns::Add(const std::vector<text::WideText>& paths,
                                          const text::WideText& head, const text::WideText& tail) {
  return Converted(batch::RunAddBatch(paths, head, tail, setup_));
}

}  // namespace ui

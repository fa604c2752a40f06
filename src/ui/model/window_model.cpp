/*
 * Keeps the main window's state in plain vectors and arrays and tells the single observer, when
 * one is set, about each change. Readers that take an index check it first and give false or empty
 * text when it is out of range. Writers that take an index do nothing and tell no one in that
 * case. While a Refill lives, appended or retexted rows are not reported one by one; its end sends
 * one RowCountChanged instead. NoteCurrentRow and NoteCurrentType store the user's choice without
 * telling the observer.
 */
#include "ui/model/window_model.h"

#include <utility>

namespace ui {
namespace {
// RowPath returns a reference, so a row out of range needs an empty text that outlives the call.
const text::WideText kNoText;
}

bool WindowModel::RowTicked(int row) const {
  return ValidRow(row) && rows_[static_cast<size_t>(row)].ticked;
}

void WindowModel::SetRowTicked(int row, bool ticked) {
  if (!ValidRow(row)) return;
  rows_[static_cast<size_t>(row)].ticked = ticked;
  Tell([&](ModelObserver& o) { o.RowChanged(row); });
}

const text::WideText& WindowModel::RowPath(int row) const {
  return ValidRow(row) ? rows_[static_cast<size_t>(row)].path : kNoText;
}

// Column 1 is the path, so this inherits SetRowText's check and its silence during a Refill.
void WindowModel::SetRowPath(int row, std::u16string_view path) { SetRowText(row, 1, path); }

// The row is stored and reported unchecked, so -1 passes through to the observer as "no row".
void WindowModel::SetCurrentRow(int row) {
  currentRow_ = row;
  Tell([&](ModelObserver& o) { o.CurrentRowSet(row); });
}

std::vector<text::WideText> WindowModel::Paths() const {
  std::vector<text::WideText> paths;
  paths.reserve(rows_.size());
  for (const FileRow& row : rows_) paths.push_back(row.path);
  return paths;
}

std::vector<text::WideText> WindowModel::TickedPaths() const {
  std::vector<text::WideText> paths;
  for (const FileRow& row : rows_)
    if (row.ticked) paths.push_back(row.path);
  return paths;
}

// Appends and text changes made while this object lives tell the observer nothing.
WindowModel::Refill::Refill(WindowModel& model) : model_(model) { model_.refilling_ = true; }

// The single report comes here, after the reload has filled the rows.
WindowModel::Refill::~Refill() {
  model_.refilling_ = false;
  model_.Tell([](ModelObserver& o) { o.RowCountChanged(); });
}

// Sent even during a Refill, so the view drops its rows and current row before the new ones come.
void WindowModel::DeleteAllRows() {
  rows_.clear();
  currentRow_ = -1;
  Tell([](ModelObserver& o) { o.RowsCleared(); });
}

// The new row has its number but an empty path until SetRowText(row, 1, …). With 3 rows it appends
// the fourth and returns 3.
int WindowModel::AppendRow(std::u16string_view column0) {
  rows_.push_back({text::WideText(column0), {}, false});
  if (!refilling_) Tell([](ModelObserver& o) { o.RowCountChanged(); });
  return RowCount() - 1;
}

void WindowModel::SetRowText(int row, int column, std::u16string_view text) {
  // Only two columns exist: 0 selects the number and 1 selects the path.
  if (!ValidRow(row) || column < 0 || column > 1) return;
  FileRow& target = rows_[static_cast<size_t>(row)];
  (column == 0 ? target.number : target.path) = text;
  if (!refilling_) Tell([&](ModelObserver& o) { o.RowChanged(row); });
}

text::WideText WindowModel::RowText(int row, int column) const {
  if (!ValidRow(row) || column < 0 || column > 1) return {};
  const FileRow& source = rows_[static_cast<size_t>(row)];
  return column == 0 ? source.number : source.path;
}

std::vector<text::WideText> WindowModel::TickedTypes() const {
  std::vector<text::WideText> texts;
  for (const TypeItem& item : types_)
    if (item.ticked) texts.push_back(item.text);
  return texts;
}

void WindowModel::DeleteAllItems() {
  types_.clear();
  currentType_ = -1;
  Tell([](ModelObserver& o) { o.TypesCleared(); });
}

void WindowModel::InsertItem(int index, std::u16string_view text) {
  // An index out of range appends instead. With 2 items, InsertItem(-1, t) inserts at 2, and the
  // observer hears 2.
  if (index < 0 || index > ItemCount()) index = ItemCount();
  types_.insert(types_.begin() + index, TypeItem{text::WideText(text), false});
  Tell([&](ModelObserver& o) { o.TypeInserted(index); });
}

text::WideText WindowModel::ItemText(int index) const {
  return ValidType(index) ? types_[static_cast<size_t>(index)].text : text::WideText();
}

bool WindowModel::ItemTicked(int index) const {
  return ValidType(index) && types_[static_cast<size_t>(index)].ticked;
}

void WindowModel::SetItemTicked(int index, bool ticked) {
  if (!ValidType(index)) return;
  types_[static_cast<size_t>(index)].ticked = ticked;
  Tell([&](ModelObserver& o) { o.TypeChanged(index); });
}

void WindowModel::SetOption(Option option, bool ticked) {
  // Indexed by the enum's value, which kOptions keeps within 0 to kOptionCount - 1.
  options_[static_cast<int>(option)] = ticked;
  Tell([&](ModelObserver& o) { o.OptionChanged(option); });
}

// A section that names no option is ignored. A match goes through SetOption, so the view hears it.
void WindowModel::SetOptionTicked(std::string_view section, bool ticked) {
  for (Option option : kOptions)
    if (OptionSection(option) == section) SetOption(option, ticked);
}

void WindowModel::SetText(TextBox box, std::u16string_view text) {
  texts_[static_cast<int>(box)] = text;
  Tell([&](ModelObserver& o) { o.TextChanged(box); });
}

// The list is moved in, replacing the last run's list whole.
void WindowModel::SetUnchanged(std::vector<UnchangedFile> files) {
  unchanged_ = std::move(files);
  Tell([](ModelObserver& o) { o.UnchangedChanged(); });
}

void WindowModel::SetUndoOffer(UndoOffer offer) {
  undoOffer_ = offer;
  Tell([](ModelObserver& o) { o.UndoOfferChanged(); });
}

void WindowModel::SetRecovered(std::vector<RecoveredFile> files) {
  recovered_ = std::move(files);
  Tell([](ModelObserver& o) { o.RecoveredChanged(); });
}

}  // namespace ui

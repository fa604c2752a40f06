// What the stores fill of the window's state. The window's model implements
// these; tests use fakes. Rows and items count from 0.
#pragma once

#include <string_view>

#include "text/encoding.h"

namespace store {

// The file list view: column 0 the row's number, column 1 the path.
class FileListView {
 public:
  virtual ~FileListView() = default;
  virtual void DeleteAllRows() = 0;
  // Appends a row at the end with `column0` as its text; answers its index.
  virtual int AppendRow(std::u16string_view column0) = 0;
  virtual int RowCount() const = 0;
  virtual void SetRowText(int row, int column, std::u16string_view text) = 0;
  virtual text::WideText RowText(int row, int column) const = 0;
};

// The type box: one item per type, each with a tick.
class TypeBox {
 public:
  virtual ~TypeBox() = default;
  virtual void DeleteAllItems() = 0;
  virtual void InsertItem(int index, std::u16string_view text) = 0;
  virtual int ItemCount() const = 0;
  virtual text::WideText ItemText(int index) const = 0;
  virtual bool ItemTicked(int index) const = 0;
  // Ticking from the program reports no tick change.
  virtual void SetItemTicked(int index, bool ticked) = 0;
};

// The three option boxes, known by their all.ini sections.
class OptionBoxes {
 public:
  virtual ~OptionBoxes() = default;
  // Ticking from the program reports no click.
  virtual void SetOptionTicked(std::string_view section, bool ticked) = 0;
};

}  // namespace store

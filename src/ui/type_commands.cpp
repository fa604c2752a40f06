// The type box, the three option boxes and the four text boxes: every change
// is stored the moment it happens.
#include "store/stores.h"
#include "ui/main_window.h"

namespace ui {
namespace {

constexpr const char* kTipFiles[] = {"tip1.txt", "tip2.txt", "tip3.txt", "tip4.txt"};

}  // namespace

void MainWindow::ReloadTypeList() { typeStore_.ReloadTypeList(*this); }

void MainWindow::AddTypeClicked() {
  const auto typed = platform_.AskText(window_, L"添加文件类型", L"添加文件类型", "*.");
  if (!typed) return;
  // Two bytes or fewer name no type; the preset "*." alone is one of them.
  if (text::TextLength(*typed) <= 2) return;
  typeStore_.AddTypeEntry(*typed);
  ReloadTypeList();
}

void MainWindow::DeleteTypesClicked() {
  const int count = ItemCount();
  std::vector<text::AnsiText> ticked;
  for (int i = 0; i < count; ++i)
    if (ItemTicked(i)) ticked.push_back(ItemText(i));
  if (ticked.empty()) return;  // the box keeps its selection
  typeStore_.DeleteTypeEntries(ticked);
  ReloadTypeList();
}

// The user toggled the tick of item `toggled`. That is the selected item
// except when the space bar toggles the focused item before any item has been
// selected; that item's tick is then the one to store.
void MainWindow::TypeTickChanged(int toggled) {
  int current = CurrentTypeItem();
  if (current < 0) current = toggled;
  typeStore_.SetTypeChecked(ItemText(current), ItemTicked(current));
}

void MainWindow::OptionClicked(ControlId box) {
  const std::string_view section = box == kAllTypesBox     ? store::kAllTypesOption
                                   : box == kSubfoldersBox ? store::kSubfoldersOption
                                                           : store::kExactCaseOption;
  optionStore_.SaveOption(section, BoxTicked(box));
}

void MainWindow::ClearTextClicked(TextBox box) { SetBoxText(box, ""); }

void MainWindow::TextChanged(TextBox box) {
  optionStore_.SaveRememberedText(kTipFiles[static_cast<int>(box)], BoxText(box));
}

}  // namespace ui

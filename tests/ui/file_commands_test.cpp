// The file list: ticks, removal, clearing, moves, clicks, the file manager,
// adding from the dialogs and from drops.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>


#include "text/names.h"
#include "ui/view/drop_target.h"
#include "win/code_page.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using test_files::kStateKey;

class FileListTest : public WindowTest {
 protected:
  // Lists a, b, c (not necessarily existing files) and starts shown.
  void StartWithRows(std::vector<std::string> paths = {"C:\\a.txt", "C:\\b.txt", "C:\\c.txt"}) {
    // The path is turned into UTF-16, escaped as a section name and turned back into bytes.
    // ToCodePage gives no value when a character has no exact form, so the dereference relies on
    // every escaped name converting back.
    std::vector<std::pair<std::string, std::string>> sections;
    for (const auto& p : paths) sections.push_back({*win::ToCodePage(text::EscapeSectionName(win::FromCodePage(p))), ""});
    WriteIni("set.ini", sections, kStateKey);
    Start();
    // The window is shown so that clicks at screen points and the view's own hit tests find real
    // row positions.
    window->Show();
  }
  // A press on an arrow through the system, at the arrow's centre.
  void Arrow(ui::ControlId picture) {
    // MouseClick's result must list the arrow alone, so a press that also reached another control
    // fails the check.
    EXPECT_EQ(MouseClick(CentreOf(Control(picture))), std::vector<HWND>{Control(picture)});
  }
  // A press and release posted to the list as the system posts them (a
  // second one as a double-click), then handled by the program's pump.
  void PressAndRelease(POINT at, bool twice = false) {
    HWND list = Control(ui::kFileList);
    // MAKELPARAM packs the list's client coordinates, x in the low word and y in the high word.
    const LPARAM where = MAKELPARAM(at.x, at.y);
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, where);
    // The release carries no MK_LBUTTON because the button is no longer held.
    PostMessageW(list, WM_LBUTTONUP, 0, where);
    if (twice) {
      // The second press is posted as WM_LBUTTONDBLCLK, the message the system sends in place of a
      // second WM_LBUTTONDOWN within the double-click time.
      PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, where);
      PostMessageW(list, WM_LBUTTONUP, 0, where);
    }
    // Posted messages only wait in the queue. Pumping lets the program's own loop dispatch them,
    // so the list handles them as it would real input.
    window->PumpMessages();
  }
  void Key(WPARAM key) {
    // The list is focused first so that the key reaches it and not another control.
    SetFocus(Control(ui::kFileList));
    PressKey(key);
  }
  POINT TextPointOf(int row) {
    RECT area{};
    // For LVM_GETITEMRECT, left carries in the part of the row to measure, here the label, and the
    // whole rectangle is overwritten with the answer.
    area.left = LVIR_LABEL;
    SendMessageW(Control(ui::kFileList), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&area));
    // The point is 5 pixels into the label, at its vertical middle, in the list's client
    // coordinates.
    return {area.left + 5, (area.top + area.bottom) / 2};
  }
  // A point of the row's tick box, found by the view's own hit test.
  std::optional<POINT> TickBoxPointOf(int row) {
    RECT area{};
    area.left = LVIR_BOUNDS;
    SendMessageW(Control(ui::kFileList), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&area));
    // Each of the first 40 pixels of the row is tried in turn, because the box's position depends
    // on the view's layout and image sizes.
    for (int x = area.left; x < area.left + 40; ++x) {
      LVHITTESTINFO hit{};
      hit.pt = {x, (area.top + area.bottom) / 2};
      SendMessageW(Control(ui::kFileList), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      // Only a point where the view itself reports its state icon counts, and the first such x is
      // used.
      if (hit.iItem == row && (hit.flags & LVHT_ONITEMSTATEICON)) return hit.pt;
    }
    // There is no point when no tick box lies within those 40 pixels, and the caller then stops
    // with its own message.
    return std::nullopt;
  }
  using Rows = std::vector<std::string>;
  using TickList = std::vector<bool>;
};

TEST_F(FileListTest, TickAllThenInvertTwice) {
  StartWithRows();
  // SetRowTicked changes the model directly, without any click, to set up a mixed start.
  window->model().SetRowTicked(1, true);
  Click(ui::kTickAllButton);
  EXPECT_EQ(Ticks(), (TickList{true, true, true}));
  // Tick all is not a toggle: pressed on a fully ticked list, it leaves every row ticked.
  Click(ui::kTickAllButton);
  EXPECT_EQ(Ticks(), (TickList{true, true, true}));
  window->model().SetRowTicked(0, false);
  // Invert flips each row: with row 0 unticked the ticks read false, true, true, and they become
  // true, false, false.
  Click(ui::kInvertTicksButton);
  EXPECT_EQ(Ticks(), (TickList{true, false, false}));
  Click(ui::kInvertTicksButton);
  EXPECT_EQ(Ticks(), (TickList{false, true, true}));
}

TEST_F(FileListTest, TickAllLetsOtherCommandsRunBetweenRows) {
  StartWithRows();
  // Waiting in the queue when the loop starts: handled after the first row.
  PostMessageW(Control(ui::kClearListButton), BM_CLICK, 0, 0);  // "清空列表"
  // The tick-all loop pumps messages between rows, so the clear empties the list mid-loop. The
  // loop must then end without restoring rows, as the checks below show.
  Click(ui::kTickAllButton);
  EXPECT_EQ(window->model().RowCount(), 0);
  // The file is cut to zero bytes, not just emptied of its sections.
  EXPECT_EQ(ReadBytes("set.ini"), "");
}

TEST_F(FileListTest, DeleteTickedRemovesTheirEntriesAndReloads) {
  // The bracketed name checks that a deletion matches the escaped section written for that path.
  StartWithRows({"C:\\a.txt", "C:\\b[1].txt", "C:\\c.txt"});
  window->model().SetRowTicked(0, true);
  window->model().SetRowTicked(1, true);
  Click(ui::kDeleteTickedButton);
  EXPECT_EQ(IniSections("set.ini"), Rows{"C:\\c.txt"});
  EXPECT_EQ(ShownPaths(), Rows{"C:\\c.txt"});
  // The remaining row is renumbered from 1 after the reload.
  EXPECT_EQ(window->model().RowText(0, 0), u"1");
}

TEST_F(FileListTest, DeleteWithNothingTickedChangesNothing) {
  StartWithRows();
  window->model().SetCurrentRow(2);
  // The arrow swaps b and c in the view only, so a reload from set.ini would bring back a, b, c.
  Arrow(ui::kUpArrow);  // a moved order that a reload would undo
  const auto before = ReadBytes("set.ini");
  Click(ui::kDeleteTickedButton);
  EXPECT_EQ(ReadBytes("set.ini"), before);
  // The order a, c, b surviving shows the delete did no reload when nothing was ticked.
  EXPECT_EQ(ShownPaths(), (Rows{"C:\\a.txt", "C:\\c.txt", "C:\\b.txt"}));
  EXPECT_EQ(ShownCurrentRow(), 1);
}

TEST_F(FileListTest, ClearEmptiesTheListAndTheFile) {
  StartWithRows();
  Click(ui::kClearListButton);
  EXPECT_EQ(window->model().RowCount(), 0);
  EXPECT_EQ(ReadBytes("set.ini"), "");
}

struct MoveCase {
  const char* name;
  int rows;
  int current;  // -1: none
  ui::ControlId arrow;
  std::vector<std::string> expected;
  // This is the current row after the press, with -1 for none.
  int expectedCurrent;
};

class MoveTest : public FileListTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTest, SwapsPathsInTheViewOnly) {
  const std::vector<std::string> all = {"C:\\a.txt", "C:\\b.txt", "C:\\c.txt"};
  // The first rows entries of a, b, c are listed, so 0 gives an empty list.
  StartWithRows(std::vector<std::string>(all.begin(), all.begin() + GetParam().rows));
  if (GetParam().rows == 0) EXPECT_EQ(window->model().RowCount(), 0);
  // Row 1 is ticked as a marker of its position, which the loop below expects to stay at row 1
  // while paths swap.
  window->model().SetRowTicked(1, true);
  if (GetParam().current >= 0) window->model().SetCurrentRow(GetParam().current);
  const auto before = ReadBytes("set.ini");
  Arrow(GetParam().arrow);
  EXPECT_EQ(ShownPaths(), GetParam().expected);
  EXPECT_EQ(ShownCurrentRow(), GetParam().expectedCurrent);
  // A move changes the view only, so set.ini keeps its bytes.
  EXPECT_EQ(ReadBytes("set.ini"), before);
  for (int row = 0; row < window->model().RowCount(); ++row) {
    // Numbers and ticks belong to positions: after UpFromLast the paths read a, c, b while row 1
    // is still numbered 2 and ticked.
    EXPECT_EQ(window->model().RowText(row, 0), text::NumberText(row + 1)) << "numbers stay";
    EXPECT_EQ(window->model().RowTicked(row), row == 1) << "ticks stay with their place";
  }
}

// This is the unchanged order, expected whenever the press cannot move anything.
const std::vector<std::string> kAbc = {"C:\\a.txt", "C:\\b.txt", "C:\\c.txt"};

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveTest,
    ::testing::Values(
        MoveCase{"UpFromLast", 3, 2, ui::kUpArrow, {"C:\\a.txt", "C:\\c.txt", "C:\\b.txt"}, 1},
        MoveCase{"UpFromFirst", 3, 0, ui::kUpArrow, kAbc, 0},
        MoveCase{"UpWithoutSelection", 3, -1, ui::kUpArrow, kAbc, -1},
        MoveCase{"DownFromFirst", 3, 0, ui::kDownArrow, {"C:\\b.txt", "C:\\a.txt", "C:\\c.txt"}, 1},
        MoveCase{"DownFromLast", 3, 2, ui::kDownArrow, kAbc, 2},
        MoveCase{"DownWithoutSelection", 3, -1, ui::kDownArrow, kAbc, -1},
        MoveCase{"UpOnEmptyList", 0, -1, ui::kUpArrow, {}, -1},
        MoveCase{"DownOnEmptyList", 0, -1, ui::kDownArrow, {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The user's own mouse and keys on the list --------------------------------

using FileListInputTest = FileListTest;

TEST_F(FileListInputTest, PressBesideTheRowsWithoutSelectionChangesNoTick) {
  StartWithRows();
  // The point lies beside the rows; with nothing selected, such a press neither selects nor ticks
  // anything.
  PressAndRelease({200, 190});
  EXPECT_EQ(ShownCurrentRow(), -1);
  EXPECT_EQ(Ticks(), (TickList{false, false, false}));
}

TEST_F(FileListInputTest, PressOnATickBoxTogglesThatRowOnce) {
  StartWithRows();
  // Row 0 is made current first, so the check below can see that pressing row 2's box leaves the
  // selection there.
  window->model().SetCurrentRow(0);
  const auto tickBox = TickBoxPointOf(2);
  ASSERT_TRUE(tickBox.has_value()) << "the view shows no tick box";
  PressAndRelease(*tickBox);
  EXPECT_EQ(Ticks(), (TickList{false, false, true}));
  EXPECT_EQ(ShownCurrentRow(), 0) << "the tick box does not select its row";
  PressAndRelease(*tickBox);
  EXPECT_EQ(Ticks(), (TickList{false, false, false}));
  // Only the down press toggles; the WM_LBUTTONDBLCLK that follows does not toggle again, so an
  // unticked row ends ticked.
  PressAndRelease(*tickBox, true);
  EXPECT_EQ(Ticks(), (TickList{false, false, true})) << "a double-click presses once";
}

TEST_F(FileListInputTest, PressOnARowsTextSelectsItAndInvertsItsTick) {
  StartWithRows();
  PressAndRelease(TextPointOf(1));
  EXPECT_EQ(ShownCurrentRow(), 1);
  EXPECT_EQ(Ticks(), (TickList{false, true, false}));
  // Pressing row 2's text inverts only row 2, and row 1 keeps the tick its own press gave it.
  PressAndRelease(TextPointOf(2));
  EXPECT_EQ(ShownCurrentRow(), 2);
  EXPECT_EQ(Ticks(), (TickList{false, true, true}));
}

// Screen readers and UI automation tick a row by setting its state image.
TEST_F(FileListInputTest, SettingTheStateImageTicksTheRowAsAClickDoes) {
  StartWithRows();
  HWND list = Control(ui::kFileList);
  // Only the state image bits are set. Image 1 is the unticked box and image 2 the ticked one,
  // which INDEXTOSTATEIMAGEMASK shifts into those bits.
  const auto setImage = [&](int row, int image) {
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(image);
    return SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                        reinterpret_cast<LPARAM>(&item));
  };
  EXPECT_TRUE(setImage(1, 2));
  EXPECT_EQ(Ticks(), (TickList{false, true, false}));
  // The view reports image 2 back, so the view and the model agree.
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK),
            static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
  EXPECT_EQ(ShownCurrentRow(), -1) << "the selection is not touched";
  setImage(1, 1);
  EXPECT_EQ(Ticks(), (TickList{false, false, false}));
  // In LVM_SETITEMSTATE, item -1 applies the state to every item in the view.
  setImage(-1, 2);
  EXPECT_EQ(Ticks(), (TickList{true, true, true})) << "row -1 is every row";
  LVITEMA item{};
  item.mask = LVIF_STATE;
  item.iItem = 2;
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(1);
  // This is the ANSI whole-item message with only LVIF_STATE in its mask, sent through the wide
  // sender, and it must untick row 2 just the same.
  SendMessageW(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(Ticks(), (TickList{true, true, false})) << "the same through the whole item";
  // The tick so set is the one that "删除选中" reads.
  setImage(0, 1);
  // The ticks are now false, true, false, so only b is deleted and a and c remain.
  Click(ui::kDeleteTickedButton);
  EXPECT_EQ(IniSections("set.ini"), (Rows{"C:\\a.txt", "C:\\c.txt"}));
}

TEST_F(FileListInputTest, SpaceTogglesTheFocusedRowOnce) {
  StartWithRows();
  window->model().SetCurrentRow(1);
  // Space toggles the focused row and leaves it selected.
  Key(VK_SPACE);
  EXPECT_EQ(Ticks(), (TickList{false, true, false}));
  EXPECT_EQ(ShownCurrentRow(), 1);
  Key(VK_SPACE);
  EXPECT_EQ(Ticks(), (TickList{false, false, false}));
}

TEST_F(FileListInputTest, TypingANumberSelectsItsRow) {
  StartWithRows();
  SetFocus(Control(ui::kFileList));
  // Typing '3' finds the row whose first column reads 3, which is index 2, without ticking it.
  TypeChar(L'3');
  EXPECT_EQ(ShownCurrentRow(), 2);
  EXPECT_EQ(Ticks(), (TickList{false, false, false}));
}

// What the view shows, read through the view itself.
TEST_F(FileListTest, ReloadShowsEveryRowNumberedWithItsPath) {
  // The last path holds a lone lead byte, which no conversion maps.
  const Rows paths = {"C:\\a.txt", "C:\\b[1].txt", "C:\\\xce\xc4\\d.txt", "C:\\e\x81.txt"};
  StartWithRows({"C:\\old.txt"});
  window->model().SetCurrentRow(0);
  // One old row starts selected and ticked, so the checks can see the reload clear both.
  window->model().SetRowTicked(0, true);
  std::vector<std::pair<std::string, std::string>> sections;
  for (const auto& p : paths) sections.push_back({*win::ToCodePage(text::EscapeSectionName(win::FromCodePage(p))), ""});
  WriteIni("set.ini", sections, kStateKey);
  // An empty drop adds nothing, so this call serves only to reload from the rewritten set.ini.
  window->commands().files.FilesDropped(u"");  // reloads

  HWND list = Control(ui::kFileList);
  // This is an assertion because the loop below indexes paths by row.
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(paths.size()));
  EXPECT_EQ(ShownCurrentRow(), -1) << "a reload drops the selection";
  for (int row = 0; row < static_cast<int>(paths.size()); ++row) {
    for (int column = 0; column < 2; ++column) {
      wchar_t shown[MAX_PATH] = {};
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = shown;
      item.cchTextMax = MAX_PATH;
      // LVM_GETITEMTEXTW returns the number of characters copied; column 0 is the row's number and
      // column 1 its path.
      const auto length = SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
      // Converting back must give the original bytes, including the lone 0x81 that came through as
      // its own unit.
      EXPECT_EQ(win::ToCodePage(win::Units(std::wstring_view(shown, static_cast<size_t>(length)))),
                column == 0 ? std::to_string(row + 1) : paths[static_cast<size_t>(row)])
          << "row " << row << " column " << column;
    }
    // Image 1 is the unticked box, shown for every row after a reload.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK),
              static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(1)))
        << "row " << row << " shows an unticked box";
  }
  window->model().SetRowTicked(3, true);
  // Ticking in the model updates the view's image to 2 at once.
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 3, LVIS_STATEIMAGEMASK),
            static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
  EXPECT_EQ(ShownPaths(), paths);
}

TEST_F(FileListTest, ShortBufferGetsTheTextCutShort) {
  StartWithRows({"C:\\abcdef.txt"});
  wchar_t shown[6];
  wmemset(shown, L'#', 6);
  LVITEMW item{};
  item.iSubItem = 1;
  item.pszText = shown;
  // With room for 5, the view copies four characters, "C:\a", and a terminating null. The sixth
  // slot keeps '#', so nothing is written past the limit.
  item.cchTextMax = 5;
  SendMessageW(Control(ui::kFileList), LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::wstring(shown, 6), std::wstring(L"C:\\a\0#", 6)) << "four characters and the end";
}

// The first press of a double-click on a row is a click: it selects the row
// and inverts its tick before the double-click shows the file.
TEST_F(FileListInputTest, DoubleClickShowsTheCurrentFileInTheFileManager) {
  // The comma and spaces in the second path need quoting on the file manager's command line.
  StartWithRows({"C:\\a.txt", "C:\\x, y z.txt"});
  // A double-click beside the rows has no current row to show, so nothing is started.
  PressAndRelease({200, 190}, true);
  EXPECT_TRUE(platform.started.empty()) << "no current row";
  PressAndRelease(TextPointOf(1), true);
  EXPECT_EQ(ShownCurrentRow(), 1);
  EXPECT_EQ(Ticks(), (TickList{false, true}));
  ASSERT_EQ(platform.started.size(), 1u);
  wchar_t folder[MAX_PATH];
  // GetWindowsDirectoryW returns the length without the null. A backslash is added only when the
  // folder does not already end in one, as a drive root would.
  const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  std::wstring expected(folder, length);
  if (expected.back() != L'\\') expected += L'\\';
  EXPECT_EQ(platform.started[0].first, expected + L"explorer.exe");
  // The select switch is followed by the path in double quotes.
  EXPECT_EQ(platform.started[0].second, L"explorer.exe /select,\"C:\\x, y z.txt\"");
}

// No file name holds a double quote, but set.ini can be edited by hand: such a
// row must not close the quotes and hand the file manager arguments of its own.
TEST_F(FileListInputTest, ARowWithADoubleQuoteStartsNoFileManager) {
  // The quote in this path would close the argument early and add a /root switch of its own.
  StartWithRows({"C:\\a.txt\" /root,C:\\x"});
  PressAndRelease(TextPointOf(0), true);
  // The click part still selects the row; only the file manager launch is withheld.
  EXPECT_EQ(ShownCurrentRow(), 0);
  EXPECT_TRUE(platform.started.empty());
}

// ---- Adding -----------------------------------------------------------------

class AddingTest : public FileListTest {
 protected:
  void MakeFile(const std::string& relative, std::string_view content = "x") {
    // Each folder on the way, as far as it is missing.
    for (size_t slash = relative.find('\\'); slash != std::string::npos;
         slash = relative.find('\\', slash + 1))
      CreateDirectoryA(PathOf(relative.substr(0, slash)).c_str(), nullptr);
    WriteBytes(relative, content);
  }
  void Choose(UINT item) {
    // The menu is answered from this queue, so the choice must be stored before the click opens
    // the menu.
    platform.menuChoices.push_back(item);
    Click(ui::kAddFilesButton);
  }
};

TEST_F(AddingTest, BrowseButtonOpensTheAddMenuAtThePointer) {
  StartWithRows({});
  platform.cursor = {123, 456};
  // Choice 0 picks no item, so neither the file dialog nor the folder browser opens.
  Choose(0);
  ASSERT_EQ(platform.menus.size(), 1u);
  EXPECT_EQ(platform.menus[0].items, (std::vector<std::wstring>{L"添加文件", L"添加文件夹"}));
  EXPECT_EQ(platform.menus[0].at.x, 123);
  EXPECT_EQ(platform.menus[0].at.y, 456);
  EXPECT_EQ(platform.menus[0].flags, static_cast<UINT>(TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON));
  EXPECT_TRUE(platform.fileDialogPresets.empty());
  EXPECT_EQ(platform.folderBrowsed, 0);
}

TEST_F(AddingTest, AddFileOfATickedTypeAndKeepTheLastPath) {
  // type.ini lists *.txt with the value y, so only .txt files are accepted.
  WriteIni("type.ini", {{"*.txt", "y"}}, "ok");
  StartWithRows({});
  MakeFile("in\\a[1].txt");
  MakeFile("in\\b.log");
  platform.chosenFiles.push_back(test_files::Wide(PathOf("in\\a[1].txt")));
  Choose(ui::kMenuAddFile);
  EXPECT_EQ(ShownPaths(), Rows{PathOf("in\\a[1].txt")});
  // The section is stored escaped, with the brackets written as angle brackets.
  EXPECT_EQ(IniSections("set.ini"), Rows{PathOf("in\\a<1>.txt")});

  window->model().SetRowTicked(0, true);
  platform.chosenFiles.push_back(test_files::Wide(PathOf("in\\b.log")));
  Choose(ui::kMenuAddFile);
  EXPECT_EQ(ShownPaths(), Rows{PathOf("in\\a[1].txt")});
  EXPECT_EQ(Ticks(), TickList{true}) << "an unaccepted file does not reload";

  // A cancelled file dialog is modelled by no value.
  platform.chosenFiles.push_back(std::nullopt);
  Choose(ui::kMenuAddFile);
  // Each dialog opens at the last chosen path, even when that file was refused; the first opens
  // empty.
  ASSERT_EQ(platform.fileDialogPresets.size(), 3u);
  EXPECT_EQ(platform.fileDialogPresets[0], u"");
  EXPECT_EQ(platform.fileDialogPresets[1], test_files::Wide(PathOf("in\\a[1].txt")));
  EXPECT_EQ(platform.fileDialogPresets[2], test_files::Wide(PathOf("in\\b.log")));
  EXPECT_EQ(Ticks(), TickList{true});
}

TEST_F(AddingTest, AddFolderScansItAndAlwaysReloads) {
  WriteIni("type.ini", {{"*.txt", "y"}}, "ok");
  StartWithRows({});
  MakeFile("in\\a.txt");
  MakeFile("in\\b.log");
  MakeFile("in\\sub\\c.txt");
  platform.chosenFolders.push_back(test_files::Wide(PathOf("in")));
  Choose(ui::kMenuAddFolder);
  // By default the scan skips subfolders, so sub\c.txt is left out, and b.log is refused by its
  // type.
  EXPECT_EQ(ShownPaths(), Rows{PathOf("in\\a.txt")});

  window->model().SetRowTicked(0, true);
  // The folder does not exist, yet the scan still reloads, which clears the tick.
  platform.chosenFolders.push_back(test_files::Wide(PathOf("in\\sub\\none")));  // nothing there
  Choose(ui::kMenuAddFolder);
  EXPECT_EQ(Ticks(), TickList{false}) << "reloaded";

  platform.chosenFolders.push_back(std::nullopt);  // cancelled
  window->model().SetRowTicked(0, true);
  // Cancelling the folder dialog does no reload, so the tick set just before survives.
  Choose(ui::kMenuAddFolder);
  EXPECT_EQ(Ticks(), TickList{true});
}

TEST_F(AddingTest, OtherCommandsRunDuringAScan) {
  WriteIni("type.ini", {{"*.txt", "y"}}, "ok");
  StartWithRows({});
  MakeFile("in\\a.txt");
  MakeFile("in\\sub\\c.txt");
  // Handled by the scan's message pump at the start of its first folder, so
  // the subfolder is scanned.
  PostMessageW(Control(ui::kSubfoldersBox), BM_CLICK, 0, 0);
  platform.chosenFolders.push_back(test_files::Wide(PathOf("in")));
  Choose(ui::kMenuAddFolder);
  // The posted click was handled before the scan went on, and the box's new setting is written as
  // y.
  EXPECT_EQ(IniValue("all.ini", "alldir", "ok"), "y");
  EXPECT_EQ(ShownPaths(), (Rows{PathOf("in\\a.txt"), PathOf("in\\sub\\c.txt")}));
}

TEST_F(AddingTest, DroppedPathsOneOrSeveral) {
  WriteIni("type.ini", {{"*.txt", "y"}}, "ok");
  StartWithRows({});
  MakeFile("in\\a.txt");
  MakeFile("in\\b.log");
  MakeFile("dir\\c.txt");
  MakeFile("dir\\sub\\d.txt");

  // A single dropped file of an unaccepted type adds no row.
  window->commands().files.FilesDropped(test_files::Wide(PathOf("in\\b.log")));
  EXPECT_EQ(window->model().RowCount(), 0);
  window->commands().files.FilesDropped(test_files::Wide(PathOf("in\\a.txt")));
  EXPECT_EQ(ShownPaths(), Rows{PathOf("in\\a.txt")});

  window->model().SetRowTicked(0, true);
  // Several dropped paths each end with CR LF. Here the folder is scanned without subfolders,
  // b.log is refused, and a.txt, already listed, is not added twice.
  window->commands().files.FilesDropped(test_files::Wide(PathOf("dir") + "\r\n" + PathOf("in\\b.log") +
                                                        "\r\n" + PathOf("in\\a.txt") + "\r\n"));
  EXPECT_EQ(ShownPaths(), (Rows{PathOf("in\\a.txt"), PathOf("dir\\c.txt")}));
  // The rows reading a.txt, then dir\c.txt, show that a.txt was not added twice.
  EXPECT_EQ(Ticks(), (TickList{false, false})) << "reloaded once at the end";
}


TEST(DropTarget, HandsOverOnePathAloneAndSeveralEachWithCrLfThenFails) {
  std::vector<text::WideText> received;
  // The target is a COM object, released at the end rather than deleted.
  auto* target = new ui::FileDropTarget([&](const text::WideText& paths) { received.push_back(paths); });
  const POINTL at{0, 0};
  {
    FileListData one({u"C:\\a.txt"});
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target->DragEnter(&one, 0, at, &effect), S_OK);
    // With no keys and copy or move allowed, copy is chosen.
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    // Shift with move allowed would choose move, yet the drop reports failure with no effect after
    // handing the paths over.
    EXPECT_EQ(target->Drop(&one, MK_SHIFT, at, &effect), E_FAIL);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << "the source keeps its files";
  }
  {
    // Several paths, including one beyond the basic plane, arrive joined with CR LF after each.
    FileListData three({u"C:\\a.txt", u"D:\\dir", u"C:\\文\U0001F600.txt"});
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(&three, 0, at, &effect);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->Drop(&three, 0, at, &effect), E_FAIL);
  }
  {
    FileListData refused({u"C:\\b.txt"});
    DWORD effect = DROPEFFECT_COPY;
    // Control and Shift together refuse the drop.
    target->DragEnter(&refused, MK_CONTROL | MK_SHIFT, at, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    effect = DROPEFFECT_COPY;
    // Shift asks for move, but only copy is offered, so the path is not handed over and the call
    // still returns S_OK.
    EXPECT_EQ(target->Drop(&refused, MK_SHIFT, at, &effect), S_OK) << "move not allowed";
  }
  target->Release();
  // A lone path has no CR LF; of several, each is followed by one. The refused drop adds no entry.
  EXPECT_EQ(received, (std::vector<text::WideText>{u"C:\\a.txt",
                                                   u"C:\\a.txt\r\nD:\\dir\r\nC:\\文\U0001F600.txt\r\n"}));
}

TEST_F(AddingTest, TheListViewIsTheRegisteredDropTarget) {
  WriteIni("type.ini", {{"*.txt", "y"}}, "ok");
  StartWithRows({});
  MakeFile("a.txt");
  // The target OLE keeps for the view is the one that adds files.
  auto* target = static_cast<IDropTarget*>(GetPropW(Control(ui::kFileList), L"OleDropTargetInterface"));
  // GetPropW returns null when the window has no such property, and the test then skips instead of
  // failing.
  if (target == nullptr) GTEST_SKIP() << "this OLE keeps no window property for its drop targets";
  FileListData data({test_files::Wide(PathOf("a.txt"))});
  DWORD effect = DROPEFFECT_COPY;
  target->DragEnter(&data, 0, {0, 0}, &effect);
  effect = DROPEFFECT_COPY;
  // Through the registered target, the drop reports failure as in the direct test, yet the file is
  // still added to the list.
  EXPECT_EQ(target->Drop(&data, 0, {0, 0}, &effect), E_FAIL);
  EXPECT_EQ(ShownPaths(), Rows{PathOf("a.txt")});
}

}  // namespace
}  // namespace ui_test

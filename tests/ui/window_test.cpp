// The window's layout, its start with and without saved state, closing, the
// tray icon and its menu, the exit, and the two batch buttons.
#include <windows.h>
#include <commctrl.h>

#include "text/names.h"
#include "ui/view/unchanged_notice.h"
#include "batch/batch_run.h"
#include "win/code_page.h"
#include "win/file_change.h"
#include "win/file_faults.h"
#include "win/long_path.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using ui::ControlId;
using ui::TextBox;

// 状态 in code page 936: the key of every set.ini section.
using test_files::kStateKey;

// ---- Layout -------------------------------------------------------------

std::wstring Caption(HWND window) {
  // The buffer holds 255 characters plus the terminator, so a longer caption comes back cut; it
  // starts zeroed, so a failed call yields an empty string.
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// Checks the main window's outer frame at 96 DPI: its caption, its fixed size of 638 by 679
// pixels, its place centred on the primary screen, and its style bits.
TEST_F(WindowTest, WindowFrameCaptionSizeAndPlace) {
  Start();
  HWND main = window->handle();
  EXPECT_EQ(Caption(main), L"文本替换工具Ostavel");
  RECT outer;
  GetWindowRect(main, &outer);
  EXPECT_EQ(outer.right - outer.left, 638);
  EXPECT_EQ(outer.bottom - outer.top, 679);
  // The centre uses integer division. On a 1920 by 1080 screen, left is (1920 - 638) / 2 = 641 and
  // top is (1080 - 679) / 2 = 200.
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 638) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 679) / 2);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE));
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  // Without the minimize box, maximize box or sizing frame, the user cannot change the window's
  // size, so the fixed layout below always fits.
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetMenu(main), nullptr);
  EXPECT_FALSE(IsWindowVisible(main)) << "shown only after the creation handler";
}

// Walks every entry of kLayoutPlaces and checks its parent, its place and size at 96 DPI, its
// caption where the table gives one, and its font.
TEST_F(WindowTest, EveryControlInItsParentPlaceSizeCaptionAndFont) {
  Start();
  HWND main = window->handle();
  HFONT gui = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  for (const LayoutPlace& place : kLayoutPlaces) {
    SCOPED_TRACE(place.id);
    HWND control = Control(place.id);
    ASSERT_NE(control, nullptr);
    // Controls marked inFrame must be children of the group frame, not of the main window, so
    // their places are measured inside the frame.
    EXPECT_EQ(GetParent(control), place.inFrame ? Control(ui::kGroupFrame) : main);
    ExpectAtPlace(main, control, place, 96);
    // A null caption in the table means the caption is not checked for that control.
    if (place.caption != nullptr) {
      EXPECT_EQ(Caption(control), place.caption);
    }
    // Only controls that ShowsText picks are expected to carry the stock GUI font; the others are
    // not asked for one.
    if (ShowsText(place.id)) {
      EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), gui);
    }
  }
  // The credit label's text is only required to be non-empty.
  EXPECT_FALSE(Caption(Control(ui::kCreditLabel)).empty());
}

// Moved to a monitor of 150 %: the window asks the size that keeps its
// proportions, takes the place the system suggests, and lays itself out at
// the new scale; moved back, it is as it was.
TEST_F(WindowTest, MovedToAMonitorOfAnotherScale) {
  Start();
  HWND main = window->handle();
  // Measures the font that the control currently uses, so a font swapped in after a DPI change is
  // what gets measured.
  const auto emHeight = [](HWND control) {
    return EmHeight(control, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  };
  // Taken at 96 DPI before any move, so it can be compared with the button's font after the move
  // to 144 DPI.
  const int em = emHeight(Control(ui::kReplaceButton));
  const auto moveTo = [&](int dpi, RECT suggested) {
    // Both words of wParam carry the same DPI and lParam points at the suggested rectangle. The
    // lambda gets its own copy, so the window's new outer rectangle is compared with exactly what
    // was sent.
    SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT outer;
    GetWindowRect(main, &outer);
    EXPECT_TRUE(EqualRect(&outer, &suggested));
  };

  SIZE asked{};
  // The window must return TRUE, meaning it filled in the size it wants at 144 DPI instead of
  // leaving the system to scale it.
  ASSERT_TRUE(SendMessageW(main, WM_GETDPISCALEDSIZE, MAKEWPARAM(144, 144),
                           reinterpret_cast<LPARAM>(&asked)));
  // Compares width / height with 638 / 679 within 2 %. An asked size of 957 by 1018 gives 957 *
  // 679 / (1018 * 638) = 649803 / 649484, about 1.0005, which passes.
  EXPECT_NEAR(asked.cx * 679.0 / (asked.cy * 638.0), 1.0, 0.02) << "its proportions";
  // The suggested place is at (40, 30) with the asked size, so the test also sees that the window
  // takes the system's position and not just its size.
  moveTo(144, {40, 30, 40 + asked.cx, 30 + asked.cy});
  for (const LayoutPlace& place : kLayoutPlaces) {
    SCOPED_TRACE(place.id);
    // A tolerance of one pixel allows for rounding when 96-DPI places are scaled by 1.5.
    ExpectAtPlace(main, Control(place.id), place, 144, 1);
  }
  EXPECT_NEAR(emHeight(Control(ui::kReplaceButton)), At(em, 144), 1);

  // Back at 96 DPI with the original 638 by 679 size. Here no tolerance is given and the stock GUI
  // font must be back, so nothing may drift after a round trip.
  moveTo(96, {10, 20, 10 + 638, 20 + 679});
  HFONT gui = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  for (const LayoutPlace& place : kLayoutPlaces) {
    SCOPED_TRACE(place.id);
    ExpectAtPlace(main, Control(place.id), place, 96);
    if (ShowsText(place.id)) {
      EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(Control(place.id), WM_GETFONT, 0, 0)), gui);
    }
  }
}

// Checks the file list's view, selection and header styles and its two columns.
TEST_F(WindowTest, FileListSettings) {
  Start();
  HWND list = Control(ui::kFileList);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(list, GWL_STYLE));
  // LVS_TYPEMASK isolates the view type, so report view is compared without the other style bits
  // getting in the way.
  EXPECT_EQ(style & LVS_TYPEMASK, static_cast<DWORD>(LVS_REPORT));
  EXPECT_TRUE(style & LVS_SINGLESEL);
  EXPECT_TRUE(style & LVS_NOSORTHEADER);
  // Without LVS_SHOWSELALWAYS the selected row is not highlighted while the list lacks focus.
  EXPECT_FALSE(style & LVS_SHOWSELALWAYS);
  EXPECT_FALSE(style & LVS_EDITLABELS);
  EXPECT_TRUE(GetWindowLongPtrW(list, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  const auto extended = static_cast<DWORD>(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
  EXPECT_TRUE(extended & LVS_EX_CHECKBOXES);
  EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
  EXPECT_TRUE(extended & LVS_EX_GRIDLINES);
  EXPECT_TRUE(extended & LVS_EX_FLATSB);
  // Without LVS_EX_HEADERDRAGDROP the user cannot reorder the columns, so column 0 always holds
  // the row number and column 1 the path.
  EXPECT_FALSE(extended & LVS_EX_HEADERDRAGDROP);
  const struct {
    const wchar_t* heading;
    int width;
  } columns[] = {{L"序列", 50}, {L"文件名", 450}};
  for (int i = 0; i < 2; ++i) {
    wchar_t heading[32] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = heading;
    column.cchTextMax = 32;
    // LVM_GETCOLUMNW returns FALSE for a column that does not exist, so the ASSERT stops before a
    // heading is read from an unfilled buffer.
    ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)));
    EXPECT_STREQ(heading, columns[i].heading);
    EXPECT_EQ(column.cx, columns[i].width);
    // LVCFMT_JUSTIFYMASK isolates the alignment bits, so other format flags do not affect the
    // check.
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
  }
}

// The four text boxes must be multiline, take Enter as a line break, wrap long lines and scroll
// only vertically. The type box must be a multi-column list that keeps the order in which items
// were added.
TEST_F(WindowTest, TextBoxAndTypeBoxSettings) {
  Start();
  for (ControlId id : {ui::kFindBox, ui::kReplaceBox, ui::kHeadBox, ui::kTailBox}) {
    HWND box = Control(id);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_STYLE));
    EXPECT_TRUE(style & ES_MULTILINE);
    // ES_WANTRETURN lets Enter insert a line break in the box instead of reaching the dialog's
    // default handling; the keyboard test near the end relies on it.
    EXPECT_TRUE(style & ES_WANTRETURN);
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_FALSE(style & WS_HSCROLL);
    EXPECT_FALSE(style & ES_AUTOHSCROLL) << "long lines wrap";
    // Without ES_NOHIDESEL the selection is hidden while the box does not have focus.
    EXPECT_FALSE(style & ES_NOHIDESEL);
    // Only a text limit above 0x7FFFFFFE passes, so any limit close to the default edit control
    // size fails.
    EXPECT_GT(static_cast<UINT>(SendMessageW(box, EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEu);
  }
  HWND types = Control(ui::kTypeBox);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(types, GWL_STYLE));
  EXPECT_TRUE(style & LBS_MULTICOLUMN);
  EXPECT_FALSE(style & LBS_SORT);
  // The horizontal scroll bar shows once the columns overflow the box.
  for (int i = 0; i < 60; ++i) window->model().InsertItem(i, text::Ascii("*.t" + std::to_string(60 - i)));
  // The 60 items are inserted through the model, and the style is read back afterwards. So model
  // changes must reach the box, and the box must grow a horizontal scroll bar once its columns no
  // longer fit.
  EXPECT_TRUE(GetWindowLongPtrW(types, GWL_STYLE) & WS_HSCROLL);
  // The box shows the types in the order they came, not sorted (which would
  // put "*.t1" first).
  for (int i : {0, 1, 59}) {
    // Index i must hold "*.t" followed by 60 - i: index 0 holds "*.t60", index 1 holds "*.t59" and
    // index 59 holds "*.t1".
    wchar_t shown[32] = {};
    // The length is checked against the 32-character buffer before LB_GETTEXT copies into it, so
    // the copy cannot overrun.
    ASSERT_LT(SendMessageW(types, LB_GETTEXTLEN, i, 0), 32);
    SendMessageW(types, LB_GETTEXT, i, reinterpret_cast<LPARAM>(shown));
    EXPECT_EQ(std::wstring(shown), L"*.t" + std::to_wstring(60 - i)) << i;
  }
  // BS_AUTOCHECKBOX makes a click toggle the tick without any handler, so the later tests can tick
  // these boxes with Click.
  for (ControlId id : {ui::kAllTypesBox, ui::kExactCaseBox, ui::kSubfoldersBox})
    EXPECT_EQ(GetWindowLongPtrW(Control(id), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);

  // The item height: the standard list box item height for the font, plus 2.
  HWND plain = CreateWindowExW(0, L"LISTBOX", L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  // A plain list box with the same font gives the reference height that the type box's height is
  // compared with.
  SendMessageW(plain, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  const auto standard = SendMessageW(plain, LB_GETITEMHEIGHT, 0, 0);
  DestroyWindow(plain);
  // For example, a standard height of 13 must come back as 15 from the type box.
  EXPECT_EQ(SendMessageW(types, LB_GETITEMHEIGHT, 0, 0), standard + 2);
}

// ---- Start ----------------------------------------------------------------

TEST_F(WindowTest, FirstStartInAnEmptyFolder) {
  // A start in an empty folder creates the four tip files empty and writes none of the three ini
  // files.
  Start();
  for (const char* tip : {"tip1.txt", "tip2.txt", "tip3.txt", "tip4.txt"}) {
    SCOPED_TRACE(tip);
    EXPECT_EQ(ReadBytes(tip), std::string());
  }
  for (const char* ini : {"set.ini", "type.ini", "all.ini"}) EXPECT_FALSE(Exists(ini)) << ini;
  // With no set.ini or type.ini there are no rows and no types, and every option and text starts
  // off or empty.
  EXPECT_EQ(window->model().RowCount(), 0);
  EXPECT_EQ(window->model().ItemCount(), 0);
  for (ControlId box : {ui::kAllTypesBox, ui::kExactCaseBox, ui::kSubfoldersBox})
    EXPECT_FALSE(Ticked(box));
  for (TextBox box : {TextBox::kFind, TextBox::kReplace, TextBox::kHead, TextBox::kTail})
    EXPECT_EQ(window->model().Text(box), u"");

  // Exactly one shell call is made, and it adds the tray icon. Its window, its id of 100, its
  // flags and its callback message are pinned to exact values that the later tray tests send back.
  ASSERT_EQ(platform.notified.size(), 1u);
  const NotifyCall& added = platform.notified[0];
  EXPECT_EQ(added.message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(added.window, window->handle());
  EXPECT_EQ(added.id, 100u);
  EXPECT_EQ(added.flags, 7u);
  EXPECT_EQ(added.callback, 0x8064u);
  // The tray tip equals the window caption checked in the first test.
  EXPECT_EQ(added.tip, L"文本替换工具Ostavel");
}

TEST_F(WindowTest, StartRestoresSavedState) {
  // set.ini holds one section per file, keyed by kStateKey. The first path carries angle brackets,
  // which are expected to come back shown as square brackets.
  WriteIni("set.ini", {{"C:\\a<1>.txt", ""}, {"D:\\b.txt", ""}}, kStateKey);
  // Only the exact value "y" ticks a type: "*.txt" ends up ticked, while "n" and the capital "Y"
  // both leave their items unticked.
  WriteIni("type.ini", {{"*.txt", "y"}, {"*.ini", "n"}, {"*.log", "Y"}}, "ok");
  const auto types = ReadBytes("type.ini");
  // In this file "alldir" set to "y" shows as the subfolders box ticked, and "daxiaoxie" set to
  // "n" leaves the exact case box unticked.
  WriteIni("all.ini", {{"alldir", "y"}, {"daxiaoxie", "n"}}, "ok");
  WriteBytes("tip1.txt", "find\r\nme");
  // Three bytes with a NUL in the middle. The text is expected to stop at the NUL.
  WriteBytes("tip2.txt", std::string("A\0B", 3));
  WriteBytes("tip3.txt", "\xce\xc4\xb1\xbe\x81");  // 文本 and a lone lead byte
  Start();

  EXPECT_EQ(ShownPaths(), (std::vector<std::string>{"C:\\a[1].txt", "D:\\b.txt"}));
  // Column 0 numbers the rows from 1, not from 0.
  EXPECT_EQ(window->model().RowText(0, 0), u"1");
  EXPECT_EQ(window->model().RowText(1, 0), u"2");
  // Rows start unticked whatever set.ini holds.
  EXPECT_EQ(Ticks(), (std::vector<bool>{false, false}));
  ASSERT_EQ(window->model().ItemCount(), 3);
  EXPECT_EQ(window->model().ItemText(0), u"*.txt");
  EXPECT_TRUE(window->model().ItemTicked(0));
  EXPECT_FALSE(window->model().ItemTicked(1));
  EXPECT_FALSE(window->model().ItemTicked(2));
  // all.ini has no entry that ticks the all-types box, so it stays unticked.
  EXPECT_FALSE(Ticked(ui::kAllTypesBox));
  EXPECT_TRUE(Ticked(ui::kSubfoldersBox));
  EXPECT_FALSE(Ticked(ui::kExactCaseBox));

  EXPECT_EQ(window->model().Text(TextBox::kFind), u"find\r\nme");
  EXPECT_EQ(window->model().Text(TextBox::kReplace), u"A");
  // The trailing lead byte has no second byte. It is kept as one unit made by text::ByteUnit
  // instead of being dropped, so the text is not shortened.
  EXPECT_EQ(window->model().Text(TextBox::kHead), u"文本" + std::u16string(1, text::ByteUnit(0x81)));
  // tip1 keeps its line break byte for byte.
  EXPECT_EQ(ReadBytes("tip1.txt"), "find\r\nme");
  // After the cut at its NUL, tip2 is rewritten to match the box.
  EXPECT_EQ(ReadBytes("tip2.txt"), "A") << "cut at its NUL";
  // tip3 comes back byte for byte, lone lead byte included, so a reload followed by a save changes
  // nothing.
  EXPECT_EQ(ReadBytes("tip3.txt"), "\xce\xc4\xb1\xbe\x81");
  // tip4 did not exist before the start and now exists, empty.
  EXPECT_EQ(ReadBytes("tip4.txt"), "");
  // all.ini still has only its two sections, in their order.
  EXPECT_EQ(IniSections("all.ini"), (std::vector<std::string>{"alldir", "daxiaoxie"}))
      << "a start writes no option";
  // type.ini is compared byte for byte with its state before the start.
  EXPECT_EQ(ReadBytes("type.ini"), types) << "ticks set by the reload are not stored (\"Y\" stays)";
}

// What the controls show is the model, whichever side changed it.
TEST_F(WindowTest, TheControlsShowTheModel) {
  // Reads the controls directly through their messages, so the test checks what is on screen and
  // not just the model.
  WriteIni("set.ini", {{"C:\\a.txt", ""}, {"D:\\b.txt", ""}}, kStateKey);
  WriteIni("type.ini", {{"*.txt", "y"}, {"*.ini", "n"}}, "ok");
  Start();
  HWND list = Control(ui::kFileList);
  HWND types = Control(ui::kTypeBox);
  // Copies up to 63 characters of a row's cell; column 0 is the row number and column 1 the path.
  const auto rowText = [&](int row, int column) {
    wchar_t text[64] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return std::wstring(text);
  };
  // In a list view with check boxes, state image 2 is the ticked box and 1 the unticked one, so
  // any other value counts as unticked here.
  const auto rowTicked = [&](int row) {
    return SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) ==
           INDEXTOSTATEIMAGEMASK(2);
  };
  const auto boxText = [&](ControlId id) {
    wchar_t text[64] = {};
    GetWindowTextW(Control(id), text, 64);
    return std::wstring(text);
  };
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
  // The second row, index 1, shows the number "2".
  EXPECT_EQ(rowText(1, 0), L"2");
  EXPECT_EQ(rowText(1, 1), L"D:\\b.txt");
  ASSERT_EQ(SendMessageW(types, LB_GETCOUNT, 0, 0), 2);
  wchar_t type[16] = {};
  SendMessageW(types, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(type));
  EXPECT_EQ(std::wstring(type), L"*.ini");

  auto& model = window->model();
  // Every change below is made on the model alone; the checks that follow read only the controls.
  model.SetRowTicked(1, true);
  model.SetRowPath(0, u"E:\\文.txt");
  model.SetCurrentRow(1);
  model.SetOption(ui::Option::kExactCase, true);
  // The emoji is one code point but two UTF-16 units, so the tail box must hold a surrogate pair.
  model.SetText(TextBox::kTail, u"t\r\n\U0001F600");
  EXPECT_FALSE(rowTicked(0));
  EXPECT_TRUE(rowTicked(1));
  EXPECT_EQ(rowText(0, 1), L"E:\\文.txt");
  EXPECT_EQ(ShownCurrentRow(), 1);
  EXPECT_TRUE(Ticked(ui::kExactCaseBox));
  EXPECT_EQ(boxText(ui::kTailBox), L"t\r\n\U0001F600");
  // tip4 was created empty at the start, so any write back of the model's own SetText would show
  // up here.
  EXPECT_EQ(ReadBytes("tip4.txt"), "") << "the model's own change is not reported back";

  // The reverse direction: typing into the control and clicking a check box must update the model.
  SetFocus(Control(ui::kHeadBox));
  TypeChar(L'h');
  EXPECT_EQ(model.Text(TextBox::kHead), u"h");
  Click(ui::kAllTypesBox);
  EXPECT_TRUE(model.OptionTicked(ui::Option::kAllTypes));
  // Deleting every row in the model must empty the list view as well.
  model.DeleteAllRows();
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

// ---- Closing, tray, exit -------------------------------------------------

TEST_F(WindowTest, CloseHidesAndKeepsRunning) {
  // WM_CLOSE only hides the window: it still exists, no exit code is recorded, and no NIM_DELETE
  // is sent for the tray icon.
  Start();
  window->Show();
  SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(window->handle()));
  EXPECT_FALSE(IsWindowVisible(window->handle()));
  EXPECT_TRUE(platform.exitCodes.empty());
  EXPECT_EQ(platform.notified.size(), 1u) << "the tray icon stays";
}

TEST_F(WindowTest, TrayLeftButtonReleaseOpensItsMenuBesideThePointer) {
  Start();
  // The fake pointer at (400, 500) must put the menu at (403, 503), three pixels right and three
  // pixels down.
  platform.cursor = {400, 500};
  // wParam carries the icon id of 100 and lParam the mouse message; only the left button's release
  // opens the menu.
  SendMessageW(window->handle(), ui::kTrayCallbackMessage, 100, WM_LBUTTONUP);
  ASSERT_EQ(platform.menus.size(), 1u);
  const MenuCall& menu = platform.menus[0];
  // Four items in this order: the title, hide, show and exit.
  EXPECT_EQ(menu.items,
            (std::vector<std::wstring>{L"文本替换器Ostavel版", L"隐藏", L"显示", L"退出"}));
  EXPECT_EQ(menu.at.x, 403);
  EXPECT_EQ(menu.at.y, 503);
  // TPM_RIGHTBUTTON lets the user choose an item with either mouse button.
  EXPECT_TRUE(menu.flags & TPM_RIGHTBUTTON);
  EXPECT_EQ(menu.owner, window->handle());
}

// A menu of the notification area closes when the user clicks elsewhere only
// if its owner was the foreground window while it was open, and the message
// after it lets the menu's loop see that it is over.
TEST_F(WindowTest, TrayMenuOpensWithTheWindowInTheForegroundAndIsFollowedByAMessage) {
  // Another window is made foreground before each opening, once with the main window hidden and
  // once with it shown.
  Start();
  HWND main = window->handle();
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    if (shown) window->Show();
    SetForegroundWindow(other);
    ASSERT_EQ(GetForegroundWindow(), other);
    platform.menus.clear();
    SendMessageW(main, ui::kTrayCallbackMessage, 100, WM_LBUTTONUP);
    ASSERT_EQ(platform.menus.size(), 1u);
    // foreground records which window was in the foreground while the menu was open, and it must
    // be the main window even when it was hidden.
    EXPECT_EQ(platform.menus[0].foreground, main);
    bool nullPosted = false;
    MSG after;
    while (PeekMessageW(&after, main, 0, 0, PM_REMOVE)) nullPosted |= after.message == WM_NULL;
    EXPECT_TRUE(nullPosted);
  }
  DestroyWindow(other);
}

// Right button release, double click, context menu, pointer moves and left button press open no
// menu.
TEST_F(WindowTest, OtherTrayEventsOpenNothing) {
  Start();
  for (LPARAM mouse : {WM_RBUTTONUP, WM_LBUTTONDBLCLK, WM_CONTEXTMENU, WM_MOUSEMOVE, WM_LBUTTONDOWN})
    SendMessageW(window->handle(), ui::kTrayCallbackMessage, 100, mouse);
  EXPECT_TRUE(platform.menus.empty());
}

TEST_F(WindowTest, TrayMenuHidesAndShows) {
  Start();
  window->Show();
  HWND main = window->handle();
  // Queues the item that the fake menu returns, then opens the tray menu so that the item is
  // chosen.
  auto choose = [&](UINT item) {
    platform.menuChoices.push_back(item);
    SendMessageW(main, ui::kTrayCallbackMessage, 100, WM_LBUTTONUP);
  };
  {
    // ShowRecorder records each hide and show of the window while it exists. Choosing show on a
    // shown window, or the title item, must record nothing.
    ShowRecorder shows(main);
    choose(ui::kMenuShow);
    choose(ui::kMenuTrayTitle);
    EXPECT_TRUE(shows.shows.empty()) << "showing a shown window changes nothing";
  }
  choose(ui::kMenuHide);
  EXPECT_FALSE(IsWindowVisible(main));
  {
    ShowRecorder shows(main);
    // Hiding a window that is already hidden records nothing either.
    choose(ui::kMenuHide);
    EXPECT_TRUE(shows.shows.empty());
  }
  choose(ui::kMenuShow);
  EXPECT_TRUE(IsWindowVisible(main));
  // No menu choice here exits the program.
  EXPECT_TRUE(platform.exitCodes.empty());
}

// The bool parameter picks the exit path: true clicks the exit button, false chooses exit from the
// tray menu.
class ExitTest : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExitTest, RemovesTheTrayIconAndEndsWithZero) {
  Start();
  window->Show();
  if (GetParam()) {
    Click(ui::kExitButton);  // "退出程序"
  } else {
    platform.menuChoices.push_back(ui::kMenuExit);
    SendMessageW(window->handle(), ui::kTrayCallbackMessage, 100, WM_LBUTTONUP);
  }
  // The second and last shell call removes the icon that the first one added, with the same id and
  // window.
  ASSERT_EQ(platform.notified.size(), 2u);
  EXPECT_EQ(platform.notified[1].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(platform.notified[1].id, 100u);
  EXPECT_EQ(platform.notified[1].window, window->handle());
  // Exactly one exit is recorded, with code 0.
  EXPECT_EQ(platform.exitCodes, std::vector<UINT>{0});
}

// testing::Bool() yields the two cases, false and true.
INSTANTIATE_TEST_SUITE_P(ButtonOrTrayMenu, ExitTest, ::testing::Bool());

// Asked whether the session may end, the window says yes and keeps running. An end that was
// cancelled (FALSE) leaves it running; only a real end (TRUE) removes the icon and exits with 0.
TEST_F(WindowTest, SessionEndIsAllowedAndEndsTheProgram) {
  Start();
  EXPECT_EQ(SendMessageW(window->handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_TRUE(platform.exitCodes.empty());
  SendMessageW(window->handle(), WM_ENDSESSION, FALSE, 0);
  EXPECT_TRUE(platform.exitCodes.empty()) << "the session goes on";
  SendMessageW(window->handle(), WM_ENDSESSION, TRUE, 0);
  ASSERT_EQ(platform.notified.size(), 2u);
  EXPECT_EQ(platform.notified[1].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(platform.exitCodes, std::vector<UINT>{0});
}

TEST_F(WindowTest, TrayIconComesBackWhenTheShellRestarts) {
  Start();
  // "TaskbarCreated" is the registered message that a restarted shell broadcasts; the window must
  // add its icon again with the same id.
  SendMessageW(window->handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  ASSERT_EQ(platform.notified.size(), 2u);
  EXPECT_EQ(platform.notified[1].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(platform.notified[1].id, 100u);
}

// ---- The batch buttons ---------------------------------------------------

class BatchTest : public WindowTest {
 protected:
  // Lists the files in set.ini and starts the window shown.
  void StartWith(const std::vector<std::pair<std::string, std::string>>& files) {
    // Writes each file, then lists its full path from PathOf as a set.ini section with an empty
    // value. The list is loaded by Start, and the window is shown so that a run's hide and show
    // can be observed.
    std::vector<std::pair<std::string, std::string>> sections;
    for (const auto& [name, content] : files) {
      WriteBytes(name, content);
      sections.push_back({PathOf(name), ""});
    }
    WriteIni("set.ini", sections, kStateKey);
    Start();
    window->Show();
  }
};

// While a run works the tray icon's tip says how far it is, counting up;
// its own tip comes back at the end. Each look at the clock moves it on by
// 100 ms, so the tip changes at most every third look.
TEST_F(BatchTest, TheTrayTipFollowsARunAndComesBack) {
  std::vector<std::pair<std::string, std::string>> files;
  // Thirty files, each "abc", so a run has a count of 30 to report.
  for (int i = 0; i < 30; ++i) files.push_back({"f" + std::to_string(i) + ".txt", "abc"});
  StartWith(files);
  window->commands().texts.Set(TextBox::kFind, u"b");
  window->commands().texts.Set(TextBox::kReplace, u"x");
  window->commands().texts.Set(TextBox::kTail, u"T");
  // Clears the recorded shell calls, starts the fake clock at 100 and clicks the button for real.
  // It returns the tips of each NIM_MODIFY call that changes the tip, in order.
  const auto tipsOf = [&](ui::ControlId button) {
    platform.notified.clear();
    platform.tick = 100;
    // Pressed as the user presses it: the run starts from the window's own message loop.
    EXPECT_EQ(MouseClick(CentreOf(Control(button))).size(), 1u);
    // The clock is set back to 0 after each run, so the next run starts from the same point.
    platform.tick = 0;
    std::vector<std::wstring> tips;
    for (const NotifyCall& call : platform.notified)
      if (call.message == NIM_MODIFY && (call.flags & NIF_TIP)) tips.push_back(call.tip);
    return tips;
  };
  const std::pair<ui::ControlId, std::wstring> runs[] = {{ui::kReplaceButton, L"正在替换："},
                                                         {ui::kAddButton, L"正在添加："}};
  for (const auto& [button, words] : runs) {
    const std::vector<std::wstring> tips = tipsOf(button);
    // At least two progress tips plus the final one that restores the caption.
    ASSERT_GE(tips.size(), 3u);
    EXPECT_EQ(tips.back(), L"文本替换工具Ostavel");
    int last = -1;
    for (std::size_t i = 0; i + 1 < tips.size(); ++i) {
      int done = -1, total = -1;
      // "@" is put before both the tip and the format, so the literal match starts on a character
      // that both share. swscanf returns 2 only when the run's words, both numbers and the
      // trailing words all match.
      ASSERT_EQ(swscanf((L"@" + tips[i]).c_str(), (L"@" + words + L"%d / %d 个文件").c_str(), &done, &total), 2)
          << test_files::Narrow(tips[i]);
      EXPECT_EQ(total, 30);
      EXPECT_GE(done, last) << "counts up";
      last = done;
    }
  }
  // "abc" becomes "axc" by the replacement, and the tail box adds "T" at the end.
  EXPECT_EQ(ReadBytes("f29.txt"), "axcT");

  // One file: how much of it has been read.
  const std::string big = std::string(5 << 20, 'y') + "b";
  WriteBytes("big.txt", big);
  WriteIni("set.ini", {{PathOf("big.txt"), ""}}, kStateKey);
  // set.ini now lists only big.txt; the empty drop makes the window reload its list from the file.
  window->commands().files.FilesDropped(u"");  // nothing dropped, but the list is reloaded
  const std::vector<std::wstring> tips = tipsOf(ui::kReplaceButton);
  ASSERT_GE(tips.size(), 2u);
  EXPECT_EQ(tips.back(), L"文本替换工具Ostavel");
  int last = -1;
  for (std::size_t i = 0; i + 1 < tips.size(); ++i) {
    int percent = -1;
    ASSERT_EQ(swscanf(tips[i].c_str(), L"正在替换：%d%%", &percent), 1) << test_files::Narrow(tips[i]);
    // Each percentage must stay between the previous one and 100.
    EXPECT_TRUE(percent >= last && percent <= 100) << percent;
    last = percent;
  }
  // Only the final "b" is replaced; the five megabytes before it come back as they were.
  EXPECT_EQ(ReadBytes("big.txt"), std::string(5 << 20, 'y') + "x");
}

// Through the window and the tray menu: a run that changes files offers
// "撤销上次修改" before "退出"; choosing it puts every file back, says so
// from the tray icon, and the item goes. A file changed after the run stays
// as the user left it, and the balloon says why. The offer outlives the
// program. Only the last run is undone: a second run ends the first one's.
TEST_F(BatchTest, TheTrayMenuUndoesTheLastRun) {
  // Runs keep their undo data in a journal folder under the test's own folder.
  writeSetup = win::ShippedWriteSetup(test_files::Widen(PathOf("journal")));
  const std::string gbk = "\xC4\xE3\xBA\xC3 foobar\r\n", utf8 = "\xE4\xB8\xAD foobar\r\n";
  StartWith({{"gbk.txt", gbk}, {"utf8.txt", utf8}, {"later.txt", "foobar"}});
  // Sets the find and replace texts, then presses the replace button with a real mouse click
  // through the message loop.
  const auto replace = [&](const char16_t* find, const char16_t* replacement) {
    window->commands().texts.Set(TextBox::kFind, find);
    window->commands().texts.Set(TextBox::kReplace, replacement);
    // Pressed as the user presses it.
    EXPECT_EQ(MouseClick(CentreOf(Control(ui::kReplaceButton))).size(), 1u);
  };
  replace(u"foobar", u"新的");
  ASSERT_NE(ReadBytes("gbk.txt"), gbk);
  // Opens the tray menu, pumps the messages it leaves, and returns the items of the last menu
  // shown, or an empty list if none was shown.
  const auto trayItems = [&] {
    platform.menus.clear();
    SendMessageW(window->handle(), ui::kTrayCallbackMessage, 100, WM_LBUTTONUP);
    window->PumpMessages();
    return platform.menus.empty() ? std::vector<std::wstring>{} : platform.menus.back().items;
  };
  std::vector<std::wstring> items = trayItems();
  ASSERT_GE(items.size(), 2u);
  // The undo item sits second to last, just before exit.
  EXPECT_EQ(items[items.size() - 2], L"撤销上次修改");
  EXPECT_EQ(items.back(), L"退出");

  // The offer is still there after a restart.
  program.reset();
  Start();
  window->Show();
  items = trayItems();
  EXPECT_NE(std::find(items.begin(), items.end(), L"撤销上次修改"), items.end());

  // later.txt is changed after the run, so the undo must not overwrite it.
  WriteBytes("later.txt", "the user's own");
  platform.notified.clear();
  platform.menuChoices.push_back(ui::kMenuUndo);
  trayItems();
  EXPECT_EQ(ReadBytes("gbk.txt"), gbk);
  EXPECT_EQ(ReadBytes("utf8.txt"), utf8);
  EXPECT_EQ(ReadBytes("later.txt"), "the user's own");
  ASSERT_FALSE(platform.notified.empty());
  // The notification counts two files restored (gbk.txt and utf8.txt) and one not restored
  // (later.txt).
  EXPECT_EQ(platform.notified.back().info, L"已撤销上次修改：2 个文件已恢复，1 个文件未恢复。点击查看原因。");
  platform.messages.clear();
  // A click on the balloon opens one message with the undo caption and the reason that later.txt
  // was changed after the run.
  SendMessageW(window->handle(), ui::kTrayCallbackMessage, 100, NIN_BALLOONUSERCLICK);
  window->PumpMessages();
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].caption, L"撤销上次修改");
  EXPECT_NE(platform.messages[0].text.find(L"运行后又被修改过"), std::wstring::npos) << test_files::Narrow(platform.messages[0].text);
  items = trayItems();
  // After the undo the item is gone, so the undo itself cannot be undone.
  EXPECT_EQ(std::find(items.begin(), items.end(), L"撤销上次修改"), items.end()) << "an undo is not undone";

  replace(u"foobar", u"one");
  // The second run replaces the first run's output, so the undo can tell the two runs apart.
  replace(u"one", u"two");
  ASSERT_EQ(ReadBytes("gbk.txt"), "\xC4\xE3\xBA\xC3 two\r\n");
  platform.menuChoices.push_back(ui::kMenuUndo);
  trayItems();
  EXPECT_EQ(ReadBytes("gbk.txt"), "\xC4\xE3\xBA\xC3 one\r\n") << "the second run undone, not the first";
}

// With no files listed, neither button hides the window, even with find and head texts set.
TEST_F(BatchTest, EmptyListDoesNothingAndNeverHides) {
  Start();
  window->Show();
  window->commands().texts.Set(TextBox::kFind, u"a");
  window->commands().texts.Set(TextBox::kHead, u"h");
  ShowRecorder shows(window->handle());
  Click(ui::kReplaceButton);
  Click(ui::kAddButton);
  EXPECT_TRUE(shows.shows.empty());
  EXPECT_TRUE(IsWindowVisible(window->handle()));
}

TEST_F(BatchTest, ReplaceHidesRunsAndShowsAgain) {
  StartWith({{"one.txt", "abc ABC abc"}, {"two.txt", "xabcx"}});
  window->commands().texts.Set(TextBox::kFind, u"abc");
  window->commands().texts.Set(TextBox::kReplace, u"文");
  ShowRecorder shows(window->handle());
  Click(ui::kReplaceButton);
  // The recorder sees one hide and one show, in that order, and the window ends visible.
  EXPECT_EQ(shows.shows, (std::vector<bool>{false, true}));
  EXPECT_TRUE(IsWindowVisible(window->handle()));
  // Both "abc" and "ABC" in one.txt were replaced, because exact case is off.
  EXPECT_EQ(ReadBytes("one.txt"), "\xce\xc4 \xce\xc4 \xce\xc4") << "case ignored";
  EXPECT_EQ(ReadBytes("two.txt"), "x\xce\xc4x");
}

// A run that leaves a file unchanged comes back as any run does, then says so
// once from the tray icon; the list stays in the tray menu until a run that
// changes every file.
TEST_F(BatchTest, FilesLeftUnchangedAreToldOnceAndListedWithTheirReason) {
  // held.txt is opened with a share mode of 0 for the length of the run, so the run cannot change
  // it while free.txt changes.
  StartWith({{"held.txt", "abc"}, {"free.txt", "abc"}});
  window->commands().texts.Set(TextBox::kFind, u"abc");
  window->commands().texts.Set(TextBox::kReplace, u"z");
  HANDLE held = CreateFileA(PathOf("held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  platform.notified.clear();
  Click(ui::kReplaceButton);
  CloseHandle(held);
  EXPECT_TRUE(IsWindowVisible(window->handle()));
  EXPECT_EQ(ReadBytes("held.txt"), "abc");
  EXPECT_EQ(ReadBytes("free.txt"), "z");
  // Exactly one shell call follows the run: a NIM_MODIFY that carries a balloon.
  ASSERT_EQ(platform.notified.size(), 1u);
  EXPECT_EQ(platform.notified[0].message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(platform.notified[0].flags & NIF_INFO, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(platform.notified[0].infoTitle, L"有文件未能修改");
  // rfind with a position of 0 returns 0 only if the text starts with the given words. On failure
  // the text's length is printed instead of the text itself.
  EXPECT_EQ(platform.notified[0].info.rfind(L"1 个文件未能修改", 0), 0u) << platform.notified[0].info.size();

  // Queues a menu choice (nullopt means that no item is chosen) and opens the tray menu with the
  // icon's own id.
  auto openTrayMenu = [&](std::optional<UINT> choice) {
    platform.menuChoices.push_back(choice);
    SendMessageW(window->handle(), ui::kTrayCallbackMessage, ui::kTrayIconId, WM_LBUTTONUP);
    return platform.menus.back().items;
  };
  const std::vector<std::wstring> items = openTrayMenu(ui::kMenuUnchanged);
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[items.size() - 2], L"查看未修改的文件");
  EXPECT_EQ(items.back(), L"退出");
  SendMessageW(window->handle(), ui::kTrayCallbackMessage, ui::kTrayIconId, NIN_BALLOONUSERCLICK);
  // Two messages, one from the menu item and one from the balloon click, and both must list the
  // same file.
  ASSERT_EQ(platform.messages.size(), 2u);
  for (const auto& m : platform.messages) {
    // Each message names held.txt with its reason and leaves free.txt out.
    EXPECT_NE(m.text.find(test_files::Widen(PathOf("held.txt"))), std::wstring::npos);
    EXPECT_NE(m.text.find(L"文件正被其他程序占用"), std::wstring::npos);
    EXPECT_EQ(m.text.find(test_files::Widen(PathOf("free.txt"))), std::wstring::npos);
  }

  // A run that changes every file is quiet and takes the list away.
  platform.notified.clear();
  // held.txt is no longer open, so this run is expected to leave no file unchanged.
  Click(ui::kReplaceButton);
  EXPECT_TRUE(platform.notified.empty());
  // With no unchanged files left, exit is last and the list item no longer appears.
  EXPECT_EQ(openTrayMenu(std::nullopt).back(), L"退出");
  EXPECT_EQ(std::count(platform.menus.back().items.begin(), platform.menus.back().items.end(),
                       L"查看未修改的文件"), 0);
}

// A start that put right what a killed run left says so once from the tray
// icon, with the program's own write setup; a click on that notification
// lists each file with what became of it, and a later start is quiet.
TEST_F(BatchTest, AStartThatPutsFilesRightSaysSoOnceAndListsThemOnAClick) {
  // The program's own write setup, so a start finds the journal that the killed run left behind.
  writeSetup = win::ShippedWriteSetup(test_files::Widen(PathOf("journal")));
  std::string content;
  while (content.size() < (3u << 19)) content += "abc and more text\r\n";
  WriteBytes("half.txt", content);
  // A change in place ended at its second write, as a kill ends it.
  win::faults::SetHook([count = 0](win::faults::Step s) mutable -> DWORD {
    if (s == win::faults::Step::kRestore) return ERROR_IO_DEVICE;
    return s == win::faults::Step::kWriteInPlace && ++count == 2 ? ERROR_IO_DEVICE : 0;
  });
  {
    // The slot is scoped so that it ends before the hook is cleared.
    win::JournalSlot slot(writeSetup.journalFolder);
    batch::AddHeadAndTail(test_files::Wide(PathOf("half.txt")), u"H", u"T",
                          {win::SwapMethod::kNone, writeSetup.journalFolder}, slot);
  }
  win::faults::SetHook({});
  ASSERT_NE(ReadBytes("half.txt"), content);

  // The start of the program is what finds and puts right the half-changed file, before the window
  // is shown.
  StartWith({{"other.txt", "abc"}});
  EXPECT_TRUE(ReadBytes("half.txt") == content);
  // The icon's NIM_ADD, then one notification about the interrupted change.
  ASSERT_EQ(platform.notified.size(), 2u) << "the icon, then one notification";
  EXPECT_EQ(platform.notified[1].flags & NIF_INFO, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(platform.notified[1].infoTitle, L"上次中断的修改已处理");
  EXPECT_EQ(platform.notified[1].info.rfind(L"上次修改中断时有 1 个文件未改完", 0), 0u);
  SendMessageW(window->handle(), ui::kTrayCallbackMessage, ui::kTrayIconId, NIN_BALLOONUSERCLICK);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].caption, L"上次中断的修改已处理");
  // The path is followed by a line break and an indented outcome, the form that RecoveredList
  // produces below.
  EXPECT_NE(platform.messages[0].text.find(test_files::Widen(PathOf("half.txt")) + L"\r\n    已恢复为修改前的内容"),
            std::wstring::npos)
      << platform.messages[0].text.size();
  // Opens the menu without choosing an item, only to read its items.
  platform.menuChoices.push_back(std::nullopt);
  SendMessageW(window->handle(), ui::kTrayCallbackMessage, ui::kTrayIconId, WM_LBUTTONUP);
  const std::vector<std::wstring>& items = platform.menus.back().items;
  EXPECT_EQ(std::count(items.begin(), items.end(), L"查看上次中断的修改"), 1);

  // After a restart the interrupted change is already handled, so only the icon is added.
  program.reset();
  platform.notified.clear();
  Start();
  ASSERT_EQ(platform.notified.size(), 1u) << "the icon alone";
}

// A character outside the code page, typed into a box, reaches a UTF-8 file,
// leaves a GBK file as it was (named with its reason), and is in its box
// again after a restart.
TEST_F(BatchTest, ATextOutsideTheCodePageReachesUtf8FilesAndSurvivesARestart) {
  // One UTF-8 file and one GBK file, each with " abc" after a leading character.
  StartWith({{"utf8.txt", "\xE4\xB8\xAD abc"}, {"gbk.txt", "\xD6\xD0 abc"}});
  SetFocus(Control(ui::kFindBox));
  for (wchar_t c : std::wstring(L"abc")) TypeChar(c);
  SetFocus(Control(ui::kReplaceBox));
  // The emoji is typed as its two UTF-16 units, one after the other, as the keyboard delivers a
  // surrogate pair.
  for (wchar_t c : std::wstring(L"\U0001F600")) TypeChar(c);
  platform.notified.clear();
  MouseClick(CentreOf(Control(ui::kReplaceButton)));
  // Pumps messages until the window is back and a notification has arrived, since the run starts
  // from the message loop.
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window->handle()) && !platform.notified.empty(); }));
  // In the UTF-8 file, "abc" becomes the emoji's four UTF-8 bytes.
  EXPECT_EQ(ReadBytes("utf8.txt"), "\xE4\xB8\xAD \xF0\x9F\x98\x80");
  EXPECT_EQ(ReadBytes("gbk.txt"), "\xD6\xD0 abc");
  ASSERT_EQ(window->model().unchanged().size(), 1u);
  // The GBK file is the only unchanged file, with the reason that its encoding cannot hold the
  // text.
  EXPECT_EQ(window->model().unchanged()[0].reason, ui::Reason::kTextNotHeld);
  // tip2 is saved as a UTF-8 byte order mark followed by the emoji, because the code page cannot
  // hold the text.
  EXPECT_EQ(ReadBytes("tip2.txt"), "\xEF\xBB\xBF\xF0\x9F\x98\x80");

  program.reset();
  Start();
  // After a restart both the model and the box hold the emoji again, read back from tip2, and tip2
  // stays unchanged.
  EXPECT_EQ(window->model().Text(TextBox::kReplace), u"\U0001F600");
  wchar_t shown[8] = {};
  GetWindowTextW(Control(ui::kReplaceBox), shown, 8);
  EXPECT_EQ(std::wstring(shown), L"\U0001F600");
  EXPECT_EQ(ReadBytes("tip2.txt"), "\xEF\xBB\xBF\xF0\x9F\x98\x80");
}

// The texts of the notice come from the resources, numbers filled in.
TEST(UnchangedNotice, ReasonsAndListFromTheResources) {
  // Known system errors map to fixed reason texts; the unknown code 1234 gets a generic text with
  // its number filled in.
  const std::pair<std::uint32_t, const wchar_t*> reasons[] = {
      {ERROR_ACCESS_DENIED, L"没有修改权限"},       {ERROR_LOCK_VIOLATION, L"文件正被其他程序占用"},
      {ERROR_HANDLE_DISK_FULL, L"磁盘空间不足"},    {ERROR_WRITE_PROTECT, L"磁盘写保护"},
      {ERROR_BAD_PATHNAME, L"系统不接受此路径"}, {1234, L"错误代码 1234"}};
  for (const auto& [error, reason] : reasons)
    EXPECT_EQ(ui::UnchangedReason(ui::Reason::kSystemError, error), reason) << error;
  EXPECT_EQ(ui::UnchangedReason(ui::Reason::kTextNotHeld, 0), L"文字无法用此文件的编码保存");
  // A journal that cannot be written is named as such, whatever its error.
  EXPECT_EQ(ui::UnchangedReason(ui::Reason::kNoJournal, ERROR_ACCESS_DENIED),
            L"无法在程序所在文件夹保存还原信息");
  EXPECT_EQ(ui::UnchangedReason(ui::Reason::kChangedMeanwhile, 0), L"运行中被其他程序修改");
  EXPECT_EQ(ui::UnchangedReason(ui::Reason::kWaiting, 0),
            L"上次中断的修改尚未恢复，在此之前不修改此文件");
  EXPECT_EQ(ui::UnchangedTitle(), L"有文件未能修改");
  // The count is put into the summary as a plain number: 12 gives "12 个文件…".
  EXPECT_EQ(ui::UnchangedSummary(12), L"12 个文件未能修改，内容保持原样。点击查看是哪些文件及原因。");
  const std::vector<ui::UnchangedFile> files{{u"C:\\a", ui::Reason::kSystemError, 5},
                                             {u"C:\\b", ui::Reason::kSystemError, 32},
                                             {u"C:\\c", ui::Reason::kSystemError, 5}};
  // The limit of 2 lists the first two files in order and counts the rest: 3 files, 2 shown, "另有 1
  // 个文件". Error 5 gets the same text as ERROR_ACCESS_DENIED, and 32 the same as
  // ERROR_LOCK_VIOLATION.
  EXPECT_EQ(ui::UnchangedList(files, 2),
            L"以下 3 个文件未能修改，内容保持原样：\r\n"
            L"\r\nC:\\a\r\n    没有修改权限"
            L"\r\nC:\\b\r\n    文件正被其他程序占用"
            L"\r\n\r\n……另有 1 个文件");
}

// What the user is told of the files of an interrupted change: its own title
// and list, with an outcome for each file.
TEST(RecoveredNotice, OutcomesAndListFromTheResources) {
  using Outcome = ui::RecoveredFile::Outcome;
  // The recovery notice has its own title, and its summary fills in the count of 2.
  EXPECT_EQ(ui::RecoveredTitle(), L"上次中断的修改已处理");
  EXPECT_EQ(ui::RecoveredSummary(2), L"上次修改中断时有 2 个文件未改完，已逐个处理。点击查看每个文件的结果。");
  const std::vector<ui::RecoveredFile> files{
      {u"C:\\a", Outcome::kPutBack, u"", 0},
      {u"C:\\b", Outcome::kKeptAside, u"C:\\p\\journal\\20261213-101500", 0},
      {u"C:\\c", Outcome::kWaiting, u"", ERROR_SHARING_VIOLATION},
      {u"M:\\d", Outcome::kVolumeMissing, u"", 0}};
  // Each file is given as its path on one line and its outcome indented by four spaces. A file
  // kept aside gets a second indented line with the path where its old content lies.
  EXPECT_EQ(ui::RecoveredList(files),
            L"上次修改中断时，以下 4 个文件未改完：\r\n"
            L"\r\nC:\\a\r\n    已恢复为修改前的内容"
            L"\r\nC:\\b\r\n    中断后已被其他程序修改，为免覆盖新的修改未恢复此文件；修改前的内容另存在：\r\n"
            L"    C:\\p\\journal\\20261213-101500"
            L"\r\nC:\\c\r\n    暂时无法恢复（文件正被其他程序占用），以后启动程序或开始修改时会再试；在此之前不修改此文件"
            L"\r\nM:\\d\r\n    所在的磁盘现在不可用，以后启动程序或开始修改时会再试；修改前的内容仍保存着");
}

// With exact case ticked, only the lowercase "abc" is replaced and "ABC" stays.
TEST_F(BatchTest, ReplaceWithExactCaseLeavesOtherCaseAlone) {
  StartWith({{"one.txt", "abc ABC"}});
  window->commands().texts.Set(TextBox::kFind, u"abc");
  window->commands().texts.Set(TextBox::kReplace, u"z");
  Click(ui::kExactCaseBox);
  Click(ui::kReplaceButton);
  EXPECT_EQ(ReadBytes("one.txt"), "z ABC");
}

// Empty texts change no file, but each button still hides and shows the window, giving four
// records for two clicks.
TEST_F(BatchTest, EmptyTextsTouchNoFileButStillHideAndShow) {
  StartWith({{"one.txt", "abc"}});
  ShowRecorder shows(window->handle());
  Click(ui::kReplaceButton);
  Click(ui::kAddButton);
  EXPECT_EQ(shows.shows, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(ReadBytes("one.txt"), "abc");
}

TEST_F(BatchTest, AddTakesHeadAndTailOfTheBoxesForEveryRowTickedOrNot) {
  StartWith({{"one.txt", "mid"}, {"two.txt", ""}});
  window->model().SetRowTicked(1, true);
  window->commands().texts.Set(TextBox::kHead, u"H\r\n");
  window->commands().texts.Set(TextBox::kTail, u"\r\nT");
  Click(ui::kAddButton);
  EXPECT_EQ(ReadBytes("one.txt"), "H\r\nmid\r\nT");
  EXPECT_EQ(ReadBytes("two.txt"), "H\r\n\r\nT");
}

// Makes row 1 current and clicks the up arrow, which moves two.txt to the top. The batch then uses
// the order that the view shows.
TEST_F(BatchTest, TakesThePathsAsTheViewShowsThemAfterAMove) {
  StartWith({{"one.txt", "a"}, {"two.txt", "b"}});
  window->model().SetCurrentRow(1);
  MouseClick(CentreOf(Control(ui::kUpArrow)));  // up arrow
  ASSERT_EQ(ShownPaths(), (std::vector<std::string>{PathOf("two.txt"), PathOf("one.txt")}));
  window->commands().texts.Set(TextBox::kHead, u"H");
  Click(ui::kAddButton);
  EXPECT_EQ(ReadBytes("one.txt"), "Ha");
  EXPECT_EQ(ReadBytes("two.txt"), "Hb");
  // The list keeps the moved order after the batch, because a run does not read set.ini again.
  EXPECT_EQ(ShownPaths(), (std::vector<std::string>{PathOf("two.txt"), PathOf("one.txt")}))
      << "a batch does not reload the list";
}

// ---- Keyboard: keys posted to the focused control, handled by the pump that
// the message loop also uses ----------------------------------------------

class KeyboardTest : public WindowTest {
 protected:
  // Every keyboard test starts with the window shown, so that focus and key handling work as they
  // do for the user.
  void SetUp() override {
    WindowTest::SetUp();
    Start();
    window->Show();
  }
  // Shift with Tab moves the focus backwards.
  void Tab(bool back) { PressKey(VK_TAB, back ? unsigned{kShift} : 0u); }
};

// One tab step: the control with focus, the direction, and the control that must get the focus.
struct TabCase {
  const char* name;
  ControlId from;
  bool back;
  ControlId to;
};
// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const TabCase& tabCase, std::ostream* out) { *out << tabCase.name; }

class TabOrderTest : public KeyboardTest, public ::testing::WithParamInterface<TabCase> {};

// Sets the focus, checks that it took, presses Tab once and checks where the focus lands.
TEST_P(TabOrderTest, MovesTheFocusToTheNextControlInReadingOrder) {
  SetFocus(Control(GetParam().from));
  ASSERT_EQ(GetFocus(), Control(GetParam().from));
  Tab(GetParam().back);
  EXPECT_EQ(GetFocus(), Control(GetParam().to));
}

// The cases cover the step into and out of the group frame and the wrap in both directions between
// the file list and the exit button. Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TabOrderTest,
    ::testing::Values(TabCase{"ListToBrowse", ui::kFileList, false, ui::kAddFilesButton},
                      TabCase{"TypeBoxToAddType", ui::kTypeBox, false, ui::kAddTypeButton},
                      TabCase{"FindBoxToItsClearButton", ui::kFindBox, false, ui::kClearFindButton},
                      TabCase{"ReplaceBoxToItsClearButton", ui::kReplaceBox, false, ui::kClearReplaceButton},
                      TabCase{"OutOfTheFrameAndBack", ui::kClearReplaceButton, false, ui::kHeadBox},
                      TabCase{"LastWrapsToFirst", ui::kExitButton, false, ui::kFileList},
                      TabCase{"FirstBackToLast", ui::kFileList, true, ui::kExitButton},
                      TabCase{"HeadBoxBackToAClearButton", ui::kHeadBox, true, ui::kClearReplaceButton},
                      TabCase{"CheckBoxBackToCheckBox", ui::kSubfoldersBox, true,
                              ui::kExactCaseBox}),
    [](const auto& info) { return std::string(info.param.name); });

// Tab must move the focus without putting a tab character into the box, so the text and tip1 stay
// "abc".
TEST_F(KeyboardTest, TabLeavesATextBoxWithoutTypingIntoIt) {
  window->commands().texts.Set(TextBox::kFind, u"abc");
  HWND box = Control(ui::kFindBox);
  SetFocus(box);
  Tab(false);
  EXPECT_EQ(window->model().Text(TextBox::kFind), u"abc");
  EXPECT_EQ(ReadBytes("tip1.txt"), "abc");
  EXPECT_EQ(GetFocus(), Control(ui::kClearFindButton));
  Tab(true);
  EXPECT_EQ(GetFocus(), box);
  // EM_GETSEL packs the start in the low word and the end in the high word: all of "abc" selected
  // gives 0 and 3.
  EXPECT_EQ(SendMessageW(box, EM_GETSEL, 0, 0), MAKELRESULT(0, 3)) << "entered with all selected";
}

// Enter in the tail box inserts CR LF, and tip4 saves it as is.
TEST_F(KeyboardTest, EnterInATextBoxIsALineBreakThatIsSaved) {
  SetFocus(Control(ui::kTailBox));
  TypeChar(L'a');
  PressKey(VK_RETURN);
  TypeChar(L'b');
  EXPECT_EQ(window->model().Text(TextBox::kTail), u"a\r\nb");
  EXPECT_EQ(ReadBytes("tip4.txt"), "a\r\nb");
}

// The space key on the focused clear button clicks it, which empties the head box and its tip file
// tip3.
TEST_F(KeyboardTest, SpaceOnAFocusedButtonStillClicksIt) {
  window->commands().texts.Set(TextBox::kHead, u"x");
  SetFocus(Control(ui::kClearHeadButton));  // clears 编辑框_首
  PressKey(VK_SPACE);
  EXPECT_EQ(window->model().Text(TextBox::kHead), u"");
  EXPECT_EQ(ReadBytes("tip3.txt"), "");
}

}  // namespace
}  // namespace ui_test

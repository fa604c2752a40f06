// The window driven as a user drives it: presses at screen points that the
// system routes to the window on top there, and keys that pass through the
// program's own message pump. Every sweep checks the same things after each
// step: every control still where it was, the program running, the window
// shown, and the stores holding what the controls show.
#include <windows.h>
#include <commctrl.h>

#include <map>

#include "text/names.h"
#include "ui_fixture.h"
#include "win/code_page.h"

namespace ui_test {
namespace {

using ui::ControlId;
using ui::TextBox;

constexpr char kStateKey[] = "\xd7\xb4\xcc\xac";  // 状态

// Every control that takes the focus, in reading order.
constexpr ControlId kFocusable[] = {
    ui::kFileList,   ui::kAddFilesButton,  ui::kTickAllButton,      ui::kInvertTicksButton,     ui::kDeleteTickedButton,
    ui::kClearListButton,    ui::kTypeBox,       ui::kAddTypeButton,       ui::kAllTypesBox,  ui::kDeleteTypesButton,
    ui::kFindBox,    ui::kClearFindButton,       ui::kReplaceBox,    ui::kClearReplaceButton,      ui::kHeadBox,
    ui::kClearHeadButton,    ui::kTailBox,       ui::kClearTailButton,       ui::kExactCaseBox, ui::kSubfoldersBox,
    ui::kReplaceButton, ui::kAddButton,  ui::kExitButton};

// Every window of the layout, labels and frame included.
constexpr ControlId kAll[] = {
    ui::kFileListLabel,  ui::kFileList, ui::kAddFilesButton, ui::kTickAllButton,   ui::kUpArrow,
    ui::kInvertTicksButton, ui::kDownArrow, ui::kDeleteTickedButton,     ui::kClearListButton,    ui::kTypeLabel,
    ui::kTypeBox, ui::kAddTypeButton,  ui::kAllTypesBox,  ui::kDeleteTypesButton,    ui::kFindLabel,
    ui::kFindBox, ui::kClearFindButton,  ui::kReplaceLabel,       ui::kReplaceBox, ui::kClearReplaceButton,
    ui::kHeadLabel,  ui::kHeadBox,  ui::kClearHeadButton,      ui::kTailLabel,     ui::kTailBox,
    ui::kClearTailButton, ui::kExactCaseBox, ui::kSubfoldersBox, ui::kReplaceButton, ui::kAddButton,
    ui::kExitButton, ui::kCreditLabel,   ui::kGroupFrame};

constexpr TextBox kBoxes[] = {TextBox::kFind, TextBox::kReplace, TextBox::kHead, TextBox::kTail};
constexpr ControlId kBoxIds[] = {ui::kFindBox, ui::kReplaceBox, ui::kHeadBox, ui::kTailBox};
constexpr const char* kTips[] = {"tip1.txt", "tip2.txt", "tip3.txt", "tip4.txt"};

class InputTest : public WindowTest {
 protected:
  // A window shown with rows, types, ticked options and texts.
  void SetUp() override {
    WindowTest::SetUp();
    WriteList();
    WriteIni("type.ini", {{"*.txt", "y"}, {"*.log", "n"}, {"<x>", "y"}}, "ok");
    WriteIni("all.ini", {{"alldir", "y"}}, "ok");
    for (int i = 0; i < 4; ++i) WriteBytes(kTips[i], "text " + std::to_string(i) + "\r\nline");
    Start();
    window->Show();
    window->PumpMessages();
    for (ControlId id : kAll) {
      RECT area;
      GetWindowRect(Control(id), &area);
      places[id] = {Control(id), GetParent(Control(id)), area};
    }
  }
  void WriteList() {
    WriteIni("set.ini",
             {{PathOf("a.txt"), ""}, {PathOf("b<1>.txt"), ""}, {PathOf("c.txt"), ""}}, kStateKey);
  }
  // Lists the files again once a step has emptied the list, so that the next
  // step has rows to work on.
  void RelistIfEmpty() {
    if (window->model().RowCount() > 0) return;
    WriteList();
    window->commands().files.FilesDropped(u"");  // nothing dropped, but the list is reloaded
  }
  // Brings the hidden window back as the user does, through the tray menu.
  void ShowFromTheTray() {
    platform.menuChoices.push_back(ui::kMenuShow);
    SendMessageW(window->handle(), ui::kTrayCallbackMessage, 100, WM_LBUTTONUP);
    window->PumpMessages();
  }

  // What holds after any input: every window of the layout exists in its
  // parent at its place, the program runs, the window is shown (unless
  // `shown` says otherwise) and the stores hold what the controls show.
  void ExpectWhole(bool shown = true) {
    for (ControlId id : kAll) {
      SCOPED_TRACE(::testing::Message() << "control " << id);
      const Place& place = places[id];
      ASSERT_TRUE(IsWindow(place.handle)) << "destroyed";
      EXPECT_EQ(Control(id), place.handle);
      EXPECT_EQ(GetParent(place.handle), place.parent);
      EXPECT_TRUE(IsWindowVisible(place.handle) || !shown);
      RECT area;
      GetWindowRect(place.handle, &area);
      EXPECT_TRUE(EqualRect(&area, &place.area)) << "moved";
    }
    EXPECT_EQ(IsWindowVisible(window->handle()) != FALSE, shown);
    if (shown) {
      // The keys still reach a control once the window is active. (Wine under
      // a bare X server may leave a window that comes back from hiding
      // inactive: the X focus events of the hiding come late. The user then
      // clicks on its title bar.)
      if (GetActiveWindow() != window->handle()) SetForegroundWindow(window->handle());
      EXPECT_EQ(GetActiveWindow(), window->handle());
      EXPECT_TRUE(IsChild(window->handle(), GetFocus())) << "no control has the focus";
    }
    EXPECT_TRUE(platform.exitCodes.empty()) << "the program ended";
    ExpectStoresFollowTheControls();
  }

  void ExpectStoresFollowTheControls() {
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(ReadBytes(kTips[i]), win::ToCodePage(window->model().Text(kBoxes[i])).value_or("?"))
          << kTips[i];
    const std::pair<ControlId, const char*> options[] = {{ui::kAllTypesBox, "alltype"},
                                                         {ui::kSubfoldersBox, "alldir"},
                                                         {ui::kExactCaseBox, "daxiaoxie"}};
    for (const auto& [box, section] : options)
      EXPECT_EQ(IniValue("all.ini", section, "ok") == "y", Ticked(box)) << section;
    std::vector<std::string> types, rows;
    for (int i = 0; i < window->model().ItemCount(); ++i) {
      types.push_back(*win::ToCodePage(text::EscapeSectionName(window->model().ItemText(i))));
      EXPECT_EQ(IniValue("type.ini", types.back(), "ok"), window->model().ItemTicked(i) ? "y" : "n");
    }
    EXPECT_EQ(IniSections("type.ini"), types);
    for (int row = 0; row < window->model().RowCount(); ++row)
      rows.push_back(*win::ToCodePage(text::EscapeSectionName(window->model().RowText(row, 1))));
    EXPECT_EQ(IniSections("set.ini"), rows);
  }

  struct Place {
    HWND handle;
    HWND parent;
    RECT area;
  };
  std::map<ControlId, Place> places;
};

// ---- Where a press lands ----------------------------------------------------

// The centre of a control and the middle of each of its four edges, `inset`
// pixels inside.
std::vector<POINT> PointsOf(HWND control, int inset) {
  RECT area;
  GetWindowRect(control, &area);
  const POINT centre = CentreOf(control);
  return {centre,
          {area.left + inset, centre.y},
          {area.right - 1 - inset, centre.y},
          {centre.x, area.top + inset},
          {centre.x, area.bottom - 1 - inset}};
}

TEST_F(InputTest, EveryClickableControlIsTheWindowUnderItsCentreAndItsEdges) {
  for (ControlId id : kClickable) {
    HWND control = Control(id);
    for (const POINT& at : PointsOf(control, 0))
      EXPECT_EQ(WindowFromPoint(at), control) << "control " << id << " at " << at.x << "," << at.y;
  }
}

// Pressed 3 pixels inside the edges: Wine under a bare X server delivers no
// press on the 2-pixel sunken border of a control (where a press does nothing
// anyway); the scroll bars are inside that.
TEST_F(InputTest, PressesThroughTheSystemReachEveryClickableControl) {
  for (ControlId id : kClickable) {
    for (const POINT& at : PointsOf(Control(id), 3)) {
      SCOPED_TRACE(::testing::Message() << "control " << id << " at " << at.x << "," << at.y);
      RelistIfEmpty();
      const auto pressed = MouseClick(at);
      ASSERT_EQ(pressed.size(), 1u);
      // The file list's column header is a part of it.
      EXPECT_TRUE(pressed[0] == Control(id) || IsChild(Control(id), pressed[0]));
      if (id == ui::kExitButton) {  // "退出程序"
        EXPECT_EQ(platform.exitCodes, std::vector<UINT>{0});
        platform.exitCodes.clear();
      }
      ExpectWhole();
    }
  }
}

// 按钮4 and 按钮5 are children of the window beside the frame; a click on
// them must empty their boxes and store the empty texts.
TEST_F(InputTest, ClearButtonsBesideTheFrameWorkByMouse) {
  const std::pair<ControlId, TextBox> buttons[] = {{ui::kClearReplaceButton, TextBox::kReplace},
                                                   {ui::kClearHeadButton, TextBox::kHead}};
  for (const auto& [button, box] : buttons) {
    SCOPED_TRACE(::testing::Message() << "button " << button);
    MouseClick(CentreOf(Control(button)));
    EXPECT_EQ(window->model().Text(box), u"");
  }
  EXPECT_EQ(ReadBytes("tip2.txt"), "");
  EXPECT_EQ(ReadBytes("tip3.txt"), "");
  EXPECT_EQ(ReadBytes("tip1.txt"), "text 0\r\nline");
}

// A text box answers the right button with its own context menu, which a
// timer in the menu's loop closes as a click elsewhere would.
int contextMenus = 0;
void CALLBACK CloseContextMenu(HWND, UINT, UINT_PTR, DWORD) {
  HWND menu = FindWindowW(L"#32768", nullptr);
  if (menu == nullptr || !IsWindowVisible(menu)) return;
  ++contextMenus;
  EndMenu();
}

TEST_F(InputTest, RightButtonOnEveryClickableControl) {
  contextMenus = 0;
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, CloseContextMenu);
  for (ControlId id : kClickable) {
    SCOPED_TRACE(::testing::Message() << "control " << id);
    const auto pressed = MouseClick(CentreOf(Control(id)), Button::kRight);
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0], Control(id));
    ExpectWhole();
  }
  KillTimer(nullptr, timer);
  EXPECT_EQ(contextMenus, 4) << "one for each text box";
}

TEST_F(InputTest, DoubleClickOnEveryClickableControl) {
  for (ControlId id : kClickable) {
    SCOPED_TRACE(::testing::Message() << "control " << id);
    RelistIfEmpty();
    const auto pressed = MouseClick(CentreOf(Control(id)), Button::kLeft, 2);
    ASSERT_EQ(pressed.size(), 2u);
    EXPECT_EQ(pressed[1], Control(id));
    if (id == ui::kExitButton) {
      EXPECT_FALSE(platform.exitCodes.empty());
      platform.exitCodes.clear();
    }
    ExpectWhole();
  }
}

TEST_F(InputTest, WheelOverEachList) {
  // Rows enough for the file list to scroll.
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 40; ++i) files.push_back({PathOf("f" + std::to_string(i) + ".txt"), ""});
  WriteIni("set.ini", files, kStateKey);
  window->commands().files.FilesDropped(u"");  // nothing dropped, but the list is reloaded
  for (ControlId id : {ui::kFileList, ui::kTypeBox}) {
    SCOPED_TRACE(::testing::Message() << "control " << id);
    MouseClick(CentreOf(Control(id)));
    EXPECT_TRUE(MouseWheel(CentreOf(Control(id))));
    ExpectWhole();
  }
  EXPECT_GT(SendMessageW(Control(ui::kFileList), LVM_GETTOPINDEX, 0, 0), 0) << "scrolled down";
}

// ---- Keys -------------------------------------------------------------------

TEST_F(InputTest, EscInEveryTextBoxLeavesTheWindowWhole) {
  for (ControlId box : kBoxIds) {
    SCOPED_TRACE(::testing::Message() << "box " << box);
    SetFocus(Control(box));
    PressKey(VK_ESCAPE);
    ExpectWhole();
  }
  // The clear buttons still clear the boxes whose texts they belong to.
  Click(ui::kClearReplaceButton);
  EXPECT_EQ(ReadBytes("tip2.txt"), "");
}

struct KeyCase {
  const char* name;
  WPARAM key;
  unsigned modifiers;
};
void PrintTo(const KeyCase& key, std::ostream* out) { *out << key.name; }

class KeySweepTest : public InputTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeySweepTest, InEveryControlLeavesTheWindowWhole) {
  const KeyCase& key = GetParam();
  // What Ctrl+V pastes.
  if (OpenClipboard(window->handle())) {
    EmptyClipboard();
    const wchar_t pasted[] = L"pasted 文";
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof pasted);
    memcpy(GlobalLock(block), pasted, sizeof pasted);
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
  }
  const bool closes = key.key == VK_F4 && key.modifiers == kAlt;
  for (ControlId id : kFocusable) {
    SCOPED_TRACE(::testing::Message() << "control " << id);
    RelistIfEmpty();
    SetFocus(Control(id));
    ASSERT_EQ(GetFocus(), Control(id));
    PressKey(key.key, key.modifiers);
    // Space clicks the focused button; "退出程序" then exits.
    if (id == ui::kExitButton && key.key == VK_SPACE) {
      EXPECT_EQ(platform.exitCodes, std::vector<UINT>{0});
      platform.exitCodes.clear();
    }
    ExpectWhole(!closes);
    if (!closes) continue;
    ShowFromTheTray();
    ExpectWhole();
    EXPECT_EQ(GetFocus(), Control(id)) << "the focus comes back to where it was";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeySweepTest,
    ::testing::Values(KeyCase{"Esc", VK_ESCAPE, 0}, KeyCase{"Enter", VK_RETURN, 0},
                      KeyCase{"Tab", VK_TAB, 0}, KeyCase{"ShiftTab", VK_TAB, kShift},
                      KeyCase{"Space", VK_SPACE, 0}, KeyCase{"Delete", VK_DELETE, 0},
                      KeyCase{"Back", VK_BACK, 0}, KeyCase{"F2", VK_F2, 0},
                      KeyCase{"AltF4", VK_F4, kAlt},
                      KeyCase{"CtrlA", 'A', kCtrl},
                      KeyCase{"CtrlC", 'C', kCtrl},
                      KeyCase{"CtrlV", 'V', kCtrl},
                      KeyCase{"CtrlX", 'X', kCtrl},
                      KeyCase{"CtrlZ", 'Z', kCtrl}, KeyCase{"Left", VK_LEFT, 0},
                      KeyCase{"Right", VK_RIGHT, 0}, KeyCase{"Up", VK_UP, 0},
                      KeyCase{"Down", VK_DOWN, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ui_test

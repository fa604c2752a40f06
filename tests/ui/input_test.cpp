// The window driven as a user drives it: presses at screen points that the
// system routes to the window on top there, and keys that pass through the
// program's own message pump. Every sweep checks the same things after each
// step: every control still where it was, the program running, the window
// shown, and the stores holding what the controls show.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <map>

#include "text/names.h"
#include "ui_fixture.h"
#include "win/code_page.h"

namespace ui_test {
namespace {

using ui::ControlId;
using ui::TextBox;

using test_files::kStateKey;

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
constexpr std::pair<ControlId, const char*> kOptions[] = {
    {ui::kAllTypesBox, "alltype"}, {ui::kSubfoldersBox, "alldir"}, {ui::kExactCaseBox, "daxiaoxie"}};

// What the user sees, and what the program asked of the desktop.
struct Seen {
  std::vector<text::WideText> texts;  // the four text boxes
  std::vector<bool> options;          // in the order of kOptions
  std::vector<std::string> rows;
  std::vector<bool> rowTicks;
  int currentRow;
  std::vector<text::WideText> types;
  std::vector<std::optional<bool>> typeTicks;
  std::size_t menus, asked, exits;
  HWND focus;
};

// What one press of a control changes in what is seen; `after` for what the
// press may set freely (where a press on the list lands among its rows).
using Effect = void (*)(Seen& expected, const Seen& after, HWND control, POINT at);

template <typename T>
void KeepWhere(std::vector<T>& items, const std::vector<bool>& drop) {
  std::vector<T> kept;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!drop[i]) kept.push_back(items[i]);
  items = kept;
}

void Nothing(Seen&, const Seen&, HWND, POINT) {}
void ToggleOption(Seen& e, int option) { e.options[option] = !e.options[option]; }
void SwapRows(Seen& e, int step) {
  const int target = e.currentRow + step;
  if (e.currentRow < 0 || target < 0 || target >= static_cast<int>(e.rows.size())) return;
  std::swap(e.rows[e.currentRow], e.rows[target]);  // the ticks stay where they are
  e.currentRow = target;
}

struct PressEffect {
  ControlId id;
  Effect effect;
};
const PressEffect kPressEffects[] = {
    // A press on the list lands on a row, its tick box or the empty part
    // below: the selection and a tick may follow it.
    {ui::kFileList, [](Seen& e, const Seen& after, HWND, POINT) {
       e.currentRow = after.currentRow;
       if (e.rowTicks.size() == after.rowTicks.size()) e.rowTicks = after.rowTicks;
     }},
    {ui::kAddFilesButton, [](Seen& e, const Seen&, HWND, POINT) { ++e.menus; }},  // the menu, closed unchosen
    {ui::kTickAllButton, [](Seen& e, const Seen&, HWND, POINT) { e.rowTicks.assign(e.rowTicks.size(), true); }},
    {ui::kUpArrow, [](Seen& e, const Seen&, HWND, POINT) { SwapRows(e, -1); }},
    {ui::kInvertTicksButton, [](Seen& e, const Seen&, HWND, POINT) { e.rowTicks.flip(); }},
    {ui::kDownArrow, [](Seen& e, const Seen&, HWND, POINT) { SwapRows(e, 1); }},
    {ui::kDeleteTickedButton, [](Seen& e, const Seen& after, HWND, POINT) {
       const std::vector<bool> ticked = e.rowTicks;
       KeepWhere(e.rows, ticked);
       KeepWhere(e.rowTicks, ticked);
       if (std::find(ticked.begin(), ticked.end(), true) != ticked.end()) e.currentRow = after.currentRow;
     }},
    {ui::kClearListButton, [](Seen& e, const Seen& after, HWND, POINT) {
       e.rows.clear();
       e.rowTicks.clear();
       e.currentRow = after.currentRow;
     }},
    // A press on an item's tick box toggles it; elsewhere it selects.
    {ui::kTypeBox, [](Seen& e, const Seen&, HWND box, POINT at) {
       ScreenToClient(box, &at);
       const auto hit = SendMessageW(box, LB_ITEMFROMPOINT, 0, MAKELPARAM(at.x, at.y));
       if (HIWORD(hit) != 0) return;
       RECT area;
       SendMessageW(box, LB_GETITEMRECT, LOWORD(hit), reinterpret_cast<LPARAM>(&area));
       auto& tick = e.typeTicks[LOWORD(hit)];
       if (at.x < area.left + (area.bottom - area.top) && tick) tick = !*tick;
     }},
    {ui::kAddTypeButton, [](Seen& e, const Seen&, HWND, POINT) { ++e.asked; }},  // the input box, cancelled
    {ui::kAllTypesBox, [](Seen& e, const Seen&, HWND, POINT) { ToggleOption(e, 0); }},
    {ui::kDeleteTypesButton, [](Seen& e, const Seen&, HWND, POINT) {
       std::vector<bool> ticked;
       for (const auto& tick : e.typeTicks) ticked.push_back(tick.value_or(false));
       KeepWhere(e.types, ticked);
       KeepWhere(e.typeTicks, ticked);
     }},
    {ui::kFindBox, Nothing},
    {ui::kClearFindButton, [](Seen& e, const Seen&, HWND, POINT) { e.texts[0].clear(); }},
    {ui::kReplaceBox, Nothing},
    {ui::kClearReplaceButton, [](Seen& e, const Seen&, HWND, POINT) { e.texts[1].clear(); }},
    {ui::kHeadBox, Nothing},
    {ui::kClearHeadButton, [](Seen& e, const Seen&, HWND, POINT) { e.texts[2].clear(); }},
    {ui::kTailBox, Nothing},
    {ui::kClearTailButton, [](Seen& e, const Seen&, HWND, POINT) { e.texts[3].clear(); }},
    {ui::kExactCaseBox, [](Seen& e, const Seen&, HWND, POINT) { ToggleOption(e, 2); }},
    {ui::kSubfoldersBox, [](Seen& e, const Seen&, HWND, POINT) { ToggleOption(e, 1); }},
    // The runs: the listed files do not exist, so nothing changes but the
    // window's hiding and showing.
    {ui::kReplaceButton, Nothing},
    {ui::kAddButton, Nothing},
    {ui::kExitButton, [](Seen& e, const Seen&, HWND, POINT) { ++e.exits; }},
};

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
    // The display's word that the window is active comes back through its
    // queue, later when the machine is busy.
    PumpUntil([&] { return GetActiveWindow() == window->handle(); });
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
      EXPECT_EQ(GetActiveWindow(), window->handle());
      EXPECT_TRUE(IsChild(window->handle(), GetFocus())) << "no control has the focus";
    }
    EXPECT_TRUE(platform.exitCodes.empty()) << "the program ended";
    ExpectStoresFollowTheControls(shown);
  }

  // Each store against the control it serves: a text box's own text against
  // its tip file, an option box's tick against all.ini, the type box's texts
  // and drawn ticks against type.ini, and the listed paths against set.ini.
  // Rows keep no ticks in a store, and a move of rows is not saved, so the
  // paths are compared as a set.
  void ExpectStoresFollowTheControls(bool shown) {
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(ReadBytes(kTips[i]), win::ToCodePage(ShownText(kBoxIds[i])).value_or("?")) << kTips[i];
    for (const auto& [box, section] : kOptions)
      EXPECT_EQ(IniValue("all.ini", section, "ok") == "y", Ticked(box)) << section;
    std::vector<std::string> types;
    for (const text::WideText& type : ShownTypes())
      types.push_back(*win::ToCodePage(text::EscapeSectionName(type)));
    EXPECT_EQ(IniSections("type.ini"), types);
    if (shown) {
      const std::vector<std::optional<bool>> ticks = ShownTypeTicks();
      for (std::size_t i = 0; i < ticks.size() && i < types.size(); ++i)
        if (ticks[i]) EXPECT_EQ(IniValue("type.ini", types[i], "ok"), *ticks[i] ? "y" : "n") << types[i];
    }
    std::vector<std::string> rows;
    for (const std::string& path : ShownPaths())
      rows.push_back(*win::ToCodePage(text::EscapeSectionName(win::FromCodePage(path))));
    std::vector<std::string> listed = IniSections("set.ini");
    std::sort(rows.begin(), rows.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, rows);
  }

  Seen Look() const {
    Seen seen;
    for (ControlId box : kBoxIds) seen.texts.push_back(ShownText(box));
    for (const auto& option : kOptions) seen.options.push_back(Ticked(option.first));
    seen.rows = ShownPaths();
    seen.rowTicks = Ticks();
    seen.currentRow = ShownCurrentRow();
    seen.types = ShownTypes();
    seen.typeTicks = ShownTypeTicks();
    seen.menus = platform.menus.size();
    seen.asked = platform.asked.size();
    seen.exits = platform.exitCodes.size();
    seen.focus = GetFocus();
    return seen;
  }
  static void ExpectSeen(const Seen& after, const Seen& expected) {
    EXPECT_EQ(after.texts, expected.texts);
    EXPECT_EQ(after.options, expected.options);
    EXPECT_EQ(after.rows, expected.rows);
    EXPECT_EQ(after.rowTicks, expected.rowTicks);
    EXPECT_EQ(after.currentRow, expected.currentRow);
    EXPECT_EQ(after.types, expected.types);
    EXPECT_EQ(after.typeTicks, expected.typeTicks);
    EXPECT_EQ(after.menus, expected.menus);
    EXPECT_EQ(after.asked, expected.asked);
    EXPECT_EQ(after.exits, expected.exits);
    EXPECT_EQ(after.focus, expected.focus);
  }
  // Presses a control `clicks` times in a row (twice: a double click) at a
  // screen point, and checks that each press made the change the table
  // gives it and no other.
  void PressAndExpectItsEffect(const PressEffect& press, POINT at, int clicks = 1) {
    RelistIfEmpty();
    HWND control = Control(press.id);
    const Seen before = Look();
    const auto pressed = MouseClick(at, Button::kLeft, clicks);
    ASSERT_EQ(pressed.size(), static_cast<std::size_t>(clicks));
    // The file list's column header is a part of it.
    for (HWND reached : pressed) EXPECT_TRUE(reached == control || IsChild(control, reached));
    const Seen after = Look();
    Seen expected = before;
    for (int i = 0; i < clicks; ++i) press.effect(expected, after, control, at);
    if (std::find(std::begin(kFocusable), std::end(kFocusable), press.id) != std::end(kFocusable))
      expected.focus = control;
    ExpectSeen(after, expected);
    platform.exitCodes.clear();
    ExpectWhole();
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
  ASSERT_EQ(std::size(kPressEffects), std::size(kClickable));
  for (const PressEffect& press : kPressEffects) {
    for (const POINT& at : PointsOf(Control(press.id), 3)) {
      SCOPED_TRACE(::testing::Message() << "control " << press.id << " at " << at.x << "," << at.y);
      PressAndExpectItsEffect(press, at);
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

// A double click is two presses: each makes its change (a tick box ticked
// and unticked, a list cleared once and then found empty).
TEST_F(InputTest, DoubleClickOnEveryClickableControl) {
  for (const PressEffect& press : kPressEffects) {
    SCOPED_TRACE(::testing::Message() << "control " << press.id);
    PressAndExpectItsEffect(press, CentreOf(Control(press.id)), 2);
  }
}

// One notch of the wheel scrolls the list under the pointer, and only that.
TEST_F(InputTest, WheelOverEachList) {
  // Rows and types enough for both lists to scroll.
  std::vector<std::pair<std::string, std::string>> files, types;
  for (int i = 0; i < 40; ++i) files.push_back({PathOf("f" + std::to_string(i) + ".txt"), ""});
  for (int i = 0; i < 60; ++i) types.push_back({"*.t" + std::to_string(i), i % 2 ? "y" : "n"});
  WriteIni("set.ini", files, kStateKey);
  WriteIni("type.ini", types, "ok");
  window->commands().files.FilesDropped(u"");  // nothing dropped, but the list is reloaded
  window->commands().types.Reload();
  const auto top = [&](ControlId list) {
    return SendMessageW(Control(list), list == ui::kFileList ? LVM_GETTOPINDEX : LB_GETTOPINDEX, 0, 0);
  };
  for (const auto& [id, other] : {std::pair{ui::kFileList, ui::kTypeBox}, std::pair{ui::kTypeBox, ui::kFileList}}) {
    SCOPED_TRACE(::testing::Message() << "control " << id);
    const auto before = top(id), otherBefore = top(other);
    const Seen seen = Look();
    EXPECT_TRUE(MouseWheel(CentreOf(Control(id))));
    EXPECT_GT(top(id), before) << "scrolled on";
    EXPECT_EQ(top(other), otherBefore) << "the other list stays";
    Seen now = Look();
    now.typeTicks = seen.typeTicks;  // the items in view moved
    ExpectSeen(now, seen);
    ExpectWhole();
  }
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

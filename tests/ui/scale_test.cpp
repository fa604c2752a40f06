// The window and the input box at the display scales users run: 100 %, 125 %,
// 150 % and 200 %. The system reads its scale once when a process starts
// (under Wine from the prefix's LogPixels), so the test sets the scale and
// runs itself again as a child for each one; the child checks the window at
// that scale against what the parent measured at 96 dots per inch.
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <string>

#include "ui/view/display_scale.h"
#include "ui/view/res/resource.h"
#include "test_files.h"
#include "processes.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
// What the children are told: their scale, and the em heights of the two
// fonts at 96 dots per inch.
constexpr char kDpiVariable[] = "OSTAVEL_SCALE_DPI";
constexpr char kGuiEmVariable[] = "OSTAVEL_SCALE_GUI_EM";
constexpr char kDialogEmVariable[] = "OSTAVEL_SCALE_DIALOG_EM";
constexpr char kTickVariable[] = "OSTAVEL_SCALE_TICK";  // the file list's tick box

// A length of the 96-dpi layout at `dpi`, rounded to the nearest pixel,
// halves up: the test's own reckoning, not the program's.

int EnvNumber(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::atoi(value);
}

HFONT FontOf(HWND control) {
  return reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
}

std::wstring TextOf(HWND control) {
  wchar_t text[256] = {};
  GetWindowTextW(control, text, 256);
  return text;
}

// The caption's width and em height in the control's own font fit the
// control's client area, less the tick box of a check box. `byHeight` false:
// the control is lower than its font at 96 dots per inch already (标签5, 11
// pixels), so only its width is checked.
void ExpectCaptionFits(HWND control, int dpi, bool byHeight = true) {
  const std::wstring caption = TextOf(control);
  if (caption.empty()) return;
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, FontOf(control));
  SIZE extent{};
  GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  RECT area;
  GetClientRect(control, &area);
  int room = area.right - area.left;
  wchar_t className[32] = {};
  GetClassNameW(control, className, 32);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  if (lstrcmpiW(className, L"Button") == 0 && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX)
    room -= At(13 + 3, dpi);  // the tick box and the gap after it
  EXPECT_LE(extent.cx, room);
  if (byHeight) EXPECT_LE(EmHeight(control, FontOf(control)), area.bottom - area.top);
}

int IconSide(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 0;
  BITMAP mask{};
  GetObjectW(info.hbmMask, sizeof mask, &mask);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return mask.bmWidth;
}

SIZE TickBoxSize(HWND list) {
  int width = 0, height = 0;
  ImageList_GetIconSize(
      reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_STATE, 0)), &width,
      &height);
  return {width, height};
}

bool SetScale(DWORD dpi) {
  return RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &dpi,
                         sizeof dpi) == ERROR_SUCCESS;
}

// An input box as the program opens it; the system makes and lays it out.
INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG;
}

struct InputBox {
  InputBox()
      : handle(CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_INPUT_BOX),
                                  nullptr, QuietDialog, 0)) {
    SetDlgItemTextW(handle, IDC_INPUT_PROMPT, L"添加文件类型");
  }
  ~InputBox() { DestroyWindow(handle); }
  HWND handle;
};

// ---- The parent: one child per scale --------------------------------------

// The tests a child runs at its scale.
constexpr int kChildTests = 3;

TEST(DisplayScale, TheWindowAtEveryScale) {
  if (EnvNumber(kDpiVariable) != 0) GTEST_SKIP() << "a child at one scale";
  ASSERT_EQ(ui::SystemDpi(), ui::kLayoutDpi) << "the prefix starts at 96 dots per inch";
  InputBox box;
  ASSERT_NE(box.handle, nullptr);
  const int guiEm = EmHeight(nullptr, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  const int dialogEm = EmHeight(box.handle, FontOf(box.handle));
  SetEnvironmentVariableA(kGuiEmVariable, std::to_string(guiEm).c_str());
  SetEnvironmentVariableA(kDialogEmVariable, std::to_string(dialogEm).c_str());
  // The tick box of a list view at 96 dots per inch.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_POPUP | LVS_REPORT, 0, 0, 100, 100,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(list, nullptr);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES);
  const SIZE tick = TickBoxSize(list);
  DestroyWindow(list);
  ASSERT_GT(tick.cx, 0);
  SetEnvironmentVariableA(kTickVariable, std::to_string(tick.cx).c_str());

  for (const DWORD dpi : {96, 120, 144, 192}) {
    SCOPED_TRACE(testing::Message() << "at " << dpi << " dpi");
    ASSERT_TRUE(SetScale(dpi));
    SetEnvironmentVariableA(kDpiVariable, std::to_string(dpi).c_str());
    EXPECT_TRUE(test_processes::RanToTheirEnd(
        test_processes::RunChildTests(test_processes::Self(), L"--gtest_filter=AtOneScale.*", L"", 120000),
        kChildTests));
  }
  SetEnvironmentVariableA(kDpiVariable, nullptr);
  EXPECT_TRUE(SetScale(ui::kLayoutDpi));
}

// ---- A child: the window at its one scale ---------------------------------

class AtOneScale : public WindowTest {
 protected:
  void SetUp() override {
    dpi = EnvNumber(kDpiVariable);
    if (dpi == 0) GTEST_SKIP() << "run by DisplayScale at each scale";
    ASSERT_EQ(ui::SystemDpi(), dpi) << "the scale did not take";
    WindowTest::SetUp();
  }
  int dpi = 0;
};

TEST_F(AtOneScale, EveryControlAtItsScaledPlaceWithItsCaptionWhole) {
  Start();
  HWND main = window->handle();
  ASSERT_EQ(ui::WindowDpi(main), dpi);
  for (const LayoutPlace& place : kLayoutPlaces) {
    SCOPED_TRACE(place.id);
    HWND control = Control(place.id);
    ExpectAtPlace(main, control, place, dpi, 1);
    if (!ShowsText(place.id)) continue;
    const int guiEm = EnvNumber(kGuiEmVariable);
    EXPECT_NEAR(EmHeight(control, FontOf(control)), At(guiEm, dpi), 1)
        << "the font follows the scale";
    ExpectCaptionFits(control, dpi, place.height >= guiEm);
  }
  // The arrows and the tray icon are images of the scaled size.
  for (ui::ControlId arrow : {ui::kUpArrow, ui::kDownArrow})
    EXPECT_EQ(IconSide(reinterpret_cast<HICON>(GetWindowLongPtrW(Control(arrow), GWLP_USERDATA))),
              At(16, dpi));
  ASSERT_FALSE(platform.notified.empty());
  EXPECT_EQ(platform.notified.front().message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(IconSide(platform.notified.front().icon), At(16, dpi));
  // The tick boxes of both lists follow the scale: the type box draws them as
  // high as its items, which follow its font; the file list's images are
  // small icons.
  const int itemHeight =
      static_cast<int>(SendMessageW(Control(ui::kTypeBox), LB_GETITEMHEIGHT, 0, 0));
  EXPECT_GE(itemHeight, EmHeight(main, FontOf(Control(ui::kTypeBox))) + 2);
  const SIZE tick = TickBoxSize(Control(ui::kFileList));
  EXPECT_NEAR(tick.cx, At(EnvNumber(kTickVariable), dpi), 1);
  EXPECT_NEAR(tick.cy, At(EnvNumber(kTickVariable), dpi), 1);
}

// At every scale a press reaches what it is aimed at: the system answers
// each control at its centre and 3 pixels inside each edge.
TEST_F(AtOneScale, EveryControlIsTheWindowWherePressesAimAtIt) {
  Start();
  window->Show();
  for (ui::ControlId id : kClickable) {
    HWND control = Control(id);
    RECT area;
    GetWindowRect(control, &area);
    const POINT centre = CentreOf(control);
    for (const POINT& at : {centre, POINT{area.left + 3, centre.y}, POINT{area.right - 4, centre.y},
                            POINT{centre.x, area.top + 3}, POINT{centre.x, area.bottom - 4}}) {
      HWND reached = WindowFromPoint(at);
      EXPECT_TRUE(reached == control || IsChild(control, reached))
          << "control " << id << " at " << at.x << "," << at.y;
    }
  }
}

TEST_F(AtOneScale, TheInputBoxFollowsTheScale) {
  InputBox box;
  ASSERT_NE(box.handle, nullptr);
  EXPECT_NEAR(EmHeight(box.handle, FontOf(box.handle)),
              At(EnvNumber(kDialogEmVariable), dpi), 1);
  for (int id : {IDC_INPUT_PROMPT, IDOK, IDCANCEL}) {
    SCOPED_TRACE(id);
    ExpectCaptionFits(GetDlgItem(box.handle, id), dpi);
  }
}

}  // namespace
}  // namespace ui_test

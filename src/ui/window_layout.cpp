// The frame, the controls and their faces, and how the commands read and set
// the controls.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <iterator>

#include "ui/main_window.h"
#include "ui/res/resource.h"
#include "ui/wide_text.h"

namespace ui {
namespace {

// The three window classes RegisterClasses makes: the main window, the group frame and the picture
// control. Only the first is probed to learn whether all three are registered already.
constexpr wchar_t kWindowClass[] = L"OstavelMainWindow";
constexpr wchar_t kFrameClass[] = L"OstavelGroupFrame";
constexpr wchar_t kPictureClass[] = L"OstavelPicture";

// Picks the class, the styles and the creation parameter that CreateControls gives a control.
enum class Kind { kLabel, kButton, kCheckBox, kTextBox, kFileList, kTypeBox, kPicture };

// One row of kControls: the place and size are passed unscaled to CreateWindowExW in the parent's
// client coordinates, the caption becomes the window text, and id becomes the child's control ID,
// which control() later finds with GetDlgItem.
struct ControlSpec {
  ControlId id;
  Kind kind;
  bool inFrame;  // child of 分组框2, else of the window
  int x, y, width, height;
  const wchar_t* caption;
};

// Places are relative to the parent: a child of the frame at (x, y) stands
// at (x + 2, y - 14) in the window's client area.
constexpr ControlSpec kControls[] = {
    {kLabel1, Kind::kLabel, true, 10, 16, 48, 24, L"文件列表"},
    {kFileList, Kind::kFileList, true, 68, 19, 462, 203, L""},
    {kBrowseButton, Kind::kButton, true, 544, 24, 62, 24, L"添加文件"},
    {kButton10, Kind::kButton, true, 544, 64, 62, 24, L"全选列表"},
    {kPicture1, Kind::kPicture, true, 528, 72, 14, 16, L""},
    {kButton13, Kind::kButton, true, 544, 104, 62, 24, L"反选列表"},
    {kPicture2, Kind::kPicture, true, 531, 136, 16, 16, L""},
    {kButton12, Kind::kButton, true, 544, 144, 62, 24, L"删除选中"},
    {kButton2, Kind::kButton, true, 544, 184, 62, 24, L"清空列表"},
    {kLabel4, Kind::kLabel, true, 9, 224, 48, 24, L"文件格式"},
    {kTypeBox, Kind::kTypeBox, true, 67, 224, 467, 64, L""},
    {kButton7, Kind::kButton, true, 544, 224, 62, 24, L"添加格式"},
    {kAllTypesBox, Kind::kCheckBox, true, 9, 259, 45, 17, L"*.*"},
    {kButton8, Kind::kButton, true, 544, 266, 62, 24, L"删除格式"},
    {kLabel2, Kind::kLabel, true, 12, 294, 48, 24, L"查找内容"},
    {kFindBox, Kind::kTextBox, true, 67, 294, 467, 64, L""},
    {kButton1, Kind::kButton, true, 544, 319, 62, 24, L"清空内容"},
    {kLabel3, Kind::kLabel, true, 11, 363, 48, 24, L"替换内容"},
    {kReplaceBox, Kind::kTextBox, true, 66, 364, 467, 64, L""},
    {kButton4, Kind::kButton, false, 546, 373, 62, 24, L"清空内容"},
    {kLabel5, Kind::kLabel, true, 8, 438, 49, 11, L"首-添加"},
    {kHeadBox, Kind::kTextBox, true, 67, 434, 467, 64, L""},
    {kButton5, Kind::kButton, false, 546, 441, 62, 24, L"清空内容"},
    {kLabel6, Kind::kLabel, true, 11, 501, 48, 24, L"尾-添加"},
    {kTailBox, Kind::kTextBox, true, 66, 506, 467, 64, L""},
    {kButton3, Kind::kButton, true, 544, 524, 62, 24, L"清空内容"},
    {kExactCaseBox, Kind::kCheckBox, true, 137, 581, 80, 24, L"区分大小写"},
    {kSubfoldersBox, Kind::kCheckBox, true, 221, 581, 96, 24, L"包含子文件夹"},
    {kReplaceButton, Kind::kButton, true, 318, 581, 62, 24, L" 开始替换"},
    {kAddButton, Kind::kButton, true, 434, 581, 62, 24, L" 开始添加"},
    {kButton6, Kind::kButton, true, 544, 581, 62, 24, L"退出程序"},
    {kLabel7, Kind::kLabel, false, 211, 606, 384, 18, L"Ostavel 批量文本替换工具 · 感谢使用"},
};

// A stock object, so it is never deleted and every control can share the one handle.
HFONT GuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// Loads an icon resource from the executable at size by size pixels; LoadImageW returns null when
// the resource cannot be loaded.
HICON LoadIconImage(int id, int size) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                       IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// The standard list box item height for the GUI font.
int StandardItemHeight(HWND window) {
  // The GUI font is selected into the window's DC only for the measurement, and the old object is
  // put back before the DC is released. The result is the font's height in pixels: a font 13
  // pixels tall makes type items 15 tall.
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, GuiFont());
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return metrics.tmHeight;
}

// The buffer has room for the terminator GetWindowTextW writes; the string is then cut to the
// count actually copied, so an empty box gives an empty string.
std::wstring WindowTextW(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(
      GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// BoxText and SetBoxText index this by the TextBox value, so entry n is the edit box for TextBox
// value n.
constexpr ControlId kTextBoxIds[] = {kFindBox, kReplaceBox, kHeadBox, kTailBox};

}  // namespace

bool MainWindow::RegisterClasses() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW probe{};
  probe.cbSize = sizeof probe;
  // Finding the main class means an earlier call got this far, so nothing more is registered.
  if (GetClassInfoExW(instance, kWindowClass, &probe)) return true;

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES;
  // Loads the list view class before any control is made; CreateControls needs it for the file
  // list.
  InitCommonControlsEx(&controls);

  WNDCLASSEXW window{};
  window.cbSize = sizeof window;
  window.lpfnWndProc = WndProc;
  window.hInstance = instance;
  window.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512))  /* IDC_ARROW */;
  // A system colour index plus one stands in for an HBRUSH in a window class, here the button face
  // colour.
  window.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window.lpszClassName = kWindowClass;
  // The large and small icons are loaded at the system's own icon sizes, so neither the title bar
  // nor the taskbar has to rescale one image.
  window.hIcon = LoadIconImage(IDI_APP, GetSystemMetrics(SM_CXICON));
  window.hIconSm = LoadIconImage(IDI_APP, GetSystemMetrics(SM_CXSMICON));
  if (!RegisterClassExW(&window)) return false;

  WNDCLASSEXW frame{};
  frame.cbSize = sizeof frame;
  frame.lpfnWndProc = FrameProc;
  frame.hInstance = instance;
  frame.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512))  /* IDC_ARROW */;
  frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  frame.lpszClassName = kFrameClass;
  if (!RegisterClassExW(&frame)) return false;

  WNDCLASSEXW picture{};
  picture.cbSize = sizeof picture;
  picture.lpfnWndProc = PictureProc;
  picture.hInstance = instance;
  picture.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512))  /* IDC_ARROW */;
  picture.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  picture.lpszClassName = kPictureClass;
  return RegisterClassExW(&picture) != 0;
}

// Centres the window on the primary screen: a 1920-pixel-wide screen and a 640-pixel-wide window
// give left = (1920 - 640) / 2 = 640.
bool MainWindow::Create() {
  if (!RegisterClasses()) return false;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - kWindowWidth) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - kWindowHeight) / 2;
  // this travels as the creation parameter: WndProc stores it and sets window_ at WM_NCCREATE, and
  // WM_CREATE (CreateControls, the drop registration, the start command) runs inside this call.
  // The style has no sizing border and no maximize box.
  CreateWindowExW(0, kWindowClass, L"文本替换工具Ostavel", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                  left, top, kWindowWidth, kWindowHeight, nullptr, nullptr,
                  GetModuleHandleW(nullptr), this);
  // Success is read from window_, which WndProc set during creation, rather than from the returned
  // handle.
  return window_ != nullptr;
}

// 分组框2: a plain child window that draws a group frame and passes its
// children's reports on to the window.
LRESULT CALLBACK MainWindow::FrameProc(HWND frame, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    // A multi-line edit answers Esc by closing its parent, as it would close
    // a dialog box; the frame would destroy itself and everything in it. The
    // window's own close request is what hides it.
    case WM_CLOSE:
      return 0;
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
      // Children of the frame report to it, their parent; passing the report on and returning its
      // result lets HandleMessage answer WM_NOTIFY and the owner-draw messages for them as if they
      // were its own children.
      return SendMessageW(GetParent(frame), message, w, l);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(frame, &paint);
      RECT area;
      GetClientRect(frame, &area);
      area.top += 6;  // where a group box draws its top edge
      DrawEdge(dc, &area, EDGE_ETCHED, BF_RECT);
      EndPaint(frame, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(frame, message, w, l);
  }
}

// 图片框1 and 图片框2: the 16-pixel image of their icon, unscaled, from the
// top-left corner; a left-button release is reported as a click.
LRESULT CALLBACK MainWindow::PictureProc(HWND picture, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    // The icon handle comes from CreateControls as the creation parameter and is kept in the
    // window's user data for WM_PAINT. The picture only borrows it; the handles are held in
    // upArrow_ and downArrow_. Breaking out lets DefWindowProcW finish the creation.
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
      SetWindowLongPtrW(picture, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(picture, &paint);
      auto icon = reinterpret_cast<HICON>(GetWindowLongPtrW(picture, GWLP_USERDATA));
      // The image is always drawn 16 by 16 from the corner; 图片框1 is 14 pixels wide, so its two
      // rightmost columns are clipped.
      if (icon != nullptr) DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
      EndPaint(picture, &paint);
      return 0;
    }
    case WM_LBUTTONUP:
      // Reported as a WM_COMMAND with STN_CLICKED and the control's ID, as a notifying static
      // control would report it. The parent is the frame for both pictures, and FrameProc passes
      // it on to the window.
      SendMessageW(GetParent(picture), WM_COMMAND,
                   MAKEWPARAM(GetDlgCtrlID(picture), STN_CLICKED),
                   reinterpret_cast<LPARAM>(picture));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(picture, message, w, l);
}

void MainWindow::CreateControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
  // The frame at (2, -14) gives the offset noted above kControls. WS_EX_CONTROLPARENT lets
  // IsDialogMessageW walk into the frame's children as well.
  frame_ = CreateWindowExW(WS_EX_CONTROLPARENT, kFrameClass, L"",
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 2, -14,
                           622, 614, window_, reinterpret_cast<HMENU>(kGroupFrame2), instance,
                           nullptr);
  SendMessageW(frame_, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
  upArrow_.reset(LoadIconImage(IDI_ARROW_UP, 16));
  downArrow_.reset(LoadIconImage(IDI_ARROW_DOWN, 16));
  // Two pixels more than the font so that DrawTypeItem can leave one pixel above and below its
  // tick box.
  typeItemHeight_ = StandardItemHeight(window_) + 2;

  for (const ControlSpec& place : kControls) {
    // The parent decides whose client coordinates the spec's place is in and who receives the
    // control's reports.
    HWND parent = place.inFrame ? frame_ : window_;
    const wchar_t* className = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD exStyle = 0;
    void* param = nullptr;
    switch (place.kind) {
      case Kind::kLabel:
        style |= SS_LEFT;
        break;
      case Kind::kButton:
        className = L"BUTTON";
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
      case Kind::kCheckBox:
        className = L"BUTTON";
        style |= WS_TABSTOP | BS_AUTOCHECKBOX;
        break;
      case Kind::kTextBox:
        className = L"EDIT";
        style |= WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_LEFT;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case Kind::kFileList:
        className = WC_LISTVIEWW;
        style |= WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | LVS_OWNERDATA;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case Kind::kTypeBox:
        className = L"LISTBOX";
        style |= WS_TABSTOP | WS_HSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_MULTICOLUMN |
                 LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case Kind::kPicture:
        className = kPictureClass;
        // Only the pictures get a creation parameter: 图片框1 the up arrow, 图片框2 the down arrow.
        param = place.id == kPicture1 ? upArrow_.get() : downArrow_.get();
        break;
    }
    // For a child window the HMENU slot carries its control ID.
    HWND control = CreateWindowExW(exStyle, className, place.caption, style, place.x, place.y,
                                   place.width, place.height, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)),
                                   instance, param);
    // No redraw is asked for, as the main window has not been shown yet.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
  }

  // A press goes to the window on top at its point, and siblings are stacked
  // in the order of their making, the first on top. The frame goes below
  // 按钮4 and 按钮5, which it would cover; the arrows go above the file list
  // and 按钮12, whose edges they overlap (the file list would cover the first
  // two columns of the up arrow).
  SetWindowPos(frame_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  for (ControlId arrow : {kPicture1, kPicture2})
    SetWindowPos(control(arrow), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // A limit of zero lifts the edit box's default limit on how much text it takes.
  for (ControlId id : kTextBoxIds) SendMessageW(control(id), EM_SETLIMITTEXT, 0, 0);

  HWND list = control(kFileList);
  // LVS_EX_CHECKBOXES supplies the state image list whose images 1 and 2 the view draws as the
  // empty and the ticked box.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_FLATSB);
  // The ticks live in rows_: the view asks for each row's tick box image.
  SendMessageW(list, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
  // Subclass ID 1 with this as reference data; FileListProc removes itself with the same ID when
  // the list is destroyed.
  SetWindowSubclass(list, FileListProc, 1, reinterpret_cast<DWORD_PTR>(this));
  const struct {
    const wchar_t* heading;
    int width;
  } columns[] = {{L"序列", 50}, {L"文件名", 450}};
  // Column 0 shows a row's number and column 1 its path, matching the sub-items
  // FileListDisplayInfo answers.
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    column.cx = columns[i].width;
    column.pszText = const_cast<wchar_t*>(columns[i].heading);
    SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }

  HWND types = control(kTypeBox);
  // In a fixed owner-draw list box one height serves every item; it is the same height
  // WM_MEASUREITEM answers with.
  SendMessageW(types, LB_SETITEMHEIGHT, 0, typeItemHeight_);
  SetWindowSubclass(types, TypeBoxProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

// The add menu offers files or a folder; the tray menu a title, hide, show and exit. Their item
// IDs come back as WM_COMMAND, and the menus are held in addMenu_ and trayMenu_.
void MainWindow::CreateMenus() {
  addMenu_.reset(CreatePopupMenu());
  AppendMenuW(addMenu_.get(), MF_STRING, kMenuAddFile, L"添加文件");
  AppendMenuW(addMenu_.get(), MF_STRING, kMenuAddFolder, L"添加文件夹");
  trayMenu_.reset(CreatePopupMenu());
  AppendMenuW(trayMenu_.get(), MF_STRING, kMenuTrayTitle, L"文本替换器Ostavel版");
  AppendMenuW(trayMenu_.get(), MF_STRING, kMenuHide, L"隐藏");
  AppendMenuW(trayMenu_.get(), MF_STRING, kMenuShow, L"显示");
  AppendMenuW(trayMenu_.get(), MF_STRING, kMenuExit, L"退出");
}

// The frame is not its own child, so its ID is answered directly. Other IDs are sought in the
// frame first and then in the window, so an ID present in both resolves to the frame's child.
HWND MainWindow::control(ControlId id) const {
  if (id == kGroupFrame2) return frame_;
  HWND inFrame = GetDlgItem(frame_, id);
  return inFrame != nullptr ? inFrame : GetDlgItem(window_, id);
}

// ---- The type box: an owner-drawn list box with a tick box per item -------

void MainWindow::DrawTypeItem(const DRAWITEMSTRUCT& item) {
  // An item ID of -1 is the focus drawing of an empty list box; nothing is drawn for it.
  if (item.itemID == static_cast<UINT>(-1)) return;
  HDC dc = item.hDC;
  RECT area = item.rcItem;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &area, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // The tick box is a square one pixel inside the item: a 15-pixel item gets a 13-pixel box at
  // (left + 1, top + 1), and the text starts 3 pixels to its right.
  const int side = area.bottom - area.top - 2;
  RECT tick{area.left + 1, area.top + 1, area.left + 1 + side, area.top + 1 + side};
  DrawFrameControl(dc, &tick, DFC_BUTTON,
                   DFCS_BUTTONCHECK | DFCS_FLAT | (ItemTicked(static_cast<int>(item.itemID)) ? DFCS_CHECKED : 0));
  // The caption is read back from the list box, which keeps the strings because of LBS_HASSTRINGS;
  // a negative length (LB_ERR) is taken as empty.
  const int length = static_cast<int>(SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0));
  std::wstring caption(static_cast<size_t>(length < 0 ? 0 : length) + 1, L'\0');
  if (length > 0) SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(caption.data()));
  caption.resize(static_cast<size_t>(length < 0 ? 0 : length));
  RECT words{tick.right + 3, area.top, area.right, area.bottom};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &words,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &area);
}

// Presses run the list box's own handling first, so the item under the pointer is already selected
// when the tick is tested. Space toggles the caret item's tick instead of reaching the list box.
LRESULT CALLBACK MainWindow::TypeBoxProc(HWND box, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                         DWORD_PTR self) {
  auto* window = reinterpret_cast<MainWindow*>(self);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const LRESULT result = DefSubclassProc(box, message, w, l);
      window->TypeBoxMouseDown(l);
      return result;
    }
    case WM_KEYDOWN:
      if (w == VK_SPACE) {
        window->TypeBoxSpace();
        return 0;
      }
      break;
    case WM_CHAR:
      if (w == L' ') return 0;  // the tick took the space
      break;
    case WM_NCDESTROY:
      // Removed with the same ID it was installed with, before the window is gone.
      RemoveWindowSubclass(box, TypeBoxProc, 1);
      break;
    default:
      break;
  }
  return DefSubclassProc(box, message, w, l);
}

// A press on an item's tick box toggles it; the list box has already made
// that item the selected one.
bool MainWindow::TypeBoxMouseDown(LPARAM at) {
  HWND box = control(kTypeBox);
  // The coordinates are read as signed shorts, so a point left of or above the client area stays
  // negative.
  const POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  const int count = ItemCount();
  // Each item's rectangle is tested, since in a multi-column list box items are laid out in
  // columns. The tick zone is a square as wide as the item is tall at its left edge: for a
  // 15-pixel item at left 0, x from 0 to 14 toggles and x 15 onward does not.
  for (int i = 0; i < count; ++i) {
    RECT area;
    if (SendMessageW(box, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&area)) == LB_ERR) continue;
    if (!PtInRect(&area, point)) continue;
    const int side = area.bottom - area.top;
    if (point.x >= area.left + side) return false;
    ToggleTypeItem(i);
    return true;
  }
  return false;
}

void MainWindow::TypeBoxSpace() {
  HWND box = control(kTypeBox);
  // The caret item is the one with the focus rectangle, which may differ from the selection; on an
  // empty box the index is out of range and nothing happens.
  const int focused = static_cast<int>(SendMessageW(box, LB_GETCARETINDEX, 0, 0));
  if (focused < 0 || focused >= ItemCount()) return;
  ToggleTypeItem(focused);
}

void MainWindow::ToggleTypeItem(int index) {
  // The tick is stored before TypeTickChanged is called, so whatever it triggers reads the new
  // state.
  SetItemTicked(index, !ItemTicked(index));
  TypeTickChanged(index);
}

// ---- The file list: a virtual list view over rows_ ------------------------

// The view knows no tick of its own; the tick box clicks and the space bar
// that would have toggled one toggle the row here, once.
LRESULT CALLBACK MainWindow::FileListProc(HWND list, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                          DWORD_PTR self) {
  auto* window = reinterpret_cast<MainWindow*>(self);
  switch (message) {
    case WM_LBUTTONDOWN:
      window->FileListMouseDown(l);
      break;
    case WM_KEYDOWN:
      // After the row is toggled the key still goes on to the view.
      if (w == VK_SPACE) window->FileListSpace();
      break;
    case LVM_SETITEMSTATE:
    case LVM_SETITEMW:
    case LVM_SETITEMA: {
      // Assistive tools tick a row by setting its state image; the view
      // keeps no image of its own, so the row takes it here and the view
      // gets the rest. (Both item structures agree up to the state fields.)
      auto* item = reinterpret_cast<LVITEMW*>(l);
      // Only calls that set the state image are taken over; for LVM_SETITEM the state fields count
      // only when the mask has LVIF_STATE.
      if (item == nullptr || (item->stateMask & LVIS_STATEIMAGEMASK) == 0) break;
      if (message != LVM_SETITEMSTATE && (item->mask & LVIF_STATE) == 0) break;
      // LVM_SETITEMSTATE carries the row in wParam, where -1 means every row; LVM_SETITEM carries
      // it in the item.
      const int row = message == LVM_SETITEMSTATE ? static_cast<int>(w) : item->iItem;
      window->FileListStateImageSet(row, item->state & LVIS_STATEIMAGEMASK);
      const UINT stateMask = item->stateMask;
      // The state image bit is taken off the caller's mask only for the view's call and put back
      // after it, so the view applies the rest (such as the selection) and the caller's structure
      // comes back as it was.
      item->stateMask &= ~LVIS_STATEIMAGEMASK;
      const LRESULT result = DefSubclassProc(list, message, w, l);
      item->stateMask = stateMask;
      return result;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(list, FileListProc, 1);
      break;
    default:
      break;
  }
  return DefSubclassProc(list, message, w, l);
}

// A press on a row's tick box inverts that row's tick before the view reports
// the click; a double-click's second press is no press of its own.
void MainWindow::FileListMouseDown(LPARAM at) {
  LVHITTESTINFO hit{};
  hit.pt = {static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  SendMessageW(control(kFileList), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  // Only a press on the tick box counts; a press on a row's text or below the last row (item -1)
  // leaves the ticks alone.
  if (hit.iItem < 0 || hit.iItem >= RowCount() || (hit.flags & LVHT_ONITEMSTATEICON) == 0) return;
  SetRowTicked(hit.iItem, !RowTicked(hit.iItem));
}

// State image 2 is the ticked box; any other is not ticked. Row -1 is every row.
void MainWindow::FileListStateImageSet(int row, UINT stateImage) {
  // The image index sits in the state's top bits: state 0x2000 (image 2) ticks, 0x1000 (image 1)
  // or 0 unticks.
  const bool ticked = stateImage == INDEXTOSTATEIMAGEMASK(2);
  if (row != -1) {
    SetRowTicked(row, ticked);
    return;
  }
  // Each row is redrawn in turn unless reloadingRows_ is set.
  for (int each = 0; each < RowCount(); ++each) SetRowTicked(each, ticked);
}

void MainWindow::FileListSpace() {
  // The search from -1 gives the focused row, or -1 when no row has the focus.
  const int focused = static_cast<int>(
      SendMessageW(control(kFileList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (focused < 0 || focused >= RowCount()) return;
  SetRowTicked(focused, !RowTicked(focused));
}

// Texts are converted when the view paints or reads a row, so only the rows
// in sight cost a conversion.
void MainWindow::FileListDisplayInfo(NMLVDISPINFOW& info) const {
  LVITEMW& item = info.item;
  if (item.iItem < 0 || item.iItem >= RowCount()) return;
  const FileRow& row = rows_[static_cast<size_t>(item.iItem)];
  if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
    const std::wstring caption =
        item.iSubItem == 0 ? ToWide(row.number)
                           : item.iSubItem == 1 ? ToWide(row.path) : std::wstring();
    // At most cchTextMax - 1 characters are copied to leave room for the terminator: a
    // 300-character path in a 260-character buffer shows its first 259.
    const size_t length = std::min(caption.size(), static_cast<size_t>(item.cchTextMax) - 1);
    caption.copy(item.pszText, length);
    item.pszText[length] = L'\0';
  }
  if ((item.mask & LVIF_STATE) != 0) {
    // Image 2 for a ticked row and 1 for an unticked one, the same reading FileListStateImageSet
    // uses; the other state bits stay as the view asked.
    item.state = (item.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(row.ticked ? 2 : 1);
    item.stateMask |= LVIS_STATEIMAGEMASK;
  }
}

// Typing in the list finds the next row whose number begins with the typed
// text, as the view does with rows of its own.
int MainWindow::FindFileListRow(const NMLVFINDITEMW& find) const {
  const LVFINDINFOW& what = find.lvfi;
  // Only string searches are answered; -1 tells the view no row matches.
  if ((what.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0 || what.psz == nullptr) return -1;
  const std::wstring_view wanted(what.psz);
  const bool partial = (what.flags & LVFI_PARTIAL) != 0;
  const int count = RowCount();
  const int start = find.iStart < 0 || find.iStart >= count ? 0 : find.iStart;
  // A start out of range begins at row 0. Without LVFI_WRAP the search runs from start to the end:
  // with 10 rows from row 7 it tries 7, 8 and 9; with it, 7 to 9 and then 0 to 6. With no rows the
  // span is 0, so the modulo below never runs.
  const int span = (what.flags & LVFI_WRAP) != 0 ? count : count - start;
  for (int step = 0; step < span; ++step) {
    const int row = (start + step) % count;
    const std::wstring number = ToWide(rows_[static_cast<size_t>(row)].number);
    // A partial search compares only the first characters, as many as were typed, ignoring case
    // under the user's locale: typed "1" finds "12"; an exact search needs equal lengths.
    if (partial ? number.size() < wanted.size() : number.size() != wanted.size()) continue;
    if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, number.data(),
                       static_cast<int>(wanted.size()), wanted.data(),
                       static_cast<int>(wanted.size())) == CSTR_EQUAL)
      return row;
  }
  return -1;
}

void MainWindow::RedrawRow(int row) const {
  // While reloadingRows_ is set, rows change without the view being told.
  if (reloadingRows_) return;
  SendMessageW(control(kFileList), LVM_REDRAWITEMS, row, row);
}

void MainWindow::DeleteAllRows() {
  // The rows go first, so any row the view asks for while it clears is out of range and is not
  // answered.
  rows_.clear();
  // Also drops the selection and the focus, as a fresh list has none.
  SendMessageW(control(kFileList), LVM_DELETEALLITEMS, 0, 0);
}

// The new row has only its number; the path is empty and it is not ticked. LVSICF_NOSCROLL keeps
// the view's scroll position as the count grows. Returns the new row's index: the third row
// appended gets 2.
int MainWindow::AppendRow(std::string_view column0) {
  rows_.push_back({text::AnsiText(column0), {}, false});
  if (!reloadingRows_)
    SendMessageW(control(kFileList), LVM_SETITEMCOUNT, rows_.size(), LVSICF_NOSCROLL);
  return RowCount() - 1;
}

int MainWindow::RowCount() const { return static_cast<int>(rows_.size()); }

void MainWindow::SetRowText(int row, int column, std::string_view text) {
  // Column 0 is the number and column 1 the path; any other row or column is ignored.
  if (row < 0 || row >= RowCount() || column < 0 || column > 1) return;
  FileRow& target = rows_[static_cast<size_t>(row)];
  (column == 0 ? target.number : target.path) = text;
  RedrawRow(row);
}

text::AnsiText MainWindow::RowText(int row, int column) const {
  // A row or column out of range reads as empty text.
  if (row < 0 || row >= RowCount() || column < 0 || column > 1) return {};
  const FileRow& source = rows_[static_cast<size_t>(row)];
  return column == 0 ? source.number : source.path;
}

bool MainWindow::RowTicked(int row) const {
  // A row out of range reads as not ticked.
  return row >= 0 && row < RowCount() && rows_[static_cast<size_t>(row)].ticked;
}

void MainWindow::SetRowTicked(int row, bool ticked) {
  if (row < 0 || row >= RowCount()) return;
  rows_[static_cast<size_t>(row)].ticked = ticked;
  RedrawRow(row);
}

int MainWindow::CurrentRow() const {
  // The first selected row, or -1 when none is; the list allows one selection at most.
  return static_cast<int>(
      SendMessageW(control(kFileList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void MainWindow::SetCurrentRow(int row) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  // Selecting and focusing together makes the same row the one the space bar acts on.
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(control(kFileList), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

void MainWindow::DeleteAllItems() { SendMessageW(control(kTypeBox), LB_RESETCONTENT, 0, 0); }

void MainWindow::InsertItem(int index, std::string_view text) {
  // A new item's data starts at 0, which ItemTicked reads as not ticked.
  const std::wstring caption = ToWide(text);
  SendMessageW(control(kTypeBox), LB_INSERTSTRING, index,
               reinterpret_cast<LPARAM>(caption.c_str()));
}

int MainWindow::ItemCount() const {
  return static_cast<int>(SendMessageW(control(kTypeBox), LB_GETCOUNT, 0, 0));
}

text::AnsiText MainWindow::ItemText(int index) const {
  HWND box = control(kTypeBox);
  const auto length = SendMessageW(box, LB_GETTEXTLEN, index, 0);
  // A bad index (LB_ERR) or an empty item reads as empty text.
  if (length == LB_ERR || length <= 0) return {};
  std::wstring caption(static_cast<size_t>(length) + 1, L'\0');
  const auto got = SendMessageW(box, LB_GETTEXT, index, reinterpret_cast<LPARAM>(caption.data()));
  if (got == LB_ERR) return {};
  caption.resize(static_cast<size_t>(got));
  return ToAnsi(caption);
}

bool MainWindow::ItemTicked(int index) const {
  // The tick lives in the item's data: nonzero is ticked, and a bad index (LB_ERR) reads as not
  // ticked.
  const auto data = SendMessageW(control(kTypeBox), LB_GETITEMDATA, index, 0);
  return data != LB_ERR && data != 0;
}

void MainWindow::SetItemTicked(int index, bool ticked) {
  HWND box = control(kTypeBox);
  // A bad index changes nothing. Only the item's own rectangle is invalidated, without erasing, as
  // DrawTypeItem fills the whole item itself.
  if (SendMessageW(box, LB_SETITEMDATA, index, ticked ? 1 : 0) == LB_ERR) return;
  RECT area;
  if (SendMessageW(box, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&area)) != LB_ERR)
    InvalidateRect(box, &area, FALSE);
}

int MainWindow::CurrentTypeItem() const {
  // The selected item, or -1 when none is; the space bar acts on the caret item instead.
  return static_cast<int>(SendMessageW(control(kTypeBox), LB_GETCURSEL, 0, 0));
}

void MainWindow::SetOptionTicked(std::string_view section, bool ticked) {
  // kGroupFrame2 marks a name that matches none of the three options, and such a name is ignored.
  ControlId box = section == store::kAllTypesOption     ? kAllTypesBox
                  : section == store::kSubfoldersOption ? kSubfoldersBox
                  : section == store::kExactCaseOption  ? kExactCaseBox
                                                        : kGroupFrame2;
  if (box == kGroupFrame2) return;
  SendMessageW(control(box), BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool MainWindow::BoxTicked(ControlId checkBox) const {
  // Only BST_CHECKED counts as ticked.
  return SendMessageW(control(checkBox), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

text::AnsiText MainWindow::BoxText(TextBox box) const {
  return ToAnsi(WindowTextW(control(kTextBoxIds[static_cast<int>(box)])));
}

void MainWindow::SetBoxText(TextBox box, std::string_view text) {
  // settingText_ is set only while SetWindowTextW runs, so a change report the edit box sends
  // during the call can be told from typing; TextChanged is called after it is cleared.
  settingText_ = true;
  SetWindowTextW(control(kTextBoxIds[static_cast<int>(box)]), ToWide(text).c_str());
  settingText_ = false;
  TextChanged(box);
}

}  // namespace ui

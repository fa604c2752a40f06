// The controls: their places and faces (the layout table), their window
// classes, and how their messages become commands.
#include <windows.h>
#include <commctrl.h>

#include <iterator>
#include <utility>

#include "ui/view/main_window.h"
#include "ui/view/res/resource.h"
#include "win/code_page.h"

namespace ui {
namespace {

constexpr wchar_t kWindowClass[] = L"OstavelMainWindow";
constexpr wchar_t kFrameClass[] = L"OstavelGroupFrame";
constexpr wchar_t kPictureClass[] = L"OstavelPicture";

enum class Kind { kLabel, kButton, kCheckBox, kTextBox, kFileList, kTypeBox, kPicture };

struct ControlRow {
  ControlId id;
  Kind kind;
  bool inFrame;  // child of 分组框2, else of the window
  int x, y, width, height;
  const wchar_t* caption;
};

// Places are relative to the parent: a child of the frame at (x, y) stands
// at (x + 2, y - 14) in the window's client area.
constexpr ControlRow kControls[] = {
    {kFileListLabel, Kind::kLabel, true, 10, 16, 48, 24, L"文件列表"},          // 标签1
    {kFileList, Kind::kFileList, true, 68, 19, 462, 203, L""},                  // 超级列表框1
    {kAddFilesButton, Kind::kButton, true, 544, 24, 62, 24, L"添加文件"},       // 按钮_浏览
    {kTickAllButton, Kind::kButton, true, 544, 64, 62, 24, L"全选列表"},        // 按钮10
    {kUpArrow, Kind::kPicture, true, 528, 72, 14, 16, L""},                     // 图片框1
    {kInvertTicksButton, Kind::kButton, true, 544, 104, 62, 24, L"反选列表"},   // 按钮13
    {kDownArrow, Kind::kPicture, true, 531, 136, 16, 16, L""},                  // 图片框2
    {kDeleteTickedButton, Kind::kButton, true, 544, 144, 62, 24, L"删除选中"},  // 按钮12
    {kClearListButton, Kind::kButton, true, 544, 184, 62, 24, L"清空列表"},     // 按钮2
    {kTypeLabel, Kind::kLabel, true, 9, 224, 48, 24, L"文件格式"},              // 标签4
    {kTypeBox, Kind::kTypeBox, true, 67, 224, 467, 64, L""},                    // 选择列表框1
    {kAddTypeButton, Kind::kButton, true, 544, 224, 62, 24, L"添加格式"},       // 按钮7
    {kAllTypesBox, Kind::kCheckBox, true, 9, 259, 45, 17, L"*.*"},              // 选择框所有类型
    {kDeleteTypesButton, Kind::kButton, true, 544, 266, 62, 24, L"删除格式"},   // 按钮8
    {kFindLabel, Kind::kLabel, true, 12, 294, 48, 24, L"查找内容"},             // 标签2
    {kFindBox, Kind::kTextBox, true, 67, 294, 467, 64, L""},                    // 编辑框_查找
    {kClearFindButton, Kind::kButton, true, 544, 319, 62, 24, L"清空内容"},     // 按钮1
    {kReplaceLabel, Kind::kLabel, true, 11, 363, 48, 24, L"替换内容"},          // 标签3
    {kReplaceBox, Kind::kTextBox, true, 66, 364, 467, 64, L""},                 // 编辑框_替换
    {kClearReplaceButton, Kind::kButton, false, 546, 373, 62, 24, L"清空内容"}, // 按钮4
    {kHeadLabel, Kind::kLabel, true, 8, 438, 49, 11, L"首-添加"},               // 标签5
    {kHeadBox, Kind::kTextBox, true, 67, 434, 467, 64, L""},                    // 编辑框_首
    {kClearHeadButton, Kind::kButton, false, 546, 441, 62, 24, L"清空内容"},    // 按钮5
    {kTailLabel, Kind::kLabel, true, 11, 501, 48, 24, L"尾-添加"},              // 标签6
    {kTailBox, Kind::kTextBox, true, 66, 506, 467, 64, L""},                    // 编辑框_尾
    {kClearTailButton, Kind::kButton, true, 544, 524, 62, 24, L"清空内容"},     // 按钮3
    {kExactCaseBox, Kind::kCheckBox, true, 137, 581, 80, 24, L"区分大小写"},    // 选择框_区分
    {kSubfoldersBox, Kind::kCheckBox, true, 221, 581, 96, 24, L"包含子文件夹"}, // 选择框_子目录
    {kReplaceButton, Kind::kButton, true, 318, 581, 62, 24, L" 开始替换"},      // 按钮_执行替换
    {kAddButton, Kind::kButton, true, 434, 581, 62, 24, L" 开始添加"},          // 按钮_执行添加
    {kExitButton, Kind::kButton, true, 544, 581, 62, 24, L"退出程序"},          // 按钮6
    {kCreditLabel, Kind::kLabel, false, 211, 606, 384, 18,
     L"Ostavel 批量文本替换工具 · 感谢使用"},                                    // 标签7
};

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr RECT kFramePlace{2, -14, 2 + 622, -14 + 614};
constexpr int kArrowSide = 16;  // the size of the arrows' image at 96 dpi
constexpr struct {
  const wchar_t* heading;
  int width;
} kColumns[] = {{L"序列", 50}, {L"文件名", 450}};

HICON LoadIconImage(int id, int size) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                       IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// The standard list box item height for a font.
int StandardItemHeight(HWND window, HFONT font) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return metrics.tmHeight;
}

std::wstring WindowTextW(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(
      GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

bool RegisterOneClass(const wchar_t* name, WNDPROC procedure, bool withIcons) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)) /* IDC_ARROW */;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = name;
  if (withIcons) {
    windowClass.hIcon = LoadIconImage(IDI_APP, GetSystemMetrics(SM_CXICON));
    windowClass.hIconSm = LoadIconImage(IDI_APP, GetSystemMetrics(SM_CXSMICON));
  }
  return RegisterClassExW(&windowClass) != 0;
}

}  // namespace

bool MainWindow::RegisterClasses() {
  WNDCLASSEXW probe{};
  probe.cbSize = sizeof probe;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClass, &probe)) return true;

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);

  return RegisterOneClass(kWindowClass, WndProc, true) &&
         RegisterOneClass(kFrameClass, FrameProc, false) &&
         RegisterOneClass(kPictureClass, PictureProc, false);
}

// The window is made at its 96-dpi size and then sized for the scale of the
// monitor it is on, centred on the screen.
bool MainWindow::Create() {
  if (!RegisterClasses()) return false;
  CreateWindowExW(0, kWindowClass, ResourceText(IDS_TITLE).c_str(), kWindowStyle, 0, 0,
                  kWindowWidth, kWindowHeight, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) return false;
  const SIZE outer = OuterSizeAt(dpi_);
  SetWindowPos(window_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - outer.cx) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - outer.cy) / 2, outer.cx, outer.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

SIZE MainWindow::OuterSizeAt(int dpi) const {
  const SIZE frame = OuterSize({0, 0}, kWindowStyle, 0, kLayoutDpi);
  const SIZE client{Scaled(kWindowWidth - frame.cx, dpi), Scaled(kWindowHeight - frame.cy, dpi)};
  return OuterSize(client, kWindowStyle, 0, dpi);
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
      return SendMessageW(GetParent(frame), message, w, l);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(frame, &paint);
      RECT area;
      GetClientRect(frame, &area);
      area.top += Scaled(6, WindowDpi(frame));  // where a group box draws its top edge
      DrawEdge(dc, &area, EDGE_ETCHED, BF_RECT);
      EndPaint(frame, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(frame, message, w, l);
  }
}

// 图片框1 and 图片框2: the 16-pixel image of their icon (scaled: the image
// of that many pixels), unstretched, from the top-left corner; a left-button
// release is reported as a click.
LRESULT CALLBACK MainWindow::PictureProc(HWND picture, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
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
      // Its own size: the image loaded for the window's scale.
      if (icon != nullptr) DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
      EndPaint(picture, &paint);
      return 0;
    }
    case WM_LBUTTONUP:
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
  dpi_ = WindowDpi(window_);
  // Made without place or size: ApplyScale gives them theirs.
  frame_ = CreateWindowExW(WS_EX_CONTROLPARENT, kFrameClass, L"",
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, window_,
                           reinterpret_cast<HMENU>(kGroupFrame), instance, nullptr);

  for (const ControlRow& place : kControls) {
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
        break;
    }
    CreateWindowExW(exStyle, className, place.caption, style, 0, 0, 0, 0, parent,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)), instance, nullptr);
  }

  // A press goes to the window on top at its point, and siblings are stacked
  // in the order of their making, the first on top. The frame goes below
  // 按钮4 and 按钮5, which it would cover; the arrows go above the file list
  // and 按钮12, whose edges they overlap (the file list would cover the first
  // two columns of the up arrow).
  SetWindowPos(frame_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  for (ControlId arrow : {kUpArrow, kDownArrow})
    SetWindowPos(control(arrow), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  for (const auto& box : kTextBoxControls) SendMessageW(control(box.edit), EM_SETLIMITTEXT, 0, 0);

  HWND list = control(kFileList);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_FLATSB);
  // The ticks live in the model: the view asks for each row's tick box image.
  SendMessageW(list, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
  SetWindowSubclass(list, Subclassed<&MainWindow::FileListMessage>, 1,
                    reinterpret_cast<DWORD_PTR>(this));
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    column.cx = kColumns[i].width;
    column.pszText = const_cast<wchar_t*>(kColumns[i].heading);
    SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }

  SetWindowSubclass(control(kTypeBox), Subclassed<&MainWindow::TypeBoxMessage>, 1,
                    reinterpret_cast<DWORD_PTR>(this));
  ApplyScale();
}

void MainWindow::ApplyScale() {
  // The controls let go of the old font before it goes.
  auto scaledFont = std::make_unique<ScaledFont>(dpi_);
  const auto font = reinterpret_cast<WPARAM>(scaledFont->get());
  const auto place = [this](HWND control, int x, int y, int width, int height) {
    SetWindowPos(control, nullptr, Scaled(x, dpi_), Scaled(y, dpi_), Scaled(width, dpi_),
                 Scaled(height, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
  };
  SendMessageW(window_, WM_SETFONT, font, FALSE);
  place(frame_, kFramePlace.left, kFramePlace.top, kFramePlace.right - kFramePlace.left,
        kFramePlace.bottom - kFramePlace.top);
  SendMessageW(frame_, WM_SETFONT, font, FALSE);

  const int arrowSide = Scaled(kArrowSide, dpi_);
  upArrow_.reset(LoadIconImage(IDI_ARROW_UP, arrowSide));
  downArrow_.reset(LoadIconImage(IDI_ARROW_DOWN, arrowSide));
  for (const ControlRow& row : kControls) {
    HWND each = control(row.id);
    place(each, row.x, row.y, row.width, row.height);
    if (row.kind == Kind::kPicture)
      SetWindowLongPtrW(each, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(row.id == kUpArrow ? upArrow_.get()
                                                                       : downArrow_.get()));
    SendMessageW(each, WM_SETFONT, font, TRUE);
  }

  HWND list = control(kFileList);
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
    SendMessageW(list, LVM_SETCOLUMNWIDTH, i, Scaled(kColumns[i].width, dpi_));
  font_ = std::move(scaledFont);
  typeItemHeight_ = StandardItemHeight(window_, font_->get()) + 2;
  SendMessageW(control(kTypeBox), LB_SETITEMHEIGHT, 0, typeItemHeight_);
  InvalidateRect(window_, nullptr, TRUE);
}

HWND MainWindow::control(ControlId id) const {
  if (id == kGroupFrame) return frame_;
  HWND inFrame = GetDlgItem(frame_, id);
  return inFrame != nullptr ? inFrame : GetDlgItem(window_, id);
}

// ---- Messages into commands ---------------------------------------------------

void MainWindow::NoteSelections() {
  if (window_ == nullptr) return;
  model_.NoteCurrentRow(static_cast<int>(SendMessageW(
      control(kFileList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
  model_.NoteCurrentType(static_cast<int>(SendMessageW(control(kTypeBox), LB_GETCURSEL, 0, 0)));
}

void MainWindow::Command(int id, int notification) {
  NoteSelections();
  for (const auto& box : kTextBoxControls) {
    if (id == box.clear) commands_.texts.Clear(box.box);
    // The program's own settings are in the model already.
    if (id == box.edit && notification == EN_CHANGE && !settingText_) {
      readingEdit_ = true;
      commands_.texts.Set(box.box, win::Units(WindowTextW(control(box.edit))));
      readingEdit_ = false;
    }
  }
  for (const auto& box : kOptionControls)
    if (id == box.check && notification == BN_CLICKED)
      commands_.types.OptionClicked(
          box.option, SendMessageW(control(box.check), BM_GETCHECK, 0, 0) == BST_CHECKED);
  switch (id) {
    case kAddFilesButton: commands_.files.Browse(); break;
    case kTickAllButton: commands_.files.TickAll(); break;
    case kInvertTicksButton: commands_.files.InvertTicks(); break;
    case kDeleteTickedButton: commands_.files.DeleteTicked(); break;
    case kClearListButton: commands_.files.Clear(); break;
    case kUpArrow: commands_.files.MoveUp(); break;
    case kDownArrow: commands_.files.MoveDown(); break;
    case kAddTypeButton: commands_.types.AddType(); break;
    case kDeleteTypesButton: commands_.types.DeleteTicked(); break;
    case kReplaceButton: commands_.runs.Replace(); break;
    case kAddButton: commands_.runs.Add(); break;
    case kExitButton: commands_.life.Exit(); break;
    default: break;
  }
}

LRESULT MainWindow::Notify(NMHDR& header) {
  if (header.idFrom != kFileList) return 0;
  switch (header.code) {
    case NM_CLICK:
      NoteSelections();
      commands_.files.Clicked(OnTickBox(reinterpret_cast<const NMITEMACTIVATE&>(header).ptAction));
      return 0;
    case NM_DBLCLK:
      NoteSelections();
      commands_.files.DoubleClicked();
      return 0;
    case LVN_GETDISPINFOW:
      FileListDisplayInfo(reinterpret_cast<NMLVDISPINFOW&>(header));
      return 0;
    case LVN_ODFINDITEMW:
      return FindFileListRow(reinterpret_cast<const NMLVFINDITEMW&>(header));
    default:
      return 0;
  }
}

// ---- The type box: an owner-drawn list box with a tick box per item -------

// The type box and the file list are subclassed; each handler answers the
// messages it takes and leaves the rest to the control.
template <bool (MainWindow::*Handler)(HWND, UINT, WPARAM, LPARAM, LRESULT&)>
LRESULT CALLBACK MainWindow::Subclassed(HWND control, UINT message, WPARAM w, LPARAM l,
                                        UINT_PTR id, DWORD_PTR self) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(control, Subclassed<Handler>, id);
  LRESULT result = 0;
  if ((reinterpret_cast<MainWindow*>(self)->*Handler)(control, message, w, l, result))
    return result;
  return DefSubclassProc(control, message, w, l);
}

bool MainWindow::TypeBoxMessage(HWND box, UINT message, WPARAM w, LPARAM l, LRESULT& result) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      result = DefSubclassProc(box, message, w, l);
      TypeBoxMouseDown(l);
      return true;
    case WM_KEYDOWN:
      if (w != VK_SPACE) return false;
      TypeBoxSpace();
      return true;
    case WM_CHAR:
      return w == L' ';  // the tick took the space
    default:
      return false;
  }
}

// A press on an item's tick box toggles it; the list box has already made
// that item the selected one.
void MainWindow::TypeBoxMouseDown(LPARAM at) {
  HWND box = control(kTypeBox);
  const POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  const int count = model_.ItemCount();
  for (int i = 0; i < count; ++i) {
    RECT area;
    if (SendMessageW(box, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&area)) == LB_ERR) continue;
    if (!PtInRect(&area, point)) continue;
    const int side = area.bottom - area.top;
    if (point.x >= area.left + side) return;
    NoteSelections();
    commands_.types.ToggleTick(i);
    return;
  }
}

void MainWindow::TypeBoxSpace() {
  const int focused =
      static_cast<int>(SendMessageW(control(kTypeBox), LB_GETCARETINDEX, 0, 0));
  if (focused < 0 || focused >= model_.ItemCount()) return;
  NoteSelections();
  commands_.types.ToggleTick(focused);
}

// ---- The file list: a virtual list view over the model's rows -------------

// The view knows no tick of its own; the tick box clicks and the space bar
// that would have toggled one toggle the row in the model, once.
bool MainWindow::FileListMessage(HWND list, UINT message, WPARAM w, LPARAM l, LRESULT& result) {
  switch (message) {
    case WM_LBUTTONDOWN:
      FileListMouseDown(l);
      return false;
    case WM_KEYDOWN:
      if (w == VK_SPACE) FileListSpace();
      return false;
    case LVM_SETITEMSTATE:
    case LVM_SETITEMW:
    case LVM_SETITEMA: {
      // Assistive tools tick a row by setting its state image; the view
      // keeps no image of its own, so the row takes it here and the view
      // gets the rest. (Both item structures agree up to the state fields.)
      // State image 2 is the ticked box; any other is not ticked.
      auto* item = reinterpret_cast<LVITEMW*>(l);
      if (item == nullptr || (item->stateMask & LVIS_STATEIMAGEMASK) == 0) return false;
      if (message != LVM_SETITEMSTATE && (item->mask & LVIF_STATE) == 0) return false;
      const int row = message == LVM_SETITEMSTATE ? static_cast<int>(w) : item->iItem;
      commands_.files.SetTick(row,
                              (item->state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2));
      const UINT stateMask = item->stateMask;
      item->stateMask &= ~LVIS_STATEIMAGEMASK;
      result = DefSubclassProc(list, message, w, l);
      item->stateMask = stateMask;
      return true;
    }
    default:
      return false;
  }
}

bool MainWindow::OnTickBox(POINT at) const {
  LVHITTESTINFO hit{};
  hit.pt = at;
  SendMessageW(control(kFileList), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  return hit.iItem >= 0 && (hit.flags & LVHT_ONITEMSTATEICON) != 0;
}

// A press on a row's tick box inverts that row's tick before the view reports
// the click; a double-click's second press is no press of its own.
void MainWindow::FileListMouseDown(LPARAM at) {
  LVHITTESTINFO hit{};
  hit.pt = {static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  SendMessageW(control(kFileList), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  if (hit.iItem < 0 || hit.iItem >= model_.RowCount() || (hit.flags & LVHT_ONITEMSTATEICON) == 0)
    return;
  commands_.files.ToggleTick(hit.iItem);
}

void MainWindow::FileListSpace() {
  const int focused = static_cast<int>(
      SendMessageW(control(kFileList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (focused < 0 || focused >= model_.RowCount()) return;
  commands_.files.ToggleTick(focused);
}

}  // namespace ui

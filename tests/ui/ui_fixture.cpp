/*
 * Supports UI tests: a scripted platform that records pop-up menus, and a WindowTest that builds
 * the program over a scratch folder and reads back what its controls show. It also feeds keyboard
 * and mouse input through the window's own message pump, and helps with layout checks,
 * WM_SHOWWINDOW recording and OLE file drops. SetUp makes the OLE session and the folder, Start
 * creates the program and its window, and TearDown destroys them in reverse. Each hook procedure
 * reaches its recorder only through a file-scope pointer, so only one RecordMouse and one
 * ShowRecorder may live at a time.
 */
#include "ui_fixture.h"

#include "win/code_page.h"

namespace ui_test {

// Records every item's caption by position, together with the foreground window at the moment of
// the call, then answers the next scripted choice; an empty queue or a nullopt entry answers 0,
// and captions past 127 characters are cut short by the buffer.
UINT ScriptedPlatform::PopUpMenu(HMENU menu, UINT flags, POINT at, HWND owner) {
  MenuCall call{{}, flags, at, owner, GetForegroundWindow()};
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t caption[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), caption, 128, MF_BYPOSITION);
    call.items.emplace_back(caption);
  }
  menus.push_back(call);
  auto next = Next(menuChoices);
  return next ? *next : 0;
}

void WindowTest::SetUp() {
  ole = std::make_unique<win::OleSession>();
  folder = std::make_unique<test_files::ScratchFolder>();
  directory = test_files::Wide(folder->path());
}

void WindowTest::TearDown() {
  // The window pointer points into the program, so it is cleared with it; the folder and the OLE
  // session go only after the program is gone.
  program.reset();
  window = nullptr;
  folder.reset();
  ole.reset();
}

void WindowTest::Start() {
  program = std::make_unique<ui::Program>(directory, platform, writeSetup);
  window = &program->window();
  // On failure ASSERT_TRUE returns from Start alone, so the calling test carries on unless it
  // checks for a fatal failure.
  ASSERT_TRUE(window->Create());
}

std::string WindowTest::PathOf(std::string_view name) const { return folder->File(name); }

void WindowTest::WriteBytes(std::string_view name, std::string_view bytes) const {
  test_files::WriteBytes(PathOf(name), bytes);
}

std::string WindowTest::ReadBytes(std::string_view name) const {
  return test_files::ReadBytes(PathOf(name));
}

bool WindowTest::Exists(std::string_view name) const { return test_files::Exists(PathOf(name)); }

void WindowTest::WriteIni(std::string_view name,
                          const std::vector<std::pair<std::string, std::string>>& sections,
                          std::string_view key) const {
  std::string content;
  // For sections {{"a","1"},{"b","2"}} and key "k" this builds "[a]\r\nk=1\r\n[b]\r\nk=2\r\n".
  for (const auto& [section, value] : sections)
    content += "[" + section + "]\r\n" + std::string(key) + "=" + value + "\r\n";
  WriteBytes(name, content);
}

std::string WindowTest::IniValue(std::string_view name, std::string_view section,
                                 std::string_view key) const {
  char value[1024] = {};
  // An absent section or key yields "<missing>"; values of 1024 characters or more come back cut
  // to 1023.
  GetPrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(), "<missing>",
                           value, sizeof value, PathOf(name).c_str());
  return value;
}

std::vector<std::string> WindowTest::IniSections(std::string_view name) const {
  std::vector<char> names(65536, '\0');
  const DWORD length = GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()),
                                                      PathOf(name).c_str());
  std::vector<std::string> sections;
  // The buffer holds NUL-ended names and a final extra NUL; for "a\0bb\0\0" with length 5, the
  // walk takes "a" at 0 and "bb" at 2, then at reaches 5 and stops.
  for (DWORD at = 0; at < length;) {
    std::string section(names.data() + at);
    if (section.empty()) break;
    at += static_cast<DWORD>(section.size()) + 1;
    sections.push_back(section);
  }
  return sections;
}

std::vector<std::string> WindowTest::ShownPaths() const {
  HWND list = Control(ui::kFileList);
  std::vector<std::string> paths;
  const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    wchar_t path[1024] = {};
    LVITEMW item{};
    // Subitem 1 is the list's second column, which holds the path.
    item.iSubItem = 1;
    item.pszText = path;
    item.cchTextMax = static_cast<int>(std::size(path));
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    paths.push_back(win::ToCodePage(text::WideText(item.pszText, item.pszText + wcslen(item.pszText)))
                        .value_or("<not in the code page>"));
  }
  return paths;
}

std::vector<bool> WindowTest::Ticks() const {
  HWND list = Control(ui::kFileList);
  std::vector<bool> ticks;
  const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row)
    ticks.push_back(SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) ==
                    INDEXTOSTATEIMAGEMASK(2));
  return ticks;
}

text::WideText WindowTest::ShownText(ui::ControlId box) const {
  const int length = GetWindowTextLengthW(Control(box));
  std::wstring shown(static_cast<std::size_t>(length) + 1, L'\0');
  // The buffer allows for the terminator, and the string is then cut to the count that
  // GetWindowTextW actually copied, which may be shorter.
  shown.resize(static_cast<std::size_t>(GetWindowTextW(Control(box), shown.data(), length + 1)));
  return text::WideText(shown.begin(), shown.end());
}

std::vector<text::WideText> WindowTest::ShownTypes() const {
  HWND box = Control(ui::kTypeBox);
  std::vector<text::WideText> types;
  const auto count = static_cast<int>(SendMessageW(box, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // LB_GETTEXTLEN gives the length without the terminator, hence the extra character; the string
    // is then cut to what LB_GETTEXT reports.
    std::wstring shown(static_cast<std::size_t>(SendMessageW(box, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
    shown.resize(static_cast<std::size_t>(
        SendMessageW(box, LB_GETTEXT, i, reinterpret_cast<LPARAM>(shown.data()))));
    types.emplace_back(shown.begin(), shown.end());
  }
  return types;
}

// The tick box is the square at the start of an item, one pixel inside it;
// a tick is the dark mark drawn within that square, which an empty box lacks.
std::vector<std::optional<bool>> WindowTest::ShownTypeTicks() const {
  HWND box = Control(ui::kTypeBox);
  // Paints anything still pending, so the pixels read below show the current state.
  UpdateWindow(box);
  RECT client;
  GetClientRect(box, &client);
  HDC dc = GetDC(box);
  std::vector<std::optional<bool>> ticks;
  const auto count = static_cast<int>(SendMessageW(box, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    RECT area{};
    SendMessageW(box, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&area));
    RECT seen;
    // An item only partly inside the client area (or wholly outside it) gets an empty entry rather
    // than a guess.
    if (!IntersectRect(&seen, &area, &client) || !EqualRect(&seen, &area)) {
      ticks.emplace_back();
      continue;
    }
    // For a 20-pixel-high item, side is 18 and the scan covers the 12x12 square from top+4 and
    // left+4 up to offset 15, keeping clear of the box's border.
    const int side = area.bottom - area.top - 2;
    int dark = 0;
    for (int y = area.top + 4; y < area.top + side - 2; ++y)
      for (int x = area.left + 4; x < area.left + side - 2; ++x) {
        const COLORREF colour = GetPixel(dc, x, y);
        // A pixel is dark when its red, green and blue add up to under 200.
        if (GetRValue(colour) + GetGValue(colour) + GetBValue(colour) < 200) ++dark;
      }
    ticks.push_back(dark > 0);
  }
  ReleaseDC(box, dc);
  return ticks;
}

void WindowTest::PressKey(WPARAM key, unsigned modifiers) {
  BYTE keys[256];
  GetKeyboardState(keys);
  const auto hold = [&](BYTE down) {
    // The generic and the left-hand entries are both set, so a check of either finds the modifier
    // held.
    keys[VK_CONTROL] = keys[VK_LCONTROL] = (modifiers & kCtrl) ? down : 0;
    keys[VK_SHIFT] = keys[VK_LSHIFT] = (modifiers & kShift) ? down : 0;
    keys[VK_MENU] = keys[VK_LMENU] = (modifiers & kAlt) ? down : 0;
    SetKeyboardState(keys);
  };
  // 0x80 is the key state's down bit.
  hold(0x80);
  const bool alt = (modifiers & kAlt) != 0;
  const bool extended = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN ||
                        key == VK_DELETE;
  // The low word is a repeat count of 1, bits 16 to 23 hold the scan code, and the extended and
  // Alt-context flags are shifted into the high word; arrows and Delete count as extended keys.
  const LPARAM down = 1 | (static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), 0)) << 16) |
                      (extended ? KF_EXTENDED << 16 : 0) | (alt ? KF_ALTDOWN << 16 : 0);
  // The release also carries the previous-state and transition bits.
  const LPARAM up = down | (static_cast<LPARAM>(KF_REPEAT | KF_UP) << 16);
  HWND target = GetFocus();
  PostMessageW(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, down);
  PostMessageW(target, alt ? WM_SYSKEYUP : WM_KEYUP, key, up);
  window->PumpMessages();
  // The modifiers are released only after the pump, so the handlers see them held.
  hold(0);
}

void WindowTest::TypeChar(wchar_t c) {
  // An lParam of 1 is a repeat count of one.
  PostMessageW(GetFocus(), WM_CHAR, c, 1);
  window->PumpMessages();
}

namespace {

// The mouse messages that the thread takes from its queue, with their windows.
struct MouseRecord {
  std::vector<std::pair<HWND, UINT>> taken;
  HHOOK hook = nullptr;
};
// A hook procedure takes no context argument, so MouseTaken finds the live record through this
// pointer.
MouseRecord* mouseRecord = nullptr;

LRESULT CALLBACK MouseTaken(int code, WPARAM w, LPARAM l) {
  // Only messages actually removed from the queue count; a peek without removal is not recorded.
  if (code == HC_ACTION && w == PM_REMOVE && mouseRecord != nullptr) {
    const auto* message = reinterpret_cast<const MSG*>(l);
    // Presses on a border or a scroll bar come as their non-client twins.
    UINT kind = message->message;
    // Shifting by the fixed offset turns each non-client button message into its client twin, so
    // the counts by WM_LBUTTONUP and the others include presses on borders and scroll bars.
    if (kind >= WM_NCLBUTTONDOWN && kind <= WM_NCMBUTTONDBLCLK)
      kind += WM_LBUTTONDOWN - WM_NCLBUTTONDOWN;
    // Button messages and the wheel are kept; moves are left out.
    if ((kind >= WM_LBUTTONDOWN && kind <= WM_MBUTTONDBLCLK) || kind == WM_MOUSEWHEEL)
      mouseRecord->taken.emplace_back(message->hwnd, kind);
  }
  return CallNextHookEx(nullptr, code, w, l);
}

class RecordMouse {
 public:
  RecordMouse() {
    // The hook covers only this thread's queue, which is where the window's input arrives.
    record_.hook = SetWindowsHookExW(WH_GETMESSAGE, MouseTaken, nullptr, GetCurrentThreadId());
    mouseRecord = &record_;
  }
  ~RecordMouse() {
    UnhookWindowsHookEx(record_.hook);
    mouseRecord = nullptr;
  }
  size_t Count(UINT message) const {
    size_t n = 0;
    for (const auto& taken : record_.taken) n += taken.second == message;
    return n;
  }
  const MouseRecord& record() const { return record_; }

 private:
  MouseRecord record_;
};

INPUT MouseInput(DWORD flags, POINT screen = {}, DWORD data = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.mouseData = data;
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    // Normalised to 0..65535 over the primary screen.
    input.mi.dx = MulDiv(screen.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
    input.mi.dy = MulDiv(screen.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
  }
  return input;
}

}  // namespace

std::vector<HWND> WindowTest::MouseClick(POINT screen, Button button, int clicks) {
  RecordMouse record;
  const bool left = button == Button::kLeft;
  // One absolute move comes first, then a press and a release for each click, all sent as one
  // batch.
  std::vector<INPUT> inputs{MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, screen)};
  for (int i = 0; i < clicks; ++i) {
    inputs.push_back(MouseInput(left ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_RIGHTDOWN));
    inputs.push_back(MouseInput(left ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_RIGHTUP));
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  const UINT up = left ? WM_LBUTTONUP : WM_RBUTTONUP;
  // Waits until the thread has taken as many releases as there were clicks; a press that the
  // system turns into a double click is counted through its DBLCLK message.
  const bool arrived = PumpUntil([&] { return record.Count(up) >= static_cast<size_t>(clicks); });
  EXPECT_TRUE(arrived) << "the system delivered no release";
  std::vector<HWND> pressed;
  for (const auto& [hwnd, message] : record.record().taken)
    if (message == (left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN) ||
        message == (left ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK))
      pressed.push_back(hwnd);
  return pressed;
}

bool WindowTest::MouseWheel(POINT screen) {
  RecordMouse record;
  INPUT inputs[] = {MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, screen),
                    MouseInput(MOUSEEVENTF_WHEEL, {}, static_cast<DWORD>(-WHEEL_DELTA))};
  SendInput(2, inputs, sizeof(INPUT));
  return PumpUntil([&] { return record.Count(WM_MOUSEWHEEL) >= 1; });
}

int EmHeight(HWND window, HFONT font) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  // The full height less the internal leading is the characters' own height.
  return metrics.tmHeight - metrics.tmInternalLeading;
}

void ExpectAtPlace(HWND main, HWND control, const LayoutPlace& place, int dpi, int slack) {
  RECT area, client;
  GetWindowRect(control, &area);
  // Treats the rectangle as two points and moves them from screen coordinates to the main window's
  // client coordinates.
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&area), 2);
  GetClientRect(main, &client);
  EXPECT_NEAR(area.left, At(place.clientX, dpi), slack);
  EXPECT_NEAR(area.top, At(place.clientY, dpi), slack);
  EXPECT_NEAR(area.right - area.left, At(place.width, dpi), slack);
  EXPECT_NEAR(area.bottom - area.top, At(place.height, dpi), slack);
  EXPECT_LE(area.right, client.right);
  EXPECT_LE(area.bottom, client.bottom);
}

POINT CentreOf(HWND window) {
  RECT area;
  GetWindowRect(window, &area);
  // Integer division rounds a centre at a half pixel down.
  return {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
}

namespace {
ShowRecorder* recorder = nullptr;
}

ShowRecorder::ShowRecorder(HWND window)
    : window_(window),
      hook_(SetWindowsHookExW(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId())) {
  recorder = this;
}

ShowRecorder::~ShowRecorder() {
  UnhookWindowsHookEx(hook_);
  recorder = nullptr;
}

LRESULT CALLBACK ShowRecorder::Hook(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION && recorder != nullptr) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(l);
    // A non-zero wParam means the window is being shown.
    if (sent->hwnd == recorder->window_ && sent->message == WM_SHOWWINDOW)
      recorder->shows.push_back(sent->wParam != 0);
  }
  return CallNextHookEx(nullptr, code, w, l);
}

FileListData::FileListData(const std::vector<text::WideText>& paths) {
  std::u16string list;
  // For paths {"a","bc"} the list is "a\0bc\0\0": six characters, or 12 bytes, placed straight
  // after the header.
  for (const auto& p : paths) list += p + u'\0';
  list += u'\0';
  const SIZE_T bytes = list.size() * sizeof(char16_t);
  // GHND zeroes the block, so the header fields that are not set below (drop point, non-client
  // flag) stay zero.
  block_ = GlobalAlloc(GHND, sizeof(DROPFILES) + bytes);
  auto* header = static_cast<DROPFILES*>(GlobalLock(block_));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(), bytes);
  GlobalUnlock(block_);
}

FileListData::~FileListData() { GlobalFree(block_); }

HRESULT STDMETHODCALLTYPE FileListData::QueryInterface(REFIID iid, void** object) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
    *object = this;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Each call hands out a fresh copy with no release owner, so the receiver frees its copy, while
// the object keeps its own block until it is destroyed.
HRESULT STDMETHODCALLTYPE FileListData::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
  const SIZE_T size = GlobalSize(block_);
  HGLOBAL copy = GlobalAlloc(GHND, size);
  memcpy(GlobalLock(copy), GlobalLock(block_), size);
  GlobalUnlock(copy);
  GlobalUnlock(block_);
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = copy;
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileListData::QueryGetData(FORMATETC* format) {
  // Only CF_HDROP in global memory is offered.
  return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
}

bool DropOnFileList(HWND fileList, const std::vector<text::WideText>& paths) {
  // Looks up the drop target that OLE's registration left on the window as a property.
  auto* target = static_cast<IDropTarget*>(GetPropW(fileList, L"OleDropTargetInterface"));
  if (target == nullptr) return false;
  FileListData data(paths);
  DWORD effect = DROPEFFECT_COPY;
  // Runs DragEnter before Drop, as a real drag does; the effect is reset in between because
  // DragEnter may change it.
  target->DragEnter(&data, 0, {0, 0}, &effect);
  effect = DROPEFFECT_COPY;
  target->Drop(&data, 0, {0, 0}, &effect);
  // AddRef and Release do no real counting, so the data object lives exactly until this function
  // returns.
  return true;
}

}  // namespace ui_test

#include "ui/view/desktop.h"

#include <cwchar>
#include <iterator>

#include "ui/view/display_scale.h"
#include "ui/view/unchanged_notice.h"
#include "win/code_page.h"

namespace ui {
namespace {

constexpr struct {
  UINT id;
  MenuItem item;
} kMenuItems[] = {
    {kMenuAddFile, MenuItem::kAddFile}, {kMenuAddFolder, MenuItem::kAddFolder},
    {kMenuTrayTitle, MenuItem::kTrayTitle}, {kMenuHide, MenuItem::kHide},
    {kMenuShow, MenuItem::kShow},       {kMenuExit, MenuItem::kExit},
    {kMenuUnchanged, MenuItem::kUnchanged}, {kMenuRecovered, MenuItem::kRecovered},
    {kMenuUndo, MenuItem::kUndo},
};

MenuItem ItemOf(UINT id) {
  for (const auto& each : kMenuItems)
    if (each.id == id) return each.item;
  return MenuItem::kNone;  // nothing chosen
}

}  // namespace

std::wstring ExplorerCommandLine(std::u16string_view path) {
  return L"explorer.exe /select,\"" + win::Wide(path) + L"\"";
}

WindowDesktop::WindowDesktop(Platform& platform, std::function<void()> pump)
    : platform_(platform), pump_(std::move(pump)) {}

WindowDesktop::~WindowDesktop() { Detach(); }

void WindowDesktop::Attach(HWND window) {
  window_ = window;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  addMenu_.reset(LoadMenuW(instance, MAKEINTRESOURCEW(IDR_ADD_MENU)));
  trayMenu_.reset(LoadMenuW(instance, MAKEINTRESOURCEW(IDR_TRAY_MENU)));
}

void WindowDesktop::Detach() {
  if (trayIconShown_) RemoveTrayIcon();
}

void WindowDesktop::Offer(UINT item, UINT text, bool offered) {
  HMENU tray = GetSubMenu(trayMenu_.get(), 0);
  DeleteMenu(tray, item, MF_BYCOMMAND);
  if (offered) InsertMenuW(tray, kMenuExit, MF_BYCOMMAND | MF_STRING, item, ResourceText(text).c_str());
}

void WindowDesktop::OfferUnchangedList(bool offered) {
  Offer(kMenuUnchanged, IDS_UNCHANGED_ITEM, offered);
}

void WindowDesktop::OfferRecoveredList(bool offered) {
  Offer(kMenuRecovered, IDS_RECOVERED_ITEM, offered);
}

void WindowDesktop::OfferUndo(const UndoOffer& offer) {
  HMENU tray = GetSubMenu(trayMenu_.get(), 0);
  DeleteMenu(tray, kMenuUndo, MF_BYCOMMAND);
  if (offer.undoable > 0)
    InsertMenuW(tray, kMenuExit, MF_BYCOMMAND | MF_STRING, kMenuUndo, UndoItem(offer).c_str());
}

std::optional<text::WideText> WindowDesktop::ChooseFile(const text::WideText& preset) {
  return platform_.ChooseFile(window_, preset);
}

text::WideText WindowDesktop::ChooseFolder() { return platform_.ChooseFolder(); }

std::optional<text::WideText> WindowDesktop::AskText(Question) {
  const std::wstring caption = ResourceText(IDS_ADD_TYPE);
  return platform_.AskText(window_, caption, caption, u"*.");
}

MenuItem WindowDesktop::ShowMenu(Menu menu) {
  POINT at = platform_.CursorPos();
  if (menu == Menu::kAdd)
    return ItemOf(platform_.PopUpMenu(GetSubMenu(addMenu_.get(), 0),
                                      TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at, window_));
  at.x += 3;
  at.y += 3;
  // The platform's rule for menus of the notification area: without the
  // foreground the menu stays open when the user clicks elsewhere, and the
  // message after it lets the next opening work.
  SetForegroundWindow(window_);
  const UINT chosen =
      platform_.PopUpMenu(GetSubMenu(trayMenu_.get(), 0), TPM_RIGHTBUTTON, at, window_);
  PostMessageW(window_, WM_NULL, 0, 0);
  return ItemOf(chosen);
}

// The file manager is started from the Windows folder by its full path, never
// looked up along the search path, and the path is quoted so that commas and
// blanks in it stay part of it.
void WindowDesktop::ShowInFileManager(const text::WideText& path) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  std::wstring application(folder, length);
  if (application.back() != L'\\') application += L'\\';
  application += L"explorer.exe";
  platform_.StartProcess(application, ExplorerCommandLine(path));
}

bool WindowDesktop::WindowShown() { return IsWindowVisible(window_) != FALSE; }

namespace {

// A window shown again soon after it hid can lose the front to the desktop
// when the display's late word of the hiding arrives (seen under the
// compatibility layer after a short run). A moment later it takes the front
// back, from the desktop alone: never from another program.
void CALLBACK TakeTheFrontBack(HWND window, UINT, UINT_PTR timer, DWORD) {
  KillTimer(window, timer);
  if (IsWindowVisible(window) && GetForegroundWindow() == GetDesktopWindow()) SetForegroundWindow(window);
}

}  // namespace

void WindowDesktop::ShowWindow(bool shown) {
  ::ShowWindow(window_, shown ? SW_SHOW : SW_HIDE);
  if (!shown) return;
  // Back after a run or from the tray menu, the window is where the user's
  // next click goes: in front and active, as it was when it went away.
  SetForegroundWindow(window_);
  constexpr UINT_PTR kFrontTimer = 0x4F56;
  SetTimer(window_, kFrontTimer, 300, TakeTheFrontBack);
}

NOTIFYICONDATAW WindowDesktop::IconData() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  return data;
}

void WindowDesktop::AddTrayIcon() {
  // The notification area shows small icons: 16 pixels at 96 dpi, scaled.
  const int side = Scaled(16, WindowDpi(window_));
  trayIconImage_.reset(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                                     MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON, side,
                                                     side, LR_DEFAULTCOLOR)));
  NOTIFYICONDATAW data = IconData();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = trayIconImage_.get();
  tip_ = ResourceText(IDS_TITLE);
  wcsncpy(data.szTip, tip_.c_str(), std::size(data.szTip) - 1);
  trayIconShown_ = platform_.NotifyIcon(NIM_ADD, data);
}

void WindowDesktop::RemoveTrayIcon() {
  NOTIFYICONDATAW data = IconData();
  platform_.NotifyIcon(NIM_DELETE, data);
  trayIconImage_.reset();
  trayIconShown_ = false;
}

void WindowDesktop::Tell(DWORD icon, const std::wstring& title, const std::wstring& text) {
  NOTIFYICONDATAW data = IconData();
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = icon;
  wcsncpy(data.szInfoTitle, title.c_str(), std::size(data.szInfoTitle) - 1);
  wcsncpy(data.szInfo, text.c_str(), std::size(data.szInfo) - 1);
  platform_.NotifyIcon(NIM_MODIFY, data);
}

void WindowDesktop::TellUnchanged(std::size_t count) {
  Tell(NIIF_WARNING, UnchangedTitle(), UnchangedSummary(count));
}

void WindowDesktop::ShowUnchanged(const std::vector<UnchangedFile>& files) {
  platform_.ShowMessage(window_, UnchangedTitle(), UnchangedList(files));
}

void WindowDesktop::TellRecovered(std::size_t count) {
  Tell(NIIF_INFO, RecoveredTitle(), RecoveredSummary(count));
}

void WindowDesktop::ShowRecovered(const std::vector<RecoveredFile>& files) {
  platform_.ShowMessage(window_, RecoveredTitle(), RecoveredList(files));
}

void WindowDesktop::TellUndone(std::size_t restored, std::size_t notRestored) {
  Tell(notRestored == 0 ? NIIF_INFO : NIIF_WARNING, UndoneTitle(), UndoneSummary(restored, notRestored));
}

void WindowDesktop::ShowNotUndone(const std::vector<NotUndoneFile>& files) {
  platform_.ShowMessage(window_, UndoneTitle(), NotUndoneList(files));
}

void WindowDesktop::KeepResponsive() { pump_(); }

// The tip changes only when its words do.
void WindowDesktop::SetTip(const std::wstring& tip) {
  if (!trayIconShown_ || tip == tip_) return;
  tip_ = tip;
  NOTIFYICONDATAW data = IconData();
  data.uFlags = NIF_TIP;
  wcsncpy(data.szTip, tip_.c_str(), std::size(data.szTip) - 1);
  platform_.NotifyIcon(NIM_MODIFY, data);
}

void WindowDesktop::ShowProgress(RunKind kind, const RunProgress& progress) {
  SetTip(ProgressTip(kind, progress));
}

void WindowDesktop::EndProgress() { SetTip(ResourceText(IDS_TITLE)); }

std::uint64_t WindowDesktop::Milliseconds() { return platform_.Milliseconds(); }

void WindowDesktop::EndProgram() { platform_.EndProgram(0); }

}  // namespace ui

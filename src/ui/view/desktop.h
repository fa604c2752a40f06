// The desktop as the commands see it, made of the platform's dialogs, menus,
// notification-area icon and message box, for the one main window.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "ui/commands/ports.h"
#include "ui/view/platform.h"
#include "ui/view/res/resource.h"
#include "win/handles.h"

namespace ui {

// Items of the pop-up menus "添加" and "托盘".
enum MenuCommand : UINT {
  kMenuAddFile = IDM_ADD_FILE,      // "添加文件"
  kMenuAddFolder = IDM_ADD_FOLDER,  // "添加文件夹"
  kMenuTrayTitle = IDM_TRAY_TITLE,  // "文本替换器Ostavel版"
  kMenuHide = IDM_HIDE,             // "隐藏"
  kMenuShow = IDM_SHOW,             // "显示"
  kMenuExit = IDM_EXIT,             // "退出"
  kMenuUnchanged = IDM_UNCHANGED,   // "查看未修改的文件", while a run has left files unchanged
  kMenuRecovered = IDM_RECOVERED,   // "查看上次中断的修改", while recovery has something to tell
  kMenuUndo = IDM_UNDO,             // "撤销上次修改", while the last run can be undone
};

inline constexpr UINT kTrayCallbackMessage = 0x8064;
inline constexpr UINT kTrayIconId = 100;

// The file manager's command line that shows `path` selected.
std::wstring ExplorerCommandLine(std::u16string_view path);

class WindowDesktop final : public Desktop {
 public:
  // `pump` handles the waiting messages of the window.
  WindowDesktop(Platform& platform, std::function<void()> pump);
  ~WindowDesktop() override;
  WindowDesktop(const WindowDesktop&) = delete;
  WindowDesktop& operator=(const WindowDesktop&) = delete;

  // The window that owns the dialogs, the menus and the tray icon.
  void Attach(HWND window);
  // Removes the tray icon if it is shown.
  void Detach();
  // The tray menu's item "查看未修改的文件", before "退出".
  void OfferUnchangedList(bool offered);
  // The tray menu's item "查看上次中断的修改", before "退出".
  void OfferRecoveredList(bool offered);
  // The tray menu's item "撤销上次修改" (with how many files, where not all),
  // before "退出".
  void OfferUndo(const UndoOffer& offer);

  std::optional<text::WideText> ChooseFile(const text::WideText& preset) override;
  text::WideText ChooseFolder() override;
  std::optional<text::WideText> AskText(Question question) override;
  MenuItem ShowMenu(Menu menu) override;
  void ShowInFileManager(const text::WideText& path) override;
  bool WindowShown() override;
  void ShowWindow(bool shown) override;
  void AddTrayIcon() override;
  void RemoveTrayIcon() override;
  void TellUnchanged(std::size_t count) override;
  void ShowUnchanged(const std::vector<UnchangedFile>& files) override;
  void TellRecovered(std::size_t count) override;
  void ShowRecovered(const std::vector<RecoveredFile>& files) override;
  void TellUndone(std::size_t restored, std::size_t notRestored) override;
  void ShowNotUndone(const std::vector<NotUndoneFile>& files) override;
  void KeepResponsive() override;
  void ShowProgress(RunKind kind, const RunProgress& progress) override;
  void EndProgress() override;
  std::uint64_t Milliseconds() override;
  void EndProgram() override;

 private:
  void SetTip(const std::wstring& tip);
  NOTIFYICONDATAW IconData() const;
  void Tell(DWORD icon, const std::wstring& title, const std::wstring& text);
  void Offer(UINT item, UINT text, bool offered);

  Platform& platform_;
  std::function<void()> pump_;
  HWND window_ = nullptr;
  win::UniqueMenu addMenu_;   // "添加"
  win::UniqueMenu trayMenu_;  // "托盘"
  win::UniqueIcon trayIconImage_;
  bool trayIconShown_ = false;
  std::wstring tip_;  // the tray icon's tip as last set
};

}  // namespace ui

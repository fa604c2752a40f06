// The system calls beneath the window's desktop (desktop.h): the modal
// dialogs, pop-up menus, the notification-area icon, the message box,
// starting a process and ending the program. The program uses SystemPlatform;
// the window tests script these to watch what reaches the system.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/encoding.h"

namespace ui {

class Platform {
 public:
  virtual ~Platform() = default;
  // The open-file dialog, opened with `path` in its name box. Answers the
  // chosen file's full path, or nothing when it was cancelled.
  virtual std::optional<text::WideText> ChooseFile(HWND owner, const text::WideText& path) = 0;
  // The folder browser; the empty text when cancelled or when the chosen item
  // is no file-system folder.
  virtual text::WideText ChooseFolder() = 0;
  // The input box: caption, prompt, a single-line field holding `preset`
  // (selected), confirm and cancel. Nothing when cancelled.
  virtual std::optional<text::WideText> AskText(HWND owner, std::wstring_view caption,
                                                std::wstring_view prompt,
                                                std::u16string_view preset) = 0;
  virtual POINT CursorPos() = 0;
  // Shows a pop-up menu and answers the chosen item's identifier, 0 for none.
  virtual UINT PopUpMenu(HMENU menu, UINT flags, POINT at, HWND owner) = 0;
  // Starts a process; waits until it is ready for input (at most 1 s) and
  // lets it run on its own.
  virtual void StartProcess(const std::wstring& application, const std::wstring& commandLine) = 0;
  virtual bool NotifyIcon(DWORD message, NOTIFYICONDATAW& data) = 0;
  // A message box with one button, owned by `owner`.
  virtual void ShowMessage(HWND owner, std::wstring_view caption, std::wstring_view text) = 0;
  // Ends the process; does not come back in the program.
  virtual void EndProgram(UINT exitCode) = 0;
  // A clock in milliseconds.
  virtual std::uint64_t Milliseconds() = 0;
};

class SystemPlatform final : public Platform {
 public:
  std::optional<text::WideText> ChooseFile(HWND owner, const text::WideText& path) override;
  text::WideText ChooseFolder() override;
  std::optional<text::WideText> AskText(HWND owner, std::wstring_view caption,
                                        std::wstring_view prompt,
                                        std::u16string_view preset) override;
  POINT CursorPos() override;
  UINT PopUpMenu(HMENU menu, UINT flags, POINT at, HWND owner) override;
  void StartProcess(const std::wstring& application, const std::wstring& commandLine) override;
  bool NotifyIcon(DWORD message, NOTIFYICONDATAW& data) override;
  void ShowMessage(HWND owner, std::wstring_view caption, std::wstring_view text) override;
  void EndProgram(UINT exitCode) override;
  std::uint64_t Milliseconds() override;
};

// A string of the program's resources.
std::wstring ResourceText(UINT id);

// The input box itself, the dialog IDD_INPUT_BOX. Also used by tests.
std::optional<text::WideText> RunInputBox(HWND owner, std::wstring_view caption,
                                          std::wstring_view prompt, std::u16string_view preset);

}  // namespace ui

/*
 * Carries out each Platform call with the matching Win32 or shell function. The file and folder
 * pickers fill a buffer of kLongestPath wide characters and turn what comes back into WideText
 * through win::Units. The input box runs the dialog resource IDD_INPUT_BOX modally: RunInputBox
 * hands InputBoxProc a stack-held InputBoxState as the dialog's parameter, and reads the typed
 * text back from it once the dialog has ended.
 */
#include "ui/view/platform.h"

#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "ui/view/res/resource.h"
#include "win/code_page.h"
#include "win/handles.h"

namespace ui {

std::wstring ResourceText(UINT id) {
  const wchar_t* text = nullptr;
  // With a buffer size of 0, LoadStringW writes a read-only pointer to the string inside the
  // module's resources into text and returns its length; resource strings carry no terminator, so
  // the length bounds the copy.
  const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
  // An id with no string gives length 0 and so the empty string.
  return length > 0 && text != nullptr ? std::wstring(text, static_cast<size_t>(length))
                                       : std::wstring();
}

// A path of any length, with room for the longest the platform makes.
constexpr DWORD kLongestPath = 32768;

std::optional<text::WideText> SystemPlatform::ChooseFile(HWND owner,
                                                         const text::WideText& path) {
  std::vector<wchar_t> name(kLongestPath, L'\0');
  // At most 32767 units are copied, so the last one stays a terminator and the dialog opens with
  // this text in its name box.
  std::copy_n(path.begin(), std::min<size_t>(path.size(), name.size() - 1), name.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFile = name.data();
  // nMaxFile counts characters, not bytes.
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
  // A cancel and a dialog failure both answer nothing.
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  return win::Units(name.data());
}

text::WideText SystemPlatform::ChooseFolder() {
  BROWSEINFOW browse{};
  browse.hwndOwner = GetActiveWindow();
  const std::wstring title = ResourceText(IDS_CHOOSE_FOLDER);
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_EDITBOX;
  // Null when the user cancels; otherwise the shell's item list, which is freed after the path is
  // read, whether or not that succeeded.
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
  if (item == nullptr) return {};
  std::vector<wchar_t> path(kLongestPath, L'\0');
  // Fails for an item with no file-system path, which then answers empty text.
  const bool ok = SHGetPathFromIDListEx(item, path.data(), kLongestPath, GPFIDL_DEFAULT);
  CoTaskMemFree(item);
  return ok ? win::Units(path.data()) : text::WideText();
}

std::optional<text::WideText> SystemPlatform::AskText(HWND owner, std::wstring_view caption,
                                                      std::wstring_view prompt,
                                                      std::u16string_view preset) {
  return RunInputBox(owner, caption, prompt, preset);
}

POINT SystemPlatform::CursorPos() {
  POINT at{};
  GetCursorPos(&at);
  return at;
}

UINT SystemPlatform::PopUpMenu(HMENU menu, UINT flags, POINT at, HWND owner) {
  // TPM_RETURNCMD makes TrackPopupMenu return the chosen item's identifier instead of posting
  // WM_COMMAND, and 0 when the menu is dismissed.
  return static_cast<UINT>(
      TrackPopupMenu(menu, flags | TPM_RETURNCMD, at.x, at.y, 0, owner, nullptr));
}

void SystemPlatform::StartProcess(const std::wstring& application,
                                  const std::wstring& commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMAXIMIZED;
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into its command-line buffer, so it gets a writable, terminated copy.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  // A process that fails to start is not reported to the caller.
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started))
    return;
  win::UniqueHandle process(started.hProcess);
  win::UniqueHandle thread(started.hThread);
  // A program that never waits for input lets this return after 1000 ms.
  WaitForInputIdle(process.get(), 1000);
}

void SystemPlatform::ShowMessage(HWND owner, std::wstring_view caption, std::wstring_view text) {
  // MessageBoxW needs terminated strings, which views need not be.
  const std::wstring c(caption), t(text);
  MessageBoxW(owner, t.c_str(), c.c_str(), MB_OK | MB_ICONWARNING);
}

bool SystemPlatform::NotifyIcon(DWORD message, NOTIFYICONDATAW& data) {
  return Shell_NotifyIconW(message, &data) != FALSE;
}

void SystemPlatform::EndProgram(UINT exitCode) { ExitProcess(exitCode); }

std::uint64_t SystemPlatform::Milliseconds() { return GetTickCount64(); }

// ---- The input box -------------------------------------------------------

namespace {

struct InputBoxState {
  std::wstring caption;
  std::wstring prompt;
  // A view: the caller's text must outlive the dialog, which it does because RunInputBox blocks
  // until the dialog ends.
  std::u16string_view preset;
  // Written only when the user confirms.
  text::WideText typed;
};

INT_PTR CALLBACK InputBoxProc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG: {
      // The lParam here is the value given to DialogBoxParamW; storing it lets WM_COMMAND find the
      // same state.
      SetWindowLongPtrW(dialog, DWLP_USER, l);
      auto* state = reinterpret_cast<InputBoxState*>(l);
      SetWindowTextW(dialog, state->caption.c_str());
      SetDlgItemTextW(dialog, IDC_INPUT_PROMPT, state->prompt.c_str());
      HWND field = GetDlgItem(dialog, IDC_INPUT_FIELD);
      SetWindowTextW(field, win::Wide(state->preset).c_str());
      SetFocus(field);
      // Selecting the whole preset lets typing replace it.
      SendMessageW(field, EM_SETSEL, 0, -1);
      // FALSE keeps the system from moving focus to the dialog's first control.
      return FALSE;  // the focus is set here
    }
    case WM_COMMAND:
      if (LOWORD(w) == IDOK) {
        auto* state = reinterpret_cast<InputBoxState*>(GetWindowLongPtrW(dialog, DWLP_USER));
        HWND field = GetDlgItem(dialog, IDC_INPUT_FIELD);
        // The +1 leaves room for the terminator GetWindowTextW writes; the resize then keeps only
        // the count it copied.
        std::wstring typed(static_cast<size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
        typed.resize(static_cast<size_t>(
            GetWindowTextW(field, typed.data(), static_cast<int>(typed.size()))));
        state->typed = win::Units(typed);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(w) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

std::optional<text::WideText> RunInputBox(HWND owner, std::wstring_view caption,
                                          std::wstring_view prompt, std::u16string_view preset) {
  InputBoxState state{std::wstring(caption), std::wstring(prompt), preset, {}};
  const INT_PTR answer =
      DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_INPUT_BOX), owner,
                      InputBoxProc, reinterpret_cast<LPARAM>(&state));
  // Cancel, Esc and a failed DialogBoxParamW all give nothing.
  if (answer != IDOK) return std::nullopt;
  return state.typed;
}

}  // namespace ui

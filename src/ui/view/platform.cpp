#include "ui/view/platform.h"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

#include "ui/handles.h"
#include "ui/view/wide_text.h"

namespace ui {

std::optional<text::AnsiText> SystemPlatform::ChooseFile(HWND owner,
                                                         const text::AnsiText& path) {
  std::vector<char> name(32768, '\0');
  path.copy(name.data(), name.size() - 1);
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameA(&dialog)) return std::nullopt;
  return text::AnsiText(name.data());
}

text::AnsiText SystemPlatform::ChooseFolder() {
  BROWSEINFOW browse{};
  browse.hwndOwner = GetActiveWindow();
  browse.lpszTitle = L"请选择一个目录";
  browse.ulFlags = BIF_EDITBOX;
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
  if (item == nullptr) return {};
  char path[MAX_PATH] = {};
  const bool ok = SHGetPathFromIDListA(item, path);
  CoTaskMemFree(item);
  return ok ? text::AnsiText(path) : text::AnsiText();
}

std::optional<text::AnsiText> SystemPlatform::AskText(HWND owner, std::wstring_view caption,
                                                      std::wstring_view prompt,
                                                      std::string_view preset) {
  return RunInputBox(owner, caption, prompt, preset);
}

POINT SystemPlatform::CursorPos() {
  POINT at{};
  GetCursorPos(&at);
  return at;
}

UINT SystemPlatform::PopUpMenu(HMENU menu, UINT flags, POINT at, HWND owner) {
  return static_cast<UINT>(
      TrackPopupMenu(menu, flags | TPM_RETURNCMD, at.x, at.y, 0, owner, nullptr));
}

void SystemPlatform::StartProcess(const std::string& application,
                                  const std::string& commandLine) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMAXIMIZED;
  PROCESS_INFORMATION started{};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  if (!CreateProcessA(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started))
    return;
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  WaitForInputIdle(process.get(), 1000);
}

void SystemPlatform::ShowMessage(HWND owner, std::wstring_view caption, std::wstring_view text) {
  const std::wstring c(caption), t(text);
  MessageBoxW(owner, t.c_str(), c.c_str(), MB_OK | MB_ICONWARNING);
}

bool SystemPlatform::NotifyIcon(DWORD message, NOTIFYICONDATAW& data) {
  return Shell_NotifyIconW(message, &data) != FALSE;
}

void SystemPlatform::EndProgram(UINT exitCode) { ExitProcess(exitCode); }

// ---- The input box -------------------------------------------------------

namespace {

constexpr WORD kPromptId = 100;
constexpr WORD kFieldId = 101;

// A dialog template in memory: DLGTEMPLATE, then DLGITEMTEMPLATEs, each with
// its strings, aligned as the dialog manager expects.
class TemplateWriter {
 public:
  void Word(WORD w) { words_.push_back(w); }
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void String(std::wstring_view s) {
    for (wchar_t c : s) Word(static_cast<WORD>(c));
    Word(0);
  }
  void AlignDword() {
    if (words_.size() % 2 != 0) Word(0);
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom,
            std::wstring_view title) {
    AlignDword();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(id);
    Word(0xFFFF);
    Word(classAtom);
    String(title);
    Word(0);
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  std::vector<WORD> words_;
};

struct InputBoxState {
  std::string_view preset;
  text::AnsiText typed;
};

INT_PTR CALLBACK InputBoxProc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, l);
      auto* state = reinterpret_cast<InputBoxState*>(l);
      HWND field = GetDlgItem(dialog, kFieldId);
      SetWindowTextW(field, ToWide(state->preset).c_str());
      SetFocus(field);
      SendMessageW(field, EM_SETSEL, 0, -1);
      return FALSE;  // the focus is set here
    }
    case WM_COMMAND:
      if (LOWORD(w) == IDOK) {
        auto* state = reinterpret_cast<InputBoxState*>(GetWindowLongPtrW(dialog, DWLP_USER));
        HWND field = GetDlgItem(dialog, kFieldId);
        std::wstring typed(static_cast<size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
        typed.resize(static_cast<size_t>(
            GetWindowTextW(field, typed.data(), static_cast<int>(typed.size()))));
        state->typed = ToAnsi(typed);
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

std::optional<text::AnsiText> RunInputBox(HWND owner, std::wstring_view caption,
                                          std::wstring_view prompt, std::string_view preset) {
  TemplateWriter t;
  t.Dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  t.Dword(0);
  t.Word(4);  // items
  t.Word(0);
  t.Word(0);
  t.Word(220);
  t.Word(72);
  t.Word(0);  // no menu
  t.Word(0);  // standard class
  t.String(caption);
  t.Word(9);
  t.String(L"MS Shell Dlg");
  t.Item(SS_LEFT, 8, 8, 204, 10, kPromptId, 0x0082, prompt);
  t.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 22, 204, 13, kFieldId, 0x0081, L"");
  t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 48, 70, 16, IDOK, 0x0080, L"确认输入(&O)");
  t.Item(BS_PUSHBUTTON | WS_TABSTOP, 142, 48, 70, 16, IDCANCEL, 0x0080, L"取消(&C)");
  InputBoxState state{preset, {}};
  const INT_PTR answer =
      DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), owner, InputBoxProc,
                              reinterpret_cast<LPARAM>(&state));
  if (answer != IDOK) return std::nullopt;
  return state.typed;
}

}  // namespace ui

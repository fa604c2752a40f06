// Processes that the kill tests start, wait for and end: the kill helper,
// the program itself and the button presser, all built beside the test.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace batch_test {

inline std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// A program built beside this test.
inline std::wstring Sibling(const wchar_t* name) {
  wchar_t self[MAX_PATH] = {};
  const std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// A process started with this command line from `directory`, owned here.
class Started {
 public:
  Started(std::wstring commandLine, const std::wstring& directory) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ok_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         directory.c_str(), &startup, &info_) != FALSE;
  }
  ~Started() {
    if (!ok_) return;
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, INFINITE);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  bool ok() const { return ok_; }
  DWORD id() const { return info_.dwProcessId; }
  HANDLE handle() const { return info_.hProcess; }
  // Waits for the process to end; its exit code, or none after `ms`.
  std::optional<DWORD> Wait(DWORD ms) {
    if (WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  bool ok_ = false;
  PROCESS_INFORMATION info_{};
};

// The program's window once this process has shown it.
inline HWND WindowOf(DWORD process) {
  for (int spin = 0; spin < 600; ++spin) {
    for (HWND w = FindWindowW(nullptr, L"文本替换工具Ostavel"); w;
         w = FindWindowExW(nullptr, w, nullptr, L"文本替换工具Ostavel")) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (owner == process && IsWindowVisible(w)) return w;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return nullptr;
}

// Waits until `done` holds, up to ten seconds, looking again as time passes.
template <typename Done>
bool WaitFor(Done done) {
  for (int spin = 0; spin < 200; ++spin) {
    if (done()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return done();
}

inline std::size_t SlotsIn(const std::wstring& journal) {
  std::size_t slots = 0;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((journal + L"\\*.ovj").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do ++slots;
  while (FindNextFileW(find, &entry));
  FindClose(find);
  return slots;
}

}  // namespace batch_test

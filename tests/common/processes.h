// Processes that tests start, wait for and end: the kill helper, the
// program itself, a test program's own tests run at another setting, all
// built beside the test.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "test_files.h"

namespace test_processes {

inline std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// This test program's own path.
inline std::wstring Self() {
  wchar_t self[MAX_PATH] = {};
  return std::wstring(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
}

// A program built beside this test.
inline std::wstring Sibling(const wchar_t* name) {
  const std::wstring path = Self();
  return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// A process started with this command line from `directory`, owned here.
class Started {
 public:
  // `shareOutput`: the child writes to this test's console.
  Started(std::wstring commandLine, const std::wstring& directory, bool shareOutput = false) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ok_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, shareOutput, 0, nullptr,
                         directory.empty() ? nullptr : directory.c_str(), &startup, &info_) != FALSE;
    if (!ok_) error_ = GetLastError();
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
  DWORD error() const { return error_; }  // why it did not start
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
  DWORD error_ = 0;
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
  return test_files::ListFolder(journal, L"*.ovj").size();
}

// What a test program run as a child said of its own tests, through its
// report: an exit code of 0 alone also comes from a child that skipped its
// tests, or whose filter matched none.
struct ChildTests {
  bool started = false;
  std::optional<DWORD> exitCode;  // none: it did not end in time
  int ran = 0, completed = 0, failed = 0;
  std::string report;
};

inline int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Runs `program` with gtest `arguments` from `directory` (empty: this one),
// its output on this test's console, and reads its report once it has
// ended, waiting up to `ms`.
inline ChildTests RunChildTests(const std::wstring& program, const std::wstring& arguments,
                                const std::wstring& directory, DWORD ms) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  static int counter = 0;
  const std::wstring report = std::wstring(temp) + L"ostavel-child-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(++counter) + L".xml";
  DeleteFileW(report.c_str());
  ChildTests child;
  {
    Started started(L"\"" + program + L"\" " + arguments + L" --gtest_output=xml:" + report, directory, true);
    child.started = started.ok();
    if (!child.started) return child;
    child.exitCode = started.Wait(ms);
  }
  child.report = test_files::ReadBytes(text::WideText(report.begin(), report.end()));
  DeleteFileW(report.c_str());
  child.ran = Occurrences(child.report, "<testcase ");
  child.completed = Occurrences(child.report, "result=\"completed\"");
  child.failed = Occurrences(child.report, "<failure");
  return child;
}

// Whether the child ended with 0 after running `expected` tests to their end,
// none skipped and none failed.
inline ::testing::AssertionResult RanToTheirEnd(const ChildTests& child, int expected) {
  if (!child.started) return ::testing::AssertionFailure() << "the child did not start";
  if (!child.exitCode) return ::testing::AssertionFailure() << "the child did not end in time";
  if (*child.exitCode != 0 || child.failed != 0)
    return ::testing::AssertionFailure() << "the child failed (exit code " << *child.exitCode
                                         << "; its failures are above)";
  if (child.ran != expected || child.completed != expected)
    return ::testing::AssertionFailure() << "the child ran " << child.completed << " of " << child.ran
                                         << " tests to their end, not " << expected << ":\n"
                                         << child.report;
  return ::testing::AssertionSuccess();
}

}  // namespace test_processes

// The program started from a folder whose name the code page cannot hold:
// it keeps its stores there, runs in place through its journal there, and
// puts right at its next start what a kill left in that journal.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "test_files.h"
#include "text/encoding.h"
#include "win/file_faults.h"

namespace {

using test_files::ReadBytes;
using test_files::WriteBytes;

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// A program built beside this test.
std::wstring Sibling(const wchar_t* name) {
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
HWND WindowOf(DWORD process) {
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

std::size_t SlotsIn(const std::wstring& journal) {
  std::size_t slots = 0;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((journal + L"\\*.ovj").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do ++slots;
  while (FindNextFileW(find, &entry));
  FindClose(find);
  return slots;
}

TEST(ProgramFolder, AFolderOutsideTheCodePageHoldsTheStoresTheRunsAndTheJournal) {
  test_files::ScratchFolder base;
  const text::WideText folder = base.File(u"한국어 폴더");
  const std::wstring program = Wide(folder) + L"\\ostavel.exe";
  ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(Wide(test_files::Wide(OSTAVEL_PROGRAM)).c_str(), program.c_str(), FALSE));
  const text::WideText small = folder + u"\\작은 파일.txt";
  WriteBytes(small, "foobar");
  WriteBytes(folder + u"\\set.ini",
             "\xEF\xBB\xBF" + *text::ToUtf8(u"[" + small + u"]\r\n状态=\r\n"));
  WriteBytes(folder + u"\\tip1.txt", "foobar");
  WriteBytes(folder + u"\\tip2.txt", "bazqux");

  // Started from elsewhere: the program finds its folder by its own path.
  {
    Started started(L"\"" + program + L"\"", Wide(base.File(u"")));
    ASSERT_TRUE(started.ok());
    ASSERT_NE(WindowOf(started.id()), nullptr) << "the program did not show its window";
    EXPECT_EQ(ReadBytes(folder + u"\\tip4.txt"), "") << "the stores were not written there";
    Started press(L"\"" + Wide(test_files::Wide(PRESS_BUTTON)) + L"\" 文本替换工具Ostavel \" 开始替换\"",
                  Wide(folder));
    ASSERT_TRUE(press.ok());
    EXPECT_EQ(press.Wait(60000), std::optional<DWORD>(0)) << "the button could not be pressed";
    EXPECT_TRUE(WaitFor([&] { return ReadBytes(small) == "bazqux"; })) << ReadBytes(small);
  }
  EXPECT_EQ(SlotsIn(Wide(folder) + L"\\journal"), 0u);

  // A run killed while a file of a Korean name changes in place, through the
  // journal in this folder; the program's next start puts the file right.
  std::string content;
  while (content.size() < (3u << 20)) content += "foobar and some text around it\r\n";
  const text::WideText big = folder + u"\\보고서.txt";
  WriteBytes(big, content);
  const text::WideText list = base.File(u"list.lst");
  WriteBytes(list, *text::ToUtf8(big + u"\r\n"));
  {
    // Ended as a kill ends it, just before its second write into the file.
    const int step = static_cast<int>(win::faults::Step::kWriteInPlace);
    Started helper(L"\"" + Sibling(L"batch_kill_helper.exe") + L"\" replace \"" + Wide(list) + L"\" \"" +
                       Wide(folder) + L"\\journal\" inplace " + std::to_wstring(step) + L" 2",
                   Wide(base.File(u"")));
    ASSERT_TRUE(helper.ok());
    EXPECT_EQ(helper.Wait(60000), std::optional<DWORD>(9));
  }
  ASSERT_NE(ReadBytes(big), content) << "the run was ended before it changed the file";
  EXPECT_EQ(SlotsIn(Wide(folder) + L"\\journal"), 1u) << "the kill left no slot behind";
  {
    Started started(L"\"" + program + L"\"", Wide(folder));
    ASSERT_TRUE(started.ok());
    ASSERT_NE(WindowOf(started.id()), nullptr);
  }
  EXPECT_TRUE(ReadBytes(big) == content) << "the file is not as it was before the run";
  EXPECT_EQ(SlotsIn(Wide(folder) + L"\\journal"), 0u);
}

}  // namespace

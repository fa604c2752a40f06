// The program started from a folder whose name the code page cannot hold:
// it keeps its stores there, runs in place through its journal there, and
// puts right at its next start what a kill left in that journal.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "processes.h"
#include "test_files.h"
#include "text/encoding.h"
#include "win/file_faults.h"

namespace {

using test_files::ReadBytes;
using test_files::WriteBytes;
using namespace test_processes;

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

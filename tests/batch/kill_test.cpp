// Ends a batch run at unknown moments by killing its process, and finds
// every file wholly as before or wholly as after.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_files.h"
#include "text/replace.h"

using test_files::ReadBytes;
using test_files::ScratchFolder;
using test_files::WriteBytes;

namespace {

std::string HelperPath() {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, n);
  return path.substr(0, path.find_last_of('\\') + 1) + "batch_kill_helper.exe";
}

std::string Content(int i) {
  std::string content = "foobar ";
  content += std::to_string(i);
  content += "\r\n";
  while (content.size() < (3u << 20)) content += "\xB0\xA1 some text foobar and more text\r\n";
  return content;
}

struct KillCase {
  const char* job;
  std::string (*after)(const std::string&);
};

TEST(KilledRun, EveryFileIsWhollyOldOrWhollyNew) {
  const std::vector<KillCase> cases = {
      {"replace", [](const std::string& c) { return text::ReplaceAll(c, "foobar", "bazqux!!", false); }},
      {"add", [](const std::string& c) { return "HEAD\r\n" + c + "\r\nTAIL"; }},
  };
  constexpr int kFiles = 24;
  // Killed once a few files are done, and once later in the run.
  for (const auto& c : cases) {
    for (int killAfter : {1, kFiles / 2}) {
      ScratchFolder folder;
      std::vector<std::string> paths, before;
      std::string list;
      for (int i = 0; i < kFiles; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        name += ".txt";
        paths.push_back(folder.File(name));
        before.push_back(Content(i));
        WriteBytes(paths.back(), before.back());
        list += paths.back() + "\r\n";
      }
      const std::string listPath = folder.File("list.lst");
      WriteBytes(listPath, list);

      std::string command = "\"";
      for (const std::string& part : {HelperPath(), std::string("\" "), std::string(c.job),
                                      std::string(" \""), listPath, std::string("\"")})
        command += part;
      STARTUPINFOA si{};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi{};
      ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &si, &pi))
          << command;
      // Wait until the chosen file has changed, then kill at once.
      const std::string& watched = paths[killAfter - 1];
      const std::string& old = before[killAfter - 1];
      bool exited = false;
      for (int spin = 0; spin < 20000; ++spin) {
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
          exited = true;
          break;
        }
        // Only the size is looked at: a handle open on the file would make
        // the job's swap fail where renaming over an open file is refused.
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA(watched.c_str(), GetFileExInfoStandard, &data) &&
            data.nFileSizeLow != old.size())
          break;
        Sleep(1);
      }
      TerminateProcess(pi.hProcess, 9);
      WaitForSingleObject(pi.hProcess, INFINITE);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
      EXPECT_FALSE(exited) << c.job << ": the run ended before it could be killed";

      int olds = 0, news = 0;
      for (int i = 0; i < kFiles; ++i) {
        const std::string now = ReadBytes(paths[i]);
        const bool isOld = now == before[i];
        const bool isNew = now == c.after(before[i]);
        EXPECT_TRUE(isOld || isNew) << c.job << ": " << paths[i] << " holds " << now.size()
                                    << " bytes, neither old nor new";
        olds += isOld;
        news += isNew;
      }
      // A kill may leave the new file that was being written; it is never
      // the only copy of anything.
      const std::size_t leftovers = folder.Entries().size() - kFiles - 1;
      std::printf("%s killed after file %d: %d new, %d old, %zu temporary file(s) left\n", c.job,
                  killAfter, news, olds, leftovers);
      EXPECT_LE(leftovers, 1u);
      // The watched file was seen changed before the kill (the replace run may
      // work on two files at once, so earlier ones need not all be done).
      EXPECT_NE(ReadBytes(watched), old) << c.job;
    }
  }
}

}  // namespace

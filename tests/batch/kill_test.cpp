// Ends a batch run at unknown moments by killing its process, starts it
// again as the program starts, and finds every file wholly as before or
// wholly as after, with nothing of the run left behind.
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

// Runs the helper to its end or, with `killAfter`, until that file has
// changed, and then kills it at once. Answers whether it ran to its end.
bool RunHelper(const std::string& arguments, const std::string* watched, const std::string* old) {
  std::string command = "\"" + HelperPath() + "\" " + arguments;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi))
      << command;
  if (!pi.hProcess) return false;
  bool exited = watched == nullptr;
  for (int spin = 0; watched && spin < 20000; ++spin) {
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
      exited = true;
      break;
    }
    // Only the size is looked at: a handle open on the file would make
    // the job's swap fail where renaming over an open file is refused.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(watched->c_str(), GetFileExInfoStandard, &data) &&
        data.nFileSizeLow != old->size())
      break;
    Sleep(1);
  }
  if (watched) TerminateProcess(pi.hProcess, 9);
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return exited;
}

// Starts the program from `folder` (a copy of it placed there), as a user
// starts it after the kill, and ends it once its window has appeared: what
// an earlier run left is put right before the window shows.
bool RestartProgramIn(const std::string& folder) {
  const std::string exe = folder + "\\ostavel.exe";
  if (!CopyFileA(OSTAVEL_PROGRAM, exe.c_str(), FALSE)) return false;
  std::string command = "\"" + exe + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &si, &pi))
    return false;
  bool shown = false;
  for (int spin = 0; spin < 400 && !shown; ++spin) {
    for (HWND w = FindWindowW(nullptr, L"文本替换工具Ostavel"); w && !shown;
         w = FindWindowExW(nullptr, w, nullptr, L"文本替换工具Ostavel")) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      shown = owner == pi.dwProcessId;
    }
    if (!shown) Sleep(50);
  }
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return shown;
}

std::size_t EntriesOf(const std::string& folder) {
  std::size_t n = 0;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::string name = data.cFileName;
    n += name != "." && name != "..";
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return n;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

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
  // Killed once a few files are done, and once later in the run; with every
  // change swapped in where it can be, and with every change in place.
  for (const char* method : {"swap", "inplace"}) {
    for (const auto& c : cases) {
      for (int killAfter : {1, kFiles / 2}) {
        ScratchFolder folder, journal;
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
        const std::string where =
            Quoted(listPath) + " " + Quoted(journal.File("journal")) + " " + method;
        const std::string what = std::string(method) + " " + c.job + " killed after file " +
                                 std::to_string(killAfter);

        const std::string& watched = paths[killAfter - 1];
        const std::string& old = before[killAfter - 1];
        EXPECT_FALSE(RunHelper(std::string(c.job) + " " + where, &watched, &old))
            << what << ": the run ended before it could be killed";
        // The watched file was seen changed before the kill (the replace run
        // may work on two files at once, so earlier ones need not all be done).
        const bool watchedChanged = ReadBytes(watched) != old;
        // The next start puts right what the kill left: the program itself
        // after the later kills, the helper's own start after the others.
        if (killAfter == kFiles / 2) {
          EXPECT_TRUE(RestartProgramIn(journal.path())) << what << ": the program did not start";
        } else {
          EXPECT_TRUE(RunHelper(std::string("recover ") + where, nullptr, nullptr)) << what;
        }

        int olds = 0, news = 0;
        for (int i = 0; i < kFiles; ++i) {
          const std::string now = ReadBytes(paths[i]);
          const bool isOld = now == before[i];
          const bool isNew = now == c.after(before[i]);
          EXPECT_TRUE(isOld || isNew) << what << ": " << paths[i] << " holds " << now.size()
                                      << " bytes, neither old nor new";
          olds += isOld;
          news += isNew;
        }
        std::printf("%s: %d new, %d old\n", what.c_str(), news, olds);
        // No temporary file in the user's folder, no slot left in the journal.
        EXPECT_EQ(folder.Entries().size(), static_cast<std::size_t>(kFiles) + 1) << what;
        EXPECT_EQ(EntriesOf(journal.File("journal") + "\\"), 0u) << what;
        EXPECT_TRUE(watchedChanged) << what;
      }
    }
  }
}

}  // namespace

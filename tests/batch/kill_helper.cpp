// Runs one batch over the paths listed in a file, one a line in UTF-8, so
// that a test can end this process in the middle of the run.
//   batch_kill_helper replace|same|add|tail|recover|kept|keptsame|undo LISTFILE JOURNALFOLDER METHOD [STEP N]
// replace: foobar -> bazqux!!; same: foobar -> bazqux; add: a head and a
// tail; tail: a tail alone; kept and keptsame: replace and same, keeping
// what undoes them, as the program does; undo: undoes the last run kept so.
// METHOD: rename, replacefile or inplace for that way of putting changes in,
// shipped for the one the program chooses on this platform.
// At its start it recovers what an earlier, killed run left in the journal,
// as the program does at its start. With STEP and N (a step of the file
// writer's fault seam, by its number, and a count) the process ends itself,
// as a kill would end it, just before the N-th such step.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "text/encoding.h"
#include "text/names.h"
#include "win/code_page.h"
#include "win/file_access.h"
#include "win/file_faults.h"
#include "win/file_change.h"
#include "win/recovery.h"
#include "win/undo_store.h"

int main() {
  // The arguments as characters, so that folders of any name are taken.
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || (argc != 5 && argc != 7)) return 2;
  win::WriteSetup setup = win::ShippedWriteSetup(argv[3]);
  const std::wstring method = argv[4];
  if (method == L"inplace") setup.swap = win::SwapMethod::kNone;
  else if (method == L"rename") setup.swap = win::SwapMethod::kRename;
  else if (method == L"replacefile") setup.swap = win::SwapMethod::kReplaceFile;
  else if (method != L"shipped") return 2;
  win::RecoverJournal(setup.journalFolder);
  if (argc == 7) {
    const auto step = static_cast<win::faults::Step>(std::wcstol(argv[5], nullptr, 10));
    const long dieAt = std::wcstol(argv[6], nullptr, 10);
    win::faults::SetHook([step, dieAt, seen = 0L](win::faults::Step now) mutable -> DWORD {
      if (now == step && ++seen == dieAt) TerminateProcess(GetCurrentProcess(), 9);
      return 0;
    });
  }
  const win::WholeFile list = win::ReadWholeFile(win::Units(argv[2]));
  if (!list.complete) return 3;
  const std::vector<text::WideText> paths = text::SplitText(
      text::FromUtf8Kept(std::string_view(list.content.data(), list.content.size())), u"\r\n");
  const std::wstring job = argv[1];
  if (job == L"replace")
    batch::RunReplaceBatch(paths, u"foobar", u"bazqux!!", true, setup);
  else if (job == L"same")
    batch::RunReplaceBatch(paths, u"foobar", u"bazqux", true, setup);
  else if (job == L"add")
    batch::RunAddBatch(paths, u"HEAD\r\n", u"\r\nTAIL", setup);
  else if (job == L"tail")
    batch::RunAddBatch(paths, u"", u"\r\nTAIL", setup);
  else if (job == L"kept" || job == L"keptsame" || job == L"undo") {
    const std::wstring undoFolder = setup.journalFolder + L"\\undo";
    if (job == L"undo") {
      win::UndoStore(undoFolder).UndoAll(setup);
    } else {
      win::UndoLog log(undoFolder, 1u << 30);
      setup.undo = &log;
      batch::RunReplaceBatch(paths, u"foobar", job == L"kept" ? u"bazqux!!" : u"bazqux", true, setup);
    }
  } else if (job != L"recover")
    return 2;
  return 0;
}

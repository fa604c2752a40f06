// Runs one batch over the paths listed in a file, one a line, so that a test
// can end this process at any moment of the run.
//   batch_kill_helper replace|add LISTFILE JOURNALFOLDER swap|inplace
// At its start it recovers what an earlier, killed run left in the journal,
// as the program does at its start.
#include <windows.h>

#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "text/ansi_text.h"
#include "win/file_access.h"
#include "win/journal.h"
#include "win/long_path.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  win::WriteSetup setup;
  setup.journalFolder = win::Widen(argv[3]);
  setup.swap = std::string(argv[4]) == "inplace" ? win::SwapMethod::kNone : win::SwapMethod::kRename;
  win::RecoverJournal(setup.journalFolder);
  const win::WholeFile list = win::ReadWholeFile(argv[2]);
  if (!list.complete) return 3;
  const std::vector<text::AnsiText> paths =
      text::SplitText(std::string(list.content.begin(), list.content.end()), "\r\n");
  const std::string job = argv[1];
  if (job == "replace")
    batch::RunReplaceBatch(paths, u"foobar", u"bazqux!!", true, setup);
  else if (job == "add")
    batch::RunAddBatch(paths, u"HEAD\r\n", u"\r\nTAIL", setup);
  else if (job != "recover")
    return 2;
  return 0;
}

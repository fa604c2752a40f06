// Runs one batch over the paths listed in a file, one a line, so that a test
// can end this process at any moment of the run.
//   batch_kill_helper replace|add LISTFILE JOURNALFOLDER swap|inplace
// At its start it recovers what an earlier, killed run left in the journal,
// as the program does at its start.
#include <windows.h>

#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "batch/file_access.h"
#include "batch/journal.h"
#include "batch/long_path.h"
#include "text/ansi_text.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  batch::WriteSetup setup;
  setup.journalFolder = batch::Widen(argv[3]);
  setup.swap = std::string(argv[4]) == "inplace" ? batch::SwapMethod::kNone : batch::SwapMethod::kRename;
  batch::RecoverJournal(setup.journalFolder);
  const batch::WholeFile list = batch::ReadWholeFile(argv[2]);
  if (!list.complete) return 3;
  const std::vector<text::AnsiText> paths =
      text::SplitText(std::string(list.content.begin(), list.content.end()), "\r\n");
  const std::string job = argv[1];
  if (job == "replace")
    batch::RunReplaceBatch(paths, "foobar", "bazqux!!", true, setup);
  else if (job == "add")
    batch::RunAddBatch(paths, "HEAD\r\n", "\r\nTAIL", setup);
  else if (job != "recover")
    return 2;
  return 0;
}

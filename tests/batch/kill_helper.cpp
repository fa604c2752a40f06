// Runs one batch over the paths listed in a file, one a line, so that a test
// can end this process at any moment of the run.
//   batch_kill_helper replace|add LISTFILE
#include <windows.h>

#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "batch/file_access.h"
#include "text/ansi_text.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const batch::WholeFile list = batch::ReadWholeFile(argv[2]);
  if (!list.complete) return 3;
  const std::vector<text::AnsiText> paths =
      text::SplitText(std::string(list.content.begin(), list.content.end()), "\r\n");
  const std::string job = argv[1];
  if (job == "replace")
    batch::RunReplaceBatch(paths, "foobar", "bazqux!!", true);
  else if (job == "add")
    batch::RunAddBatch(paths, "HEAD\r\n", "\r\nTAIL");
  else
    return 2;
  return 0;
}

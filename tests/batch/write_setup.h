// How the tests' jobs put changes in: a swap method of the test's choosing
// and a journal in a scratch folder of the test process's own.
#pragma once

#include <string>

#include "batch/file_change.h"
#include "batch/journal.h"
#include "batch/long_path.h"
#include "test_files.h"

namespace batch_test {

inline const std::wstring& TestJournalFolder() {
  static const test_files::ScratchFolder folder;
  static const std::wstring journal = batch::Widen(folder.File("journal"));
  return journal;
}

inline batch::WriteSetup TestSetup(batch::SwapMethod swap = batch::SwapMethod::kRename) {
  return batch::WriteSetup{swap, TestJournalFolder()};
}

// A slot for calling one job directly.
inline batch::JournalSlot& TestSlot() {
  static batch::JournalSlot slot(TestJournalFolder());
  return slot;
}

}  // namespace batch_test

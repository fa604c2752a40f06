// How the tests' jobs put changes in: a swap method of the test's choosing
// and a journal in a scratch folder of the test process's own.
#pragma once

#include <string>
#include <vector>

#include "test_files.h"
#include "win/code_page.h"
#include "win/file_change.h"
#include "win/journal.h"
#include "win/long_path.h"

namespace batch_test {

inline const std::wstring& TestJournalFolder() {
  static const test_files::ScratchFolder folder;
  static const std::wstring journal = test_files::Widen(folder.File("journal"));
  return journal;
}

inline win::WriteSetup TestSetup(win::SwapMethod swap = win::SwapMethod::kRename) {
  return win::WriteSetup{swap, TestJournalFolder()};
}

// A slot for calling one job directly.
inline win::JournalSlot& TestSlot() {
  static win::JournalSlot slot(TestJournalFolder());
  return slot;
}

// The tests' own paths, in the code page, as the program takes paths.
inline text::WideText Path(const std::string& path) { return test_files::Wide(path); }
inline std::vector<text::WideText> Listed(const std::vector<std::string>& paths) {
  std::vector<text::WideText> listed;
  for (const std::string& path : paths) listed.push_back(Path(path));
  return listed;
}

// The text a box shows for code page bytes: what a run gets when the user's
// text is those bytes.
inline text::WideText Box(std::string_view codePageBytes) { return win::FromCodePage(codePageBytes); }

}  // namespace batch_test

// The two batch runs and their per-file jobs. A file that a run should have
// changed and could not is left exactly as it was, and named in the run's
// answer with the reason.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/ansi_text.h"
#include "win/file_change.h"
#include "win/journal.h"

namespace batch {

// A listed file left unchanged, and the platform's error code saying why.
struct Unchanged {
  text::AnsiText path;
  std::uint32_t error = 0;
};

// Replaces every occurrence of `find` in each listed file that exists.
// `exact` set: bytes must match; clear: ASCII letters match either case.
// An empty find text touches no file.
std::vector<Unchanged> RunReplaceBatch(const std::vector<text::AnsiText>& paths,
                                       std::string_view find, std::string_view replacement,
                                       bool exact, const win::WriteSetup& setup);
// Inserts `head` at the start and appends `tail` at the end of each listed
// file that exists. Both empty: touches no file.
std::vector<Unchanged> RunAddBatch(const std::vector<text::AnsiText>& paths, std::string_view head,
                                   std::string_view tail, const win::WriteSetup& setup);

// The jobs for one existing file: 0, or the error that left it unchanged.
std::uint32_t ReplaceInFile(std::string_view path, std::string_view find,
                            std::string_view replacement, bool ignoreCase,
                            const win::WriteSetup& setup, win::JournalSlot& slot);
std::uint32_t AddHeadAndTail(std::string_view path, std::string_view head, std::string_view tail,
                             const win::WriteSetup& setup, win::JournalSlot& slot);

}  // namespace batch

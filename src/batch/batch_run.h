// The two batch runs and their per-file jobs. Nothing is reported: a file
// that cannot be processed is left as it was.
#pragma once

#include <string_view>
#include <vector>

#include "text/ansi_text.h"

namespace batch {

// Replaces every occurrence of `find` in each listed file that exists.
// `exact` set: bytes must match; clear: ASCII letters match either case.
// An empty find text touches no file.
void RunReplaceBatch(const std::vector<text::AnsiText>& paths, std::string_view find,
                     std::string_view replacement, bool exact);
// Inserts `head` at the start and appends `tail` at the end of each listed
// file that exists. Both empty: touches no file.
void RunAddBatch(const std::vector<text::AnsiText>& paths, std::string_view head,
                 std::string_view tail);

void ReplaceInFile(std::string_view path, std::string_view find, std::string_view replacement,
                   bool ignoreCase);
void AddHeadAndTail(std::string_view path, std::string_view head, std::string_view tail);

}  // namespace batch

// Profile (INI) files read and written by the program itself.
//
// The format is the platform's: a line "[name]" opening each section,
// "key=value" lines below it. Lines end at CR or LF; blanks (tab, VT, FF,
// 0x1A, space) around a line, a name or a value do not count; a line that is
// neither blank nor a section header is a key, without a value when it holds
// no "=". Where a name occurs twice, the first occurrence is the one read and
// written. Names are compared as the file system compares file names:
// character by character, letter case folded in every script.
//
// A file is kept in one of two forms, chosen at every write from all that it
// will hold: the code page's bytes, as the platform's functions keep them,
// wherever every character has its exact form there; otherwise UTF-8 after a
// byte-order mark. The mark alone tells which form a file is in: a file
// without one is read in the code page, even where its bytes happen to be
// valid UTF-8. Both are read by characters, never by the double-byte rule.
//
// Writes change only the lines concerned: a new section is appended to the
// file, a new key follows the last line of its section, a changed value is
// replaced in its line, a deleted section loses its lines. Appending in the
// file's form writes only the new bytes; any other change, a change of form
// included, puts the whole new content in as the batch jobs change a file
// (win/file_change.h), so that the file keeps its links and rights and is
// never left half written. A file that cannot be written keeps its content.
// The parsed content of each file is kept between calls and used again while
// the file's size and time of last writing are unchanged, so that a long run
// of additions costs time in proportion to the bytes added.
#pragma once

#include <string_view>
#include <vector>

#include "text/encoding.h"
#include "win/file_change.h"

namespace store {

// Every named section of the file, in file order. A missing file has none.
std::vector<text::WideText> ProfileSectionNames(std::u16string_view file);

// Sets `key` of `section` to `value`, creating the file, the section or the
// key as needed. Blanks around the names and before the value are dropped, as
// the file would drop them when read back. Answers whether the file now holds
// the value; nothing is written when it held it already.
bool ProfileWrite(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                  std::u16string_view value);

// ProfileWrite of one key and value into each section in turn, with the file
// opened once and all new sections appended in one write.
bool ProfileWriteEach(std::u16string_view file, const std::vector<text::WideText>& sections,
                      std::u16string_view key, std::u16string_view value);

// Removes the first section of that name with all its lines. Answers whether
// the file now lacks it.
bool ProfileDeleteSection(std::u16string_view file, std::u16string_view section);

// Removes the first section of each name in one rewrite of the file.
bool ProfileDeleteSections(std::u16string_view file, const std::vector<text::WideText>& sections);

// The value of `key` in `section`, or `defaultValue` when the file, the
// section, the key or its "=" is missing. A value enclosed in a pair of equal
// quotes (' or ") comes without them. Leading bytes 0x01 to 0x20 of file,
// section and key are skipped; when any of them is then empty the answer is
// the empty text.
text::WideText ProfileRead(std::u16string_view file, std::u16string_view section,
                           std::u16string_view key, std::u16string_view defaultValue);

// How whole rewrites and appends go in; set once at start-up, before any
// write. The stores' other files are written the same way.
void ProfileUseWriteSetup(const win::WriteSetup& setup);
win::WriteSetup ProfileWriteSetup();

// Forgets the kept content of every file, so the next call reads from disk.
void ProfileForgetCache();

}  // namespace store

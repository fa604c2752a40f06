/*
 * Keeps the program's lists and options in profile files beside the program, and refills the
 * window's controls from those files. Every path is built by FileIn from the directory given at
 * construction. File and type entries are section names escaped with text::EscapeSectionName on
 * write and unescaped on reload, so the delete calls escape the shown text first to reach the same
 * section. A tick is the key "ok" holding "y" or "n", and any other value reads as unticked.
 * Remembered texts bypass the profile code and are written whole with ReplaceContentWhole under
 * ProfileWriteSetup().
 */
#include "store/stores.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "store/profile.h"
#include "text/names.h"
#include "win/code_page.h"
#include "win/file_access.h"
#include "win/file_change.h"
#include "win/long_path.h"

namespace store {

namespace {

// "状态", the one key of each set.ini section.
constexpr std::u16string_view kFileEntryKey = u"状态";
constexpr std::u16string_view kTickKey = u"ok";
constexpr std::u16string_view kTicked = u"y";
constexpr std::u16string_view kUnticked = u"n";

std::u16string_view TickValue(bool ticked) { return ticked ? kTicked : kUnticked; }

// What begins a remembered text kept as UTF-8.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Deletes are given shown texts, but sections were written under their escaped names, so each name
// is escaped here to match.
std::vector<text::WideText> EscapeAll(const std::vector<text::WideText>& shown) {
  std::vector<text::WideText> escaped;
  escaped.reserve(shown.size());
  for (const auto& name : shown) escaped.push_back(text::EscapeSectionName(name));
  return escaped;
}

// Joins with exactly one backslash, so `directory` must not end in one; RunDirectory's answer does
// not.
text::WideText FileIn(const text::WideText& directory, std::u16string_view name) {
  text::WideText path = directory;
  path += u'\\';
  path += name;
  return path;
}

}  // namespace

text::WideText RunDirectory() {
  // The module path may be longer than MAX_PATH; a cut one would put the
  // stores into some other folder.
  std::wstring buffer(MAX_PATH, L'\0');
  // GetModuleFileNameW fills the whole buffer when the path does not fit, so only a length below
  // the buffer size is a complete path. The buffer doubles from MAX_PATH: 260, 520 and so on up to
  // 66560, the first size not below 65536. If the path is still cut at that size, the answer is
  // empty.
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return text::WideText();
    if (length < buffer.size()) {
      buffer.resize(length);
      const auto slash = buffer.rfind(L'\\');
      // Everything before the last backslash is kept; a path with no backslash gives the empty
      // text.
      return slash == std::wstring::npos ? text::WideText() : win::Units(buffer.substr(0, slash));
    }
    if (buffer.size() >= 65536) return text::WideText();
    buffer.resize(buffer.size() * 2);
  }
}

FileListStore::FileListStore(const text::WideText& directory)
    : file_(FileIn(directory, u"set.ini")) {}

void FileListStore::AddFileEntry(std::u16string_view escapedPath, std::u16string_view value) {
  ProfileWrite(file_, escapedPath, kFileEntryKey, value);
}

void FileListStore::AddFileEntries(const std::vector<text::WideText>& escapedPaths,
                                   std::u16string_view value) {
  // An empty list leaves the file unopened.
  if (!escapedPaths.empty()) ProfileWriteEach(file_, escapedPaths, kFileEntryKey, value);
}

void FileListStore::DeleteFileEntry(std::u16string_view shownPath) {
  ProfileDeleteSection(file_, text::EscapeSectionName(shownPath));
}

void FileListStore::DeleteFileEntries(const std::vector<text::WideText>& shownPaths) {
  ProfileDeleteSections(file_, EscapeAll(shownPaths));
}

// Attributes are cleared first so that a read-only set.ini can still be opened for rewriting. The
// braces end the handle's life before the rows are removed, and the file is not read back.
void FileListStore::ClearFileEntries(FileListView& view) {
  SetFileAttributesW(win::LongPath(file_).c_str(), FILE_ATTRIBUTE_NORMAL);
  { win::FileHandle emptied = win::OpenForRewrite(file_); }
  view.DeleteAllRows();
}

void FileListStore::ReloadFileList(FileListView& view) {
  view.DeleteAllRows();
  const std::vector<text::WideText> names = ProfileSectionNames(file_);
  // Rows are numbered from 1 in column 0. Column 1 gets the unescaped section name, which is the
  // text that AddFileEntry's caller escaped.
  for (std::size_t i = 0; i < names.size(); ++i) {
    view.AppendRow(text::NumberText(static_cast<std::int32_t>(i + 1)));
    const int row = view.RowCount() - 1;
    view.SetRowText(row, 1, text::UnescapeSectionName(names[i]));
  }
}

TypeListStore::TypeListStore(const text::WideText& directory)
    : file_(FileIn(directory, u"type.ini")) {}

void TypeListStore::AddTypeEntry(std::u16string_view typeText) {
  ProfileWrite(file_, text::EscapeSectionName(typeText), kTickKey, kUnticked);
}

void TypeListStore::DeleteTypeEntry(std::u16string_view displayText) {
  ProfileDeleteSection(file_, text::EscapeSectionName(displayText));
}

void TypeListStore::DeleteTypeEntries(const std::vector<text::WideText>& displayTexts) {
  ProfileDeleteSections(file_, EscapeAll(displayTexts));
}

void TypeListStore::SetTypeChecked(std::u16string_view displayText, bool ticked) {
  ProfileWrite(file_, text::EscapeSectionName(displayText), kTickKey, TickValue(ticked));
}

void TypeListStore::ReloadTypeList(TypeBox& box) {
  box.DeleteAllItems();
  const std::vector<text::WideText> names = ProfileSectionNames(file_);
  // names[i] is the section name as stored, already escaped, so it is passed back unchanged. A
  // missing key, or any value other than "y", leaves the item unticked.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int index = static_cast<int>(i);
    box.InsertItem(index, text::UnescapeSectionName(names[i]));
    if (ProfileRead(file_, names[i], kTickKey, kUnticked) == kTicked) box.SetItemTicked(index, true);
  }
}

OptionStore::OptionStore(text::WideText directory) : directory_(std::move(directory)) {}

void OptionStore::SaveOption(std::string_view section, bool ticked) {
  ProfileWrite(FileIn(directory_, u"all.ini"), text::Ascii(section), kTickKey, TickValue(ticked));
}

void OptionStore::LoadOptions(OptionBoxes& boxes) {
  const text::WideText file = FileIn(directory_, u"all.ini");
  // Only these three sections are read. A box is only ever ticked here, never unticked, so a box
  // keeps its state wherever all.ini has no "y".
  for (const std::string_view section : {kAllTypesOption, kSubfoldersOption, kExactCaseOption}) {
    if (ProfileRead(file, text::Ascii(section), kTickKey, kUnticked) == kTicked)
      boxes.SetOptionTicked(section, true);
  }
}

void OptionStore::SaveRememberedText(std::string_view fileName, std::u16string_view text) {
  // The code page form is used only where the conversion is exact. Otherwise, or where those bytes
  // begin with the mark, the text is written as the mark followed by UTF-8 that keeps lone
  // surrogates.
  std::optional<std::string> bytes = win::ToCodePage(text);
  // Code page bytes that begin as the mark does would be read as UTF-8.
  if (!bytes || bytes->rfind(kUtf8Mark, 0) == 0)
    bytes = std::string(kUtf8Mark) + text::ToUtf8Kept(text);
  const text::WideText path = FileIn(directory_, text::Ascii(fileName));
  // A read-only, hidden or system file keeps its text, as a plain rewrite
  // would be refused it.
  const DWORD attributes = GetFileAttributesW(win::LongPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
    return;
  // Swapped in whole: a full disk or a kill keeps the old text.
  win::ReplaceContentWhole(ProfileWriteSetup(), path, *bytes);
}

text::WideText OptionStore::LoadRememberedText(std::string_view fileName) {
  const text::ByteBlock content =
      win::ReadWholeFile(FileIn(directory_, text::Ascii(fileName))).content;
  const std::string_view bytes(content.data(), content.size());
  // Without a mark, the answer is the code page bytes up to the first NUL. With a mark, the rest
  // is decoded, each invalid byte is kept as a unit of its own, and the text is cut at the first
  // NUL.
  if (bytes.rfind(kUtf8Mark, 0) != 0) return win::FromCodePage(text::BytesToText(content));
  text::WideText loaded = text::FromUtf8Kept(bytes.substr(kUtf8Mark.size()));
  return loaded.substr(0, loaded.find(u'\0'));
}

}  // namespace store

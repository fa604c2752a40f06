#include "store/stores.h"

#include <windows.h>

#include <vector>

#include "store/profile.h"
#include "text/replace.h"
#include "win/code_page.h"
#include "win/file_access.h"
#include "win/long_path.h"

namespace store {

namespace {

// "状态", the one key of each set.ini section, in code page 936.
constexpr std::string_view kFileEntryKey = "\xD7\xB4\xCC\xAC";
constexpr std::string_view kTickKey = "ok";
constexpr std::string_view kTicked = "y";
constexpr std::string_view kUnticked = "n";

std::string_view TickValue(bool ticked) { return ticked ? kTicked : kUnticked; }

// What begins a remembered text kept as UTF-8.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::vector<text::AnsiText> EscapeAll(const std::vector<text::AnsiText>& shown) {
  std::vector<text::AnsiText> escaped;
  escaped.reserve(shown.size());
  for (const auto& name : shown) escaped.push_back(text::EscapeSectionName(name));
  return escaped;
}

}  // namespace

text::AnsiText RunDirectory() {
  // The module path may be longer than MAX_PATH; a cut one would put the
  // stores into some other folder.
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return text::AnsiText();
    if (length < buffer.size()) {
      const text::AnsiText path(buffer.data(), length);
      const auto slash = path.rfind('\\');
      return slash == text::AnsiText::npos ? text::AnsiText() : path.substr(0, slash);
    }
    if (buffer.size() >= 32768) return text::AnsiText();
    buffer.resize(buffer.size() * 2);
  }
}

FileListStore::FileListStore(text::AnsiText directory)
    : file_(text::ConcatTexts({directory, "\\set.ini"})) {}

void FileListStore::AddFileEntry(std::string_view escapedPath, std::string_view value) {
  ProfileWrite(file_, escapedPath, kFileEntryKey, value);
}

void FileListStore::AddFileEntries(const std::vector<text::AnsiText>& escapedPaths,
                                   std::string_view value) {
  if (!escapedPaths.empty()) ProfileWriteEach(file_, escapedPaths, kFileEntryKey, value);
}

void FileListStore::DeleteFileEntry(std::string_view shownPath) {
  ProfileDeleteSection(file_, text::EscapeSectionName(shownPath));
}

void FileListStore::DeleteFileEntries(const std::vector<text::AnsiText>& shownPaths) {
  ProfileDeleteSections(file_, EscapeAll(shownPaths));
}

void FileListStore::ClearFileEntries(FileListView& view) {
  SetFileAttributesW(win::WidePath(file_).c_str(), FILE_ATTRIBUTE_NORMAL);
  { win::FileHandle emptied = win::OpenForRewrite(file_); }
  view.DeleteAllRows();
}

void FileListStore::ReloadFileList(FileListView& view) {
  view.DeleteAllRows();
  const std::vector<text::AnsiText> names = ProfileSectionNames(file_);
  for (std::size_t i = 0; i < names.size(); ++i) {
    view.AppendRow(text::NumberToText(static_cast<std::int32_t>(i + 1)));
    const int row = view.RowCount() - 1;
    view.SetRowText(row, 1, text::UnescapeSectionName(names[i]));
  }
}

TypeListStore::TypeListStore(text::AnsiText directory)
    : file_(text::ConcatTexts({directory, "\\type.ini"})) {}

void TypeListStore::AddTypeEntry(std::string_view typeText) {
  ProfileWrite(file_, text::EscapeSectionName(typeText), kTickKey, kUnticked);
}

void TypeListStore::DeleteTypeEntry(std::string_view displayText) {
  ProfileDeleteSection(file_, text::EscapeSectionName(displayText));
}

void TypeListStore::DeleteTypeEntries(const std::vector<text::AnsiText>& displayTexts) {
  ProfileDeleteSections(file_, EscapeAll(displayTexts));
}

void TypeListStore::SetTypeChecked(std::string_view displayText, bool ticked) {
  ProfileWrite(file_, text::EscapeSectionName(displayText), kTickKey, TickValue(ticked));
}

void TypeListStore::ReloadTypeList(TypeBox& box) {
  box.DeleteAllItems();
  const std::vector<text::AnsiText> names = ProfileSectionNames(file_);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int index = static_cast<int>(i);
    box.InsertItem(index, text::UnescapeSectionName(names[i]));
    if (text::CompareTexts(ProfileRead(file_, names[i], kTickKey, kUnticked), kTicked) == 0) {
      box.SetItemTicked(index, true);
    }
  }
}

OptionStore::OptionStore(text::AnsiText directory) : directory_(std::move(directory)) {}

void OptionStore::SaveOption(std::string_view section, bool ticked) {
  ProfileWrite(text::ConcatTexts({directory_, "\\all.ini"}), section, kTickKey, TickValue(ticked));
}

void OptionStore::LoadOptions(OptionBoxes& boxes) {
  const text::AnsiText file = text::ConcatTexts({directory_, "\\all.ini"});
  for (const std::string_view section : {kAllTypesOption, kSubfoldersOption, kExactCaseOption}) {
    if (text::CompareTexts(ProfileRead(file, section, kTickKey, kUnticked), kTicked) == 0) {
      boxes.SetOptionTicked(section, true);
    }
  }
}

void OptionStore::SaveRememberedText(std::string_view fileName, std::u16string_view text) {
  std::optional<std::string> bytes = win::ToCodePage(text);
  // Code page bytes that begin as the mark does would be read as UTF-8.
  if (!bytes || bytes->rfind(kUtf8Mark, 0) == 0)
    bytes = std::string(kUtf8Mark) + text::ToUtf8Kept(text);
  win::FileHandle file = win::OpenForRewrite(text::ConcatTexts({directory_, "\\", fileName}));
  if (file) win::WriteAll(file.get(), *bytes);
}

text::WideText OptionStore::LoadRememberedText(std::string_view fileName) {
  const text::ByteBlock content =
      win::ReadWholeFile(text::ConcatTexts({directory_, "\\", fileName})).content;
  const std::string_view bytes(content.data(), content.size());
  if (bytes.rfind(kUtf8Mark, 0) != 0) return win::FromCodePage(text::BytesToText(content));
  text::WideText loaded = text::FromUtf8Kept(bytes.substr(kUtf8Mark.size()));
  return loaded.substr(0, loaded.find(u'\0'));
}

}  // namespace store

// The files the program keeps beside itself: set.ini (the file list),
// type.ini (the type list with ticks), all.ini (the three options) and
// tip1.txt to tip4.txt (the four texts). Each store is written the moment its
// content changes; the list controls are refilled from the files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/views.h"
#include "text/ansi_text.h"
#include "text/encoding.h"

namespace store {

// The directory of the program file, without its final "\", whatever its
// length and whatever characters its name holds.
text::WideText RunDirectory();

// set.ini in `directory`: one section per listed file, named by the escaped
// path, with the one key "状态" and an empty value. Paths that the file
// system takes for one file are one entry.
class FileListStore {
 public:
  explicit FileListStore(const text::WideText& directory);
  void AddFileEntry(std::u16string_view escapedPath, std::u16string_view value);
  // AddFileEntry for each path in turn, with set.ini opened once and the new
  // sections appended in one write: what a folder scan gathers between two
  // moments at which other commands may run.
  void AddFileEntries(const std::vector<text::WideText>& escapedPaths, std::u16string_view value);
  void DeleteFileEntry(std::u16string_view shownPath);
  // DeleteFileEntry for each path, in one rewrite of the file.
  void DeleteFileEntries(const std::vector<text::WideText>& shownPaths);
  void ClearFileEntries(FileListView& view);
  void ReloadFileList(FileListView& view);

 private:
  text::WideText file_;
};

// type.ini in `directory`: one section per type, key "ok", "y" or "n".
class TypeListStore {
 public:
  explicit TypeListStore(const text::WideText& directory);
  void AddTypeEntry(std::u16string_view typeText);
  void DeleteTypeEntry(std::u16string_view displayText);
  // DeleteTypeEntry for each text, in one rewrite of the file.
  void DeleteTypeEntries(const std::vector<text::WideText>& displayTexts);
  void SetTypeChecked(std::u16string_view displayText, bool ticked);
  void ReloadTypeList(TypeBox& box);

 private:
  text::WideText file_;
};

// The all.ini sections of the three options.
inline constexpr std::string_view kAllTypesOption = "alltype";
inline constexpr std::string_view kSubfoldersOption = "alldir";
inline constexpr std::string_view kExactCaseOption = "daxiaoxie";

// all.ini and the remembered-text files in `directory`.
class OptionStore {
 public:
  explicit OptionStore(text::WideText directory);
  void SaveOption(std::string_view section, bool ticked);
  void LoadOptions(OptionBoxes& boxes);
  // `fileName` is a bare name such as "tip1.txt". A text that the code page
  // holds is kept as its code page bytes; any other as UTF-8 after a
  // byte-order mark. Both forms are read; a text ends at its first NUL.
  void SaveRememberedText(std::string_view fileName, std::u16string_view text);
  text::WideText LoadRememberedText(std::string_view fileName);

 private:
  text::WideText directory_;
};

}  // namespace store

// The window's named parts and the files that keep them: each text box with
// its remembered-text file, each option with its all.ini section. Every
// mapping is written here once.
#pragma once

#include <string_view>

#include "store/stores.h"

namespace ui {

// The four text boxes, in the order of their remembered-text files.
enum class TextBox { kFind, kReplace, kHead, kTail };
inline constexpr int kTextBoxCount = 4;
inline constexpr TextBox kTextBoxes[kTextBoxCount] = {TextBox::kFind, TextBox::kReplace,
                                                      TextBox::kHead, TextBox::kTail};

inline constexpr std::string_view TipFile(TextBox box) {
  constexpr std::string_view files[kTextBoxCount] = {"tip1.txt", "tip2.txt", "tip3.txt",
                                                     "tip4.txt"};
  return files[static_cast<int>(box)];
}

// The three option boxes, in the order in which all.ini is read.
enum class Option { kAllTypes, kSubfolders, kExactCase };
inline constexpr int kOptionCount = 3;
inline constexpr Option kOptions[kOptionCount] = {Option::kAllTypes, Option::kSubfolders,
                                                  Option::kExactCase};

inline constexpr std::string_view OptionSection(Option option) {
  constexpr std::string_view sections[kOptionCount] = {
      store::kAllTypesOption, store::kSubfoldersOption, store::kExactCaseOption};
  return sections[static_cast<int>(option)];
}

}  // namespace ui

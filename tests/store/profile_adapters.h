// The profile engine as the tests speak to it: names, keys and values in the
// code page's bytes, as the platform's own profile functions take them, so
// that the two can be held side by side. The engine itself takes characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/profile.h"
#include "test_files.h"
#include "win/code_page.h"

namespace store_test {

inline text::WideText Chars(std::string_view codePage) { return win::FromCodePage(codePage); }
inline std::string Bytes(std::u16string_view text) {
  return win::ToCodePage(text).value_or("<not in the code page>");
}
inline std::vector<text::WideText> Chars(const std::vector<std::string>& codePage) {
  std::vector<text::WideText> out;
  for (const std::string& each : codePage) out.push_back(Chars(each));
  return out;
}
inline std::vector<std::string> Bytes(const std::vector<text::WideText>& texts) {
  std::vector<std::string> out;
  for (const text::WideText& each : texts) out.push_back(Bytes(each));
  return out;
}

inline std::vector<std::string> ProfileSectionNames(const std::string& file) {
  return Bytes(store::ProfileSectionNames(test_files::Wide(file)));
}
inline bool ProfileWrite(const std::string& file, std::string_view section, std::string_view key,
                         std::string_view value) {
  return store::ProfileWrite(test_files::Wide(file), Chars(section), Chars(key), Chars(value));
}
inline bool ProfileWriteEach(const std::string& file, const std::vector<std::string>& sections,
                             std::string_view key, std::string_view value) {
  return store::ProfileWriteEach(test_files::Wide(file), Chars(sections), Chars(key), Chars(value));
}
inline bool ProfileDeleteSection(const std::string& file, std::string_view section) {
  return store::ProfileDeleteSection(test_files::Wide(file), Chars(section));
}
inline bool ProfileDeleteSections(const std::string& file, const std::vector<std::string>& sections) {
  return store::ProfileDeleteSections(test_files::Wide(file), Chars(sections));
}
inline std::string ProfileRead(const std::string& file, std::string_view section,
                               std::string_view key, std::string_view defaultValue) {
  return Bytes(store::ProfileRead(test_files::Wide(file), Chars(section), Chars(key), Chars(defaultValue)));
}

}  // namespace store_test

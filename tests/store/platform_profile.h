// The platform's private-profile functions, as the reference the engine is
// held against. Buffers are large enough for every test file.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace store_test {

inline std::vector<std::string> PlatformSectionNames(const std::string& file) {
  // The platform fills the buffer with names, each ended by a null, and ends the list with a
  // second null. Setting the first byte to null beforehand makes a missing file or a failed call
  // give an empty list.
  std::vector<char> buffer(1 << 20);
  buffer[0] = '\0';
  GetPrivateProfileSectionNamesA(buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
  std::vector<std::string> names;
  // Each step moves past the name just taken and its null: after "ab" the pointer advances by 3.
  for (const char* p = buffer.data(); *p != '\0'; p += names.back().size() + 1) {
    names.emplace_back(p);
  }
  return names;
}

inline std::string PlatformRead(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& fallback) {
  std::vector<char> buffer(1 << 16);
  GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                           static_cast<DWORD>(buffer.size()), file.c_str());
  return std::string(buffer.data());
}

inline bool PlatformWrite(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value) {
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
}

inline bool PlatformDeleteSection(const std::string& file, const std::string& section) {
  // A null key and value make the platform remove the whole section with all its keys.
  return WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, file.c_str()) != 0;
}

}  // namespace store_test

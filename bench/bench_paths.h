// Paths given on a benchmark's command line, as the program takes paths.
#pragma once

#include <windows.h>

#include <string>

#include "text/encoding.h"

namespace bench {

inline std::wstring Widen(const std::string& path) {
  const int n = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  return wide;
}

inline text::WideText Path(const std::string& path) {
  const std::wstring wide = Widen(path);
  return text::WideText(wide.begin(), wide.end());
}

}  // namespace bench

#include "win/long_path.h"

#include <windows.h>

#include <atomic>

namespace win {
namespace {

// A temporary name beside a file ("~ov" + two hex numbers + ".tmp") is at
// most this much longer than the file's own path.
constexpr std::size_t kTemporaryRoom = 24;
constexpr std::size_t kPlainLimit = MAX_PATH - 1 - kTemporaryRoom;

std::atomic<unsigned long> nameCounter{0};

void AppendHex(std::wstring& out, unsigned long long value) {
  wchar_t digits[17];
  int n = 0;
  do {
    digits[n++] = L"0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

bool StartsWith(std::wstring_view s, std::wstring_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::wstring LongPath(std::u16string_view path) {
  std::wstring wide(path.begin(), path.end());
  if (wide.size() <= kPlainLimit || StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\"))
    return wide;
  // The long form takes the name as it stands, so it must be full and
  // normalised first, as the platform would normalise the plain form.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return wide;
  full.resize(n);
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring UniqueName(std::wstring_view folder, std::wstring_view prefix, std::wstring_view suffix) {
  std::wstring name(folder);
  name += prefix;
  AppendHex(name, GetCurrentProcessId());
  name += L'-';
  AppendHex(name, nameCounter.fetch_add(1) + 1);
  name += suffix;
  return name;
}

std::wstring PlainForm(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace win

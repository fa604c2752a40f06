// Paths as the platform's wide calls take them, so that no path the platform
// accepts is refused for its length.
#pragma once

#include <string>
#include <string_view>

namespace win {

// The wide form of an ANSI path, converted as the platform's ANSI calls would
// convert it. A path too long for the plain form, or so long that a temporary
// name beside it would not fit, comes as a full path in the form that lifts
// the length limit ("\\?\C:\..." or "\\?\UNC\server\...").
std::wstring WidePath(std::string_view path);

// The wide text of ANSI bytes, and back (for names the platform hands out).
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// `folder` + `prefix` + the process id and a number that no earlier call in
// this process gave, both in hex, + `suffix`: a name for a file of the
// program's own that no other running program makes.
std::wstring UniqueName(std::wstring_view folder, std::wstring_view prefix, std::wstring_view suffix);

}  // namespace win

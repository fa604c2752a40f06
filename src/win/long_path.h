// Paths as the platform's wide calls take them, so that no path the platform
// accepts is refused for its length.
#pragma once

#include <string>
#include <string_view>

namespace win {

// A path as the platform's wide calls take it: as it stands, or, where it is
// too long for the plain form, or so long that a temporary name beside it
// would not fit, as a full path in the form that lifts the length limit
// ("\\?\C:\..." or "\\?\UNC\server\...").
std::wstring LongPath(std::u16string_view path);

// A path as the user knows it: without the long form's prefix.
std::wstring PlainForm(const std::wstring& path);


// `folder` + `prefix` + the process id and a number that no earlier call in
// this process gave, both in hex, + `suffix`: a name for a file of the
// program's own that no other running program makes.
std::wstring UniqueName(std::wstring_view folder, std::wstring_view prefix, std::wstring_view suffix);

}  // namespace win

// The folder enumeration under the collection: one entry at a time, filtered
// by attribute bits, with the enumeration owned by a handle object.
#pragma once

#include <cstdint>
#include <string_view>

#include <windows.h>

#include "text/encoding.h"

namespace batch {

// Owns one open FindFirstFileW enumeration, or none.
class FolderEnumeration {
 public:
  FolderEnumeration() = default;
  ~FolderEnumeration() { Close(); }
  FolderEnumeration(const FolderEnumeration&) = delete;
  FolderEnumeration& operator=(const FolderEnumeration&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Close();

 private:
  friend text::WideText NextFolderEntry(std::u16string_view, std::uint32_t, bool,
                                        FolderEnumeration&);
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The long name of the next entry that passes the attribute test, as the
// file system holds it, or an empty text when there is none (the
// enumeration is then closed). A non-empty pattern starts a new enumeration, closing the one
// held; an empty pattern continues the held one.
//
// filesOnly: accept every entry without the directory bit (16).
// Otherwise m = mask & 0x37 (read-only 1, hidden 2, system 4, directory 16,
// archive 32): with m != 0 accept an entry sharing a bit with m; with m == 0
// accept only an entry none of whose bits 0x37 is set.
text::WideText NextFolderEntry(std::u16string_view pattern, std::uint32_t mask, bool filesOnly,
                               FolderEnumeration& enumeration);

}  // namespace batch

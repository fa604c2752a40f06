// Owners of Win32 handles: each releases its handle when it goes. One
// template serves every kind; a kind says how its handle is closed and which
// value, besides null, stands for none.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <utility>

namespace win {

template <typename Handle, typename Traits>
class Unique {
 public:
  Unique() = default;
  explicit Unique(Handle handle) : handle_(handle) {}
  ~Unique() { reset(); }
  Unique(Unique&& other) noexcept : handle_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;

  Handle get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != Traits::None(); }
  explicit operator bool() const { return valid(); }
  Handle release() { return std::exchange(handle_, Handle{}); }
  void reset(Handle handle = Handle{}) {
    if (valid()) Traits::Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_{};
};

struct FileTraits {  // CreateFileW answers INVALID_HANDLE_VALUE for none
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { CloseHandle(handle); }
};
struct HandleTraits {
  static HANDLE None() { return nullptr; }
  static void Close(HANDLE handle) { CloseHandle(handle); }
};
struct MenuTraits {
  static HMENU None() { return nullptr; }
  static void Close(HMENU menu) { DestroyMenu(menu); }
};
struct IconTraits {
  static HICON None() { return nullptr; }
  static void Close(HICON icon) { DestroyIcon(icon); }
};

struct FontTraits {
  static HFONT None() { return nullptr; }
  static void Close(HFONT font) { DeleteObject(font); }
};

using FileHandle = Unique<HANDLE, FileTraits>;
using UniqueHandle = Unique<HANDLE, HandleTraits>;
using UniqueMenu = Unique<HMENU, MenuTraits>;
using UniqueIcon = Unique<HICON, IconTraits>;
using UniqueFont = Unique<HFONT, FontTraits>;

// OLE for this thread, from construction to destruction.
class OleSession {
 public:
  OleSession() : ok_(SUCCEEDED(OleInitialize(nullptr))) {}
  ~OleSession() {
    if (ok_) OleUninitialize();
  }
  OleSession(const OleSession&) = delete;
  OleSession& operator=(const OleSession&) = delete;

 private:
  bool ok_;
};

}  // namespace win

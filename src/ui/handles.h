// Owners of the Win32 handles the window uses; each releases its handle when
// it goes.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <utility>

namespace ui {

// Owns one handle and closes it through Traits::Close; null means empty and is never closed.
// Copying is deleted, so each handle has a single owner.
template <typename Handle, typename Traits>
class Unique {
 public:
  Unique() = default;
  explicit Unique(Handle handle) : handle_(handle) {}
  ~Unique() { reset(); }
  // release() leaves the source null, so its destructor closes nothing.
  Unique(Unique&& other) noexcept : handle_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  Handle release() { return std::exchange(handle_, nullptr); }
  // Closes the handle held now, if any, before taking the new one; reset() with no argument just
  // empties the owner.
  void reset(Handle handle = nullptr) {
    if (handle_ != nullptr) Traits::Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

struct MenuTraits {
  static void Close(HMENU menu) { DestroyMenu(menu); }
};
struct IconTraits {
  static void Close(HICON icon) { DestroyIcon(icon); }
};
struct HandleTraits {
  static void Close(HANDLE handle) { CloseHandle(handle); }
};

using UniqueMenu = Unique<HMENU, MenuTraits>;
using UniqueIcon = Unique<HICON, IconTraits>;
using UniqueHandle = Unique<HANDLE, HandleTraits>;

// OLE for this thread, from construction to destruction.
class OleSession {
 public:
  // ok_ is true when OleInitialize succeeded, S_FALSE (already initialized on this thread)
  // included. Only then does the destructor call OleUninitialize, so the two calls stay paired.
  OleSession() : ok_(SUCCEEDED(OleInitialize(nullptr))) {}
  ~OleSession() {
    if (ok_) OleUninitialize();
  }
  OleSession(const OleSession&) = delete;
  OleSession& operator=(const OleSession&) = delete;

 private:
  bool ok_;
};

}  // namespace ui

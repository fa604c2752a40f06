/*
 * Keeps one process-wide hook and one recorder behind a single mutex, with atomic flags so that
 * Check and Note take no lock while none is set. The hook and recorder run with that mutex held.
 */
#include "win/file_faults.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace win {
namespace faults {
namespace {
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
Hook& CurrentHook() {
  static Hook hook;
  return hook;
}
Recorder& CurrentRecorder() {
  static Recorder recorder;
  return recorder;
}
std::atomic<bool> hookSet{false};
std::atomic<bool> recorderSet{false};
}  // namespace

void SetHook(Hook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  hookSet = static_cast<bool>(hook);
  CurrentHook() = std::move(hook);
}

DWORD Check(Step step) {
  // With no hook set, every step runs at no cost beyond one relaxed load.
  if (!hookSet.load(std::memory_order_relaxed)) return 0;
  std::lock_guard<std::mutex> lock(HookMutex());
  return CurrentHook() ? CurrentHook()(step) : 0;
}

void SetRecorder(Recorder recorder) {
  std::lock_guard<std::mutex> lock(HookMutex());
  recorderSet = static_cast<bool>(recorder);
  CurrentRecorder() = std::move(recorder);
}

bool Recording() { return recorderSet.load(std::memory_order_relaxed); }

void Note(const Event& event) {
  if (!Recording()) return;
  std::lock_guard<std::mutex> lock(HookMutex());
  if (CurrentRecorder()) CurrentRecorder()(event);
}

std::wstring PathOf(HANDLE file) {
  std::wstring path(1024, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
  // Zero means failure; a count at or above the buffer size is the length still needed, so a path
  // of 1024 or more characters gives an empty string.
  if (n == 0 || n >= path.size()) return std::wstring();
  path.resize(n);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace faults
}  // namespace win

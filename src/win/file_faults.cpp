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
std::atomic<bool> hookSet{false};
}  // namespace

void SetHook(Hook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  hookSet = static_cast<bool>(hook);
  CurrentHook() = std::move(hook);
}

DWORD Check(Step step) {
  if (!hookSet.load(std::memory_order_relaxed)) return 0;
  std::lock_guard<std::mutex> lock(HookMutex());
  return CurrentHook() ? CurrentHook()(step) : 0;
}
}  // namespace faults

}  // namespace win

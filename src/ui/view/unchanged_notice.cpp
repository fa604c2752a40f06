#include "ui/view/unchanged_notice.h"

#include <windows.h>

#include "ui/view/platform.h"
#include "ui/view/res/resource.h"
#include "win/code_page.h"

namespace ui {
namespace {

// A resource string with its "%1" replaced by `number`.
std::wstring WithNumber(UINT id, std::uint64_t number) {
  std::wstring text = ResourceText(id);
  const size_t at = text.find(L"%1");
  if (at != std::wstring::npos) text.replace(at, 2, std::to_wstring(number));
  return text;
}

}  // namespace

std::wstring UnchangedTitle() { return ResourceText(IDS_UNCHANGED_TITLE); }

std::wstring UnchangedSummary(std::size_t count) {
  return WithNumber(IDS_UNCHANGED_SUMMARY, count);
}

std::wstring UnchangedReason(Reason reason, std::uint32_t error) {
  if (reason == Reason::kTextNotHeld) return ResourceText(IDS_REASON_NOT_HELD);
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return ResourceText(IDS_REASON_DENIED);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return ResourceText(IDS_REASON_HELD);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ResourceText(IDS_REASON_DISK_FULL);
    case ERROR_WRITE_PROTECT:
      return ResourceText(IDS_REASON_WRITE_PROTECTED);
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ResourceText(IDS_REASON_BAD_PATH);
    case ERROR_CANNOT_MAKE:
      return ResourceText(IDS_REASON_NO_JOURNAL);
    default:
      return WithNumber(IDS_REASON_CODE, error);
  }
}

std::wstring UnchangedList(const std::vector<UnchangedFile>& files, std::size_t shown) {
  std::wstring text = WithNumber(IDS_UNCHANGED_HEADER, files.size()) + L"\r\n";
  for (std::size_t i = 0; i < files.size() && i < shown; ++i)
    text += L"\r\n" + win::Wide(files[i].path) + L"\r\n    " +
            UnchangedReason(files[i].reason, files[i].error);
  if (files.size() > shown)
    text += L"\r\n\r\n" + WithNumber(IDS_UNCHANGED_MORE, files.size() - shown);
  return text;
}

}  // namespace ui

#include "ui/view/unchanged_notice.h"

#include <windows.h>

#include "ui/view/wide_text.h"

namespace ui {

std::wstring UnchangedSummary(std::size_t count) {
  return std::to_wstring(count) + L" 个文件未能修改，内容保持原样。点击查看是哪些文件及原因。";
}

std::wstring UnchangedReason(std::uint32_t error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return L"没有修改权限";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return L"文件正被其他程序占用";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return L"磁盘空间不足";
    case ERROR_WRITE_PROTECT:
      return L"磁盘写保护";
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return L"系统不接受此路径";
    case ERROR_CANNOT_MAKE:
      return L"无法在程序所在文件夹保存还原信息";
    default:
      return L"错误代码 " + std::to_wstring(error);
  }
}

std::wstring UnchangedList(const std::vector<UnchangedFile>& files, std::size_t shown) {
  std::wstring text = L"以下 " + std::to_wstring(files.size()) +
                      L" 个文件未能修改，内容保持原样：\r\n";
  for (std::size_t i = 0; i < files.size() && i < shown; ++i)
    text += L"\r\n" + ToWide(files[i].path) + L"\r\n    " + UnchangedReason(files[i].error);
  if (files.size() > shown)
    text += L"\r\n\r\n……另有 " + std::to_wstring(files.size() - shown) + L" 个文件";
  return text;
}

}  // namespace ui

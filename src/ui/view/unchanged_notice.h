// What the program tells the user about files a run left unchanged, and
// about files that an interrupted change had left half done: a short line
// for the notification from the tray icon, and the list of the files with
// the reason or outcome for each. The texts are the resources' strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/commands/ports.h"
#include "ui/model/window_model.h"

namespace ui {

std::wstring UnchangedTitle();
// "3 个文件未能修改，内容保持原样。点击查看是哪些文件及原因。"
std::wstring UnchangedSummary(std::size_t count);
// The files, one a line with its reason, at most `shown` of them.
std::wstring UnchangedList(const std::vector<UnchangedFile>& files, std::size_t shown = 40);
// The reason, in the program's language: its own, or that of the platform's
// error code.
std::wstring UnchangedReason(Reason reason, std::uint32_t error);

// "正在替换：3 / 20 个文件", "正在添加：3 / 20 个文件", "正在替换：45%".
std::wstring ProgressTip(RunKind kind, const RunProgress& progress);

// "撤销上次修改", or "撤销上次修改（可撤销 3 / 5 个文件）".
std::wstring UndoItem(const UndoOffer& offer);
std::wstring UndoneTitle();
// "已撤销上次修改：5 个文件已恢复原样。", or "…：3 个文件已恢复，2 个文件未恢复。…"
std::wstring UndoneSummary(std::size_t restored, std::size_t notRestored);
std::wstring NotUndoneList(const std::vector<NotUndoneFile>& files, std::size_t shown = 40);

std::wstring RecoveredTitle();
// "上次修改中断时有 2 个文件未改完，已逐个处理。点击查看每个文件的结果。"
std::wstring RecoveredSummary(std::size_t count);
std::wstring RecoveredList(const std::vector<RecoveredFile>& files, std::size_t shown = 40);
std::wstring RecoveredOutcome(const RecoveredFile& file);

}  // namespace ui

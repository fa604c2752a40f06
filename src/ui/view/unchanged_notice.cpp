/*
 * Builds the texts the user reads about a run's unchanged files, its progress, its undo and a
 * recovery, from resource strings whose "%1" and "%2" are filled with numbers, paths or reasons.
 * The three lists share one shape: a header line with the full count, then for each of the first
 * `shown` files its path on one line and an indented reason or outcome on the next, then a line
 * giving how many were left out. ErrorReason maps platform error codes to a few shared reasons and
 * shows any other code by its number.
 */
#include "ui/view/unchanged_notice.h"

#include <windows.h>

#include <algorithm>

#include "ui/view/platform.h"
#include "ui/view/res/resource.h"
#include "win/code_page.h"

namespace ui {
namespace {

// A resource string with its "%1" replaced by `value`.
std::wstring With(UINT id, const std::wstring& value) {
  std::wstring text = ResourceText(id);
  // Only the first "%1" is replaced; a string without one comes back unchanged.
  const size_t at = text.find(L"%1");
  if (at != std::wstring::npos) text.replace(at, 2, value);
  return text;
}

std::wstring WithNumber(UINT id, std::uint64_t number) { return With(id, std::to_wstring(number)); }

std::wstring WithNumbers(UINT id, std::uint64_t first, std::uint64_t second) {
  // "%1" is filled first, and the digits put in cannot contain "%2", so the second search finds
  // only the resource's own.
  std::wstring text = WithNumber(id, first);
  const size_t at = text.find(L"%2");
  if (at != std::wstring::npos) text.replace(at, 2, std::to_wstring(second));
  return text;
}

// The platform's reason for an error code, in the program's words.
std::wstring ErrorReason(std::uint32_t error) {
  // Several codes share one reason: three kinds of the file being held, two of a full disk, three
  // of a bad path.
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
    default:
      // Any other code, say 1234, gives the IDS_REASON_CODE string with "%1" read as "1234".
      return WithNumber(IDS_REASON_CODE, error);
  }
}

}  // namespace

std::wstring UnchangedTitle() { return ResourceText(IDS_UNCHANGED_TITLE); }

// A replace over one file tells how much of it has been read; it may be read
// twice (its encoding guessed wrong), and never says more than all.
std::wstring ProgressTip(RunKind kind, const RunProgress& progress) {
  // The bytesTotal > 0 test avoids dividing by zero; such a file falls to the file count. A file
  // read twice can reach bytesDone 300 of bytesTotal 200, giving 150, which the min holds at 100.
  if (kind == RunKind::kReplace && progress.filesTotal == 1 && progress.bytesTotal > 0)
    return WithNumber(IDS_PROGRESS_REPLACE_PERCENT,
                      std::min<std::uint64_t>(100, progress.bytesDone * 100 / progress.bytesTotal));
  // For example 3 files done of 20 fills "%1" with 3 and "%2" with 20.
  return WithNumbers(kind == RunKind::kReplace ? IDS_PROGRESS_REPLACE_FILES : IDS_PROGRESS_ADD_FILES,
                     progress.filesDone, progress.filesTotal);
}

std::wstring UnchangedSummary(std::size_t count) {
  return WithNumber(IDS_UNCHANGED_SUMMARY, count);
}

std::wstring UnchangedReason(Reason reason, std::uint32_t error) {
  switch (reason) {
    case Reason::kTextNotHeld: return ResourceText(IDS_REASON_NOT_HELD);
    case Reason::kNoJournal: return ResourceText(IDS_REASON_NO_JOURNAL);
    case Reason::kChangedMeanwhile: return ResourceText(IDS_REASON_CHANGED_MEANWHILE);
    case Reason::kWaiting: return ResourceText(IDS_REASON_WAITING);
    // kSystemError leaves the switch to use the error code.
    case Reason::kSystemError: break;
  }
  return ErrorReason(error);
}

std::wstring UnchangedList(const std::vector<UnchangedFile>& files, std::size_t shown) {
  // The header counts every file, not only those shown.
  std::wstring text = WithNumber(IDS_UNCHANGED_HEADER, files.size()) + L"\r\n";
  for (std::size_t i = 0; i < files.size() && i < shown; ++i)
    text += L"\r\n" + win::Wide(files[i].path) + L"\r\n    " +
            UnchangedReason(files[i].reason, files[i].error);
  // With 45 files and shown 40, 40 are listed and the last line fills IDS_UNCHANGED_MORE with 5.
  if (files.size() > shown)
    text += L"\r\n\r\n" + WithNumber(IDS_UNCHANGED_MORE, files.size() - shown);
  return text;
}

std::wstring RecoveredTitle() { return ResourceText(IDS_RECOVERED_TITLE); }

std::wstring UndoItem(const UndoOffer& offer) {
  // Equal counts, 0 and 0 included, give the plain item; 3 undoable of 5 changed fills "%1" with 3
  // and "%2" with 5.
  if (offer.undoable == offer.changed) return ResourceText(IDS_UNDO_ITEM);
  return WithNumbers(IDS_UNDO_ITEM_PART, offer.undoable, offer.changed);
}

std::wstring UndoneTitle() { return ResourceText(IDS_UNDONE_TITLE); }

std::wstring UndoneSummary(std::size_t restored, std::size_t notRestored) {
  // With none left behind, the summary gives only the restored count.
  if (notRestored == 0) return WithNumber(IDS_UNDONE_ALL, restored);
  return WithNumbers(IDS_UNDONE_SOME, restored, notRestored);
}

std::wstring NotUndoneList(const std::vector<NotUndoneFile>& files, std::size_t shown) {
  std::wstring text = WithNumber(IDS_UNDONE_HEADER, files.size()) + L"\r\n";
  for (std::size_t i = 0; i < files.size() && i < shown; ++i) {
    const NotUndoneFile& file = files[i];
    // A Why other than the two named shows the platform's reason for its error code.
    const std::wstring why = file.why == NotUndoneFile::Why::kChangedSinceRun ? ResourceText(IDS_NOT_UNDONE_CHANGED)
                             : file.why == NotUndoneFile::Why::kGone          ? ResourceText(IDS_NOT_UNDONE_GONE)
                                                                              : ErrorReason(file.error);
    text += L"\r\n" + win::Wide(file.path) + L"\r\n    " + why;
  }
  // Uses the same "more" string as the unchanged list.
  if (files.size() > shown) text += L"\r\n\r\n" + WithNumber(IDS_UNCHANGED_MORE, files.size() - shown);
  return text;
}

std::wstring RecoveredSummary(std::size_t count) { return WithNumber(IDS_RECOVERED_SUMMARY, count); }

std::wstring RecoveredOutcome(const RecoveredFile& file) {
  switch (file.outcome) {
    case RecoveredFile::Outcome::kPutBack: return ResourceText(IDS_RECOVERED_PUT_BACK);
    // The "%1" takes the folder where the old bytes are kept.
    case RecoveredFile::Outcome::kKeptAside: return With(IDS_RECOVERED_KEPT_ASIDE, win::Wide(file.keptIn));
    // The platform's reason is itself put into the waiting string's "%1".
    case RecoveredFile::Outcome::kWaiting: return With(IDS_RECOVERED_WAITING, ErrorReason(file.error));
    case RecoveredFile::Outcome::kVolumeMissing: return ResourceText(IDS_RECOVERED_VOLUME_MISSING);
  }
  // An outcome outside the four named gives empty text.
  return {};
}

std::wstring RecoveredList(const std::vector<RecoveredFile>& files, std::size_t shown) {
  std::wstring text = WithNumber(IDS_RECOVERED_HEADER, files.size()) + L"\r\n";
  for (std::size_t i = 0; i < files.size() && i < shown; ++i)
    text += L"\r\n" + win::Wide(files[i].path) + L"\r\n    " + RecoveredOutcome(files[i]);
  if (files.size() > shown)
    text += L"\r\n\r\n" + WithNumber(IDS_UNCHANGED_MORE, files.size() - shown);
  return text;
}

}  // namespace ui

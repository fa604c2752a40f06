// Power cuts at every moment of a run, as SQLite tests its journal: the file
// writer's recorder hears every write, cut, flush, rename and delete of a
// run; for every prefix of that sequence, and for each way a power cut can
// treat what was not yet flushed, the test builds the disk that would be
// left, runs the next start's recovery on it, and checks every file wholly
// old or wholly new, nothing kept aside (every state is the program's own),
// and nothing touched outside the program's own names; after the whole run,
// every file new.
//
// The model of the disk: a file's bytes reach the disk when it is flushed;
// until then a power cut may drop them, keep them, keep the new length with
// zeros for bytes that were never there before (metadata logged, data
// lost), or keep some pages and not others. Creating, renaming and deleting
// names are logged by the file system: they reach the disk with the next
// flush of any file, or at once with a write-through rename; until then a
// power cut may undo them or keep them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "store/profile.h"
#include "store/stores.h"
#include "test_files.h"
#include "text/encoding.h"
#include "win/file_change.h"
#include "win/file_faults.h"
#include "win/recovery.h"
#include "win/undo_store.h"

using test_files::ReadBytes;
using test_files::ScratchFolder;
using test_files::Widen;
using test_files::WriteBytes;
using win::faults::Event;

namespace {

constexpr std::size_t kPage = 4096;

// Paths as the file system compares them here.
std::wstring Key(const std::wstring& path) {
  std::wstring key = path;
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(c));
  return key;
}

enum class Bytes { kDropped, kKept, kZeroed, kSomePages };
enum class Names { kUndone, kKept };

class DiskModel {
 public:
  // The files there before the run, by full path.
  explicit DiskModel(const std::map<std::wstring, std::string>& files) {
    for (const auto& [path, content] : files) {
      const int id = NewFile(content);
      names_[Key(path)] = {path, id};
    }
    durableNames_ = names_;
  }

  void Apply(const Event& e) {
    const std::wstring key = Key(e.path);
    switch (e.kind) {
      case Event::Kind::kCreate:
        if (names_.count(key)) files_[names_[key].id].now.clear();
        else names_[key] = {e.path, NewFile("")};
        break;
      case Event::Kind::kWrite: {
        std::string& now = File(key).now;
        if (now.size() < e.offset + e.bytes.size()) now.resize(e.offset + e.bytes.size(), '\0');
        now.replace(e.offset, e.bytes.size(), e.bytes);
        break;
      }
      case Event::Kind::kCut:
        File(key).now.resize(e.offset, '\0');
        break;
      case Event::Kind::kFlush:
        File(key).durable = File(key).now;
        durableNames_ = names_;
        break;
      case Event::Kind::kRename: {
        const Name moved = names_.at(key);
        names_.erase(key);
        names_[Key(e.to)] = {e.to, moved.id};
        if (e.durable) durableNames_ = names_;
        break;
      }
      case Event::Kind::kDelete:
        names_.erase(key);
        break;
    }
  }

  // What a power cut now leaves: full path and bytes of each file, by key.
  std::map<std::wstring, std::pair<std::wstring, std::string>> AfterPowerCut(Bytes bytes, Names names) const {
    std::map<std::wstring, std::pair<std::wstring, std::string>> disk;
    for (const auto& [key, name] : names == Names::kKept ? names_ : durableNames_)
      disk[key] = {name.path, Content(files_[name.id], bytes)};
    return disk;
  }

 private:
  struct Name {
    std::wstring path;
    int id;
  };
  struct FileBytes {
    std::string durable, now;
  };

  int NewFile(const std::string& content) {
    files_.push_back({content, content});
    return static_cast<int>(files_.size() - 1);
  }
  FileBytes& File(const std::wstring& key) { return files_.at(names_.at(key).id); }

  static std::string Content(const FileBytes& f, Bytes bytes) {
    switch (bytes) {
      case Bytes::kDropped:
        return f.durable;
      case Bytes::kKept:
        return f.now;
      case Bytes::kZeroed: {
        std::string content = f.durable;
        content.resize(f.now.size(), '\0');
        return content;
      }
      case Bytes::kSomePages: {
        std::string content = f.now;
        for (std::size_t page = kPage; page < content.size(); page += 2 * kPage)
          for (std::size_t i = page; i < std::min(content.size(), page + kPage); ++i)
            content[i] = i < f.durable.size() ? f.durable[i] : '\0';
        return content;
      }
    }
    return f.now;
  }

  std::vector<FileBytes> files_;
  std::map<std::wstring, Name> names_, durableNames_;
};

// Every file below `folder`, by full path.
void FilesBelow(const std::wstring& folder, std::map<std::wstring, std::string>& files) {
  for (const test_files::Entry& entry : test_files::ListFolder(folder)) {
    const std::wstring path = folder + L"\\" + entry.name;
    if (entry.folder) FilesBelow(path, files);
    else files[path] = ReadBytes(text::WideText(path.begin(), path.end()));
  }
}

// Puts the bytes at each path, rewriting a file that is there in place so
// that it stays the same file, and removes every other path the run named.
void Materialize(const std::map<std::wstring, std::pair<std::wstring, std::string>>& disk,
                 const std::map<std::wstring, std::wstring>& everyPath) {
  for (const auto& [key, path] : everyPath) {
    const auto found = disk.find(key);
    if (found == disk.end()) {
      DeleteFileW(path.c_str());
      continue;
    }
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << test_files::Narrow(path);
    const std::string& bytes = found->second.second;
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    SetEndOfFile(f);
    CloseHandle(f);
  }
}

bool IsOwnTemporaryName(const std::wstring& path) {
  const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
  return name.rfind(L"~ov", 0) == 0 && name.size() > 7 && name.substr(name.size() - 4) == L".tmp";
}

struct Scenario {
  const char* what;
  win::WriteSetup setup;
  // The files that change, with what they hold before; the run.
  std::map<std::string, std::string> files;
  std::function<void(const ScratchFolder&, const win::WriteSetup&)> run;
  // What happens before the recorded run, if anything (the run an undo undoes).
  std::function<void(const ScratchFolder&, const win::WriteSetup&)> prepare = {};
};

// Where the runs of the program keep what undoes them.
std::wstring UndoFolder(const win::WriteSetup& setup) { return setup.journalFolder + L"\\undo"; }

// Records the run, then cuts the power after every prefix of what it did in
// every way, recovers, and checks.
void CutPowerEverywhere(const Scenario& s) {
  ScratchFolder folder;
  win::WriteSetup setup = s.setup;
  setup.journalFolder = Widen(folder.File("journal"));
  ASSERT_TRUE(CreateDirectoryW(setup.journalFolder.c_str(), nullptr));
  for (const auto& [name, content] : s.files) WriteBytes(folder.File(name), content);
  WriteBytes(folder.File("bystander.dat"), "not listed");
  if (s.prepare) s.prepare(folder, setup);
  std::map<std::string, std::string> start;
  for (const auto& [name, content] : s.files) start[name] = ReadBytes(folder.File(name));
  std::map<std::wstring, std::string> before;
  FilesBelow(Widen(folder.path()), before);

  std::vector<Event> events;
  win::faults::SetRecorder([&](const Event& e) { events.push_back(e); });
  s.run(folder, setup);
  win::faults::SetRecorder({});
  std::map<std::string, std::string> after;
  for (const auto& [name, content] : s.files) after[name] = ReadBytes(folder.File(name));
  for (const auto& [name, content] : start)
    ASSERT_NE(after[name], content) << s.what << ": " << name << " did not change";
  ASSERT_FALSE(events.empty()) << s.what;
  for (const Event& e : events) ASSERT_FALSE(e.path.empty()) << s.what << ": a step on a file of no name";

  std::map<std::wstring, std::wstring> everyPath;
  for (const auto& [path, content] : before) everyPath[Key(path)] = path;
  for (const Event& e : events) {
    everyPath[Key(e.path)] = e.path;
    if (!e.to.empty()) everyPath[Key(e.to)] = e.to;
  }

  DiskModel disk(before);
  std::set<std::size_t> tried;  // the states tried, by a hash of every path and its bytes
  int cuts = 0, leftTemporaries = 0;
  for (std::size_t prefix = 0; prefix <= events.size(); ++prefix) {
    if (prefix > 0) disk.Apply(events[prefix - 1]);
    for (Bytes bytes : {Bytes::kDropped, Bytes::kKept, Bytes::kZeroed, Bytes::kSomePages}) {
      for (Names names : {Names::kUndone, Names::kKept}) {
        auto state = disk.AfterPowerCut(bytes, names);
        const bool last = prefix == events.size();
        std::size_t hash = 0;
        for (const auto& [key, file] : state)
          hash = hash * 1099511628211ull ^ std::hash<std::wstring>()(key) ^
                 (std::hash<std::string>()(file.second) << 1);
        if (!tried.insert(hash).second && !last) continue;
        ++cuts;
        const std::string what = std::string(s.what) + ", power cut after " + std::to_string(prefix) +
                                 " of " + std::to_string(events.size()) + " steps, bytes " +
                                 std::to_string(static_cast<int>(bytes)) + ", names " +
                                 std::to_string(static_cast<int>(names));
        Materialize(state, everyPath);
        const win::Recovery recovery = win::RecoverJournal(setup.journalFolder);
        for (const auto& file : recovery.files)
          EXPECT_EQ(file.outcome, win::RecoveredFile::Outcome::kPutBack) << what;
        std::map<std::wstring, std::string> now;
        FilesBelow(Widen(folder.path()), now);
        for (const auto& [name, content] : start) {
          const std::string is = ReadBytes(folder.File(name));
          EXPECT_TRUE(is == content || is == after.at(name))
              << what << ": " << name << " holds " << is.size() << " bytes, neither old nor new";
          // Once the run has told its files done, a power cut takes none back.
          if (last) {
            EXPECT_TRUE(is == after.at(name)) << what << ": " << name << " went back";
          }
        }
        for (const auto& [path, content] : now) {
          const bool listed = before.count(path) > 0;
          if (path.rfind(UndoFolder(setup) + L"\\", 0) == 0) {
            continue;  // what undoes the last run stays until the next
          } else if (path.rfind(setup.journalFolder + L"\\", 0) == 0) {
            ADD_FAILURE() << what << ": the journal still holds " << test_files::Narrow(path);
          } else if (!listed) {
            EXPECT_TRUE(IsOwnTemporaryName(path)) << what << ": " << test_files::Narrow(path);
            ++leftTemporaries;
          }
        }
        EXPECT_EQ(ReadBytes(folder.File("bystander.dat")), "not listed") << what;
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  std::printf("%s: %zu steps, %d distinct power cuts, %d temporary files left over\n", s.what,
              events.size(), cuts, leftTemporaries);
}

std::string Text(std::size_t size) {
  std::string content;
  for (int i = 0; content.size() < size; ++i)
    content += "line " + std::to_string(i) + " foobar \xC4\xE3\xBA\xC3\r\n";
  return content;
}

std::vector<text::WideText> Listed(const ScratchFolder& folder, const std::map<std::string, std::string>& files) {
  std::vector<text::WideText> listed;
  for (const auto& [name, content] : files) listed.push_back(test_files::Wide(folder.File(name)));
  return listed;
}

std::vector<std::pair<const char*, win::WriteSetup>> Setups() {
  return {{"in place", {win::SwapMethod::kNone, L""}},
          {"rename", {win::SwapMethod::kRename, L""}},
          {"ReplaceFileW", {win::SwapMethod::kReplaceFile, L""}},
          {"shipped", win::ShippedWriteSetup(L"")}};
}

// UTF-16 after its mark: the journal derives the new bytes again from where
// the change began, with the units counted as the job counted them.
std::string WideText(std::size_t size) {
  std::string content = "\xFF\xFE";
  for (int i = 0; content.size() < size; ++i)
    content += *text::ToUtf16(u"line " + test_files::Wide(std::to_string(i)) + u" foobar \u4F60\u597D\r\n", false);
  return content;
}

TEST(PowerLoss, RunsLeaveEveryFileWhollyOldOrNew) {
  // One file large enough for several writes of new bytes, one small, one
  // in UTF-16.
  const std::map<std::string, std::string> files = {
      {"big.txt", Text(1300000)}, {"small.txt", Text(300)}, {"wide.txt", WideText(5000)}};
  for (const auto& [name, setup] : Setups()) {
    CutPowerEverywhere({(std::string("replace, ") + name).c_str(), setup, files,
                        [&](const ScratchFolder& folder, const win::WriteSetup& w) {
                          batch::RunReplaceBatch(Listed(folder, files), u"foobar", u"bazqux!!", true, w);
                        }});
    CutPowerEverywhere({(std::string("replace of the same length, ") + name).c_str(), setup, files,
                        [&](const ScratchFolder& folder, const win::WriteSetup& w) {
                          batch::RunReplaceBatch(Listed(folder, files), u"foobar", u"bazqux", true, w);
                        }});
    CutPowerEverywhere({(std::string("tail only, ") + name).c_str(), setup, files,
                        [&](const ScratchFolder& folder, const win::WriteSetup& w) {
                          batch::RunAddBatch(Listed(folder, files), u"", u"TAIL", w);
                        }});
    CutPowerEverywhere({(std::string("head and tail, ") + name).c_str(), setup, files,
                        [&](const ScratchFolder& folder, const win::WriteSetup& w) {
                          batch::RunAddBatch(Listed(folder, files), u"HEAD\r\n", u"TAIL", w);
                        }});
  }
}

// An undo is a run of its own: a power cut amid it leaves every file wholly
// as the run left it or as it was before the run; once it has ended, every
// file as before. Undone: changes in place (their old bytes kept, or for a
// replace of the same length the ranges' old bytes) and swaps (the old file
// kept by a second name).
TEST(PowerLoss, AnUndoLeavesEveryFileWhollyAsAfterTheRunOrAsBefore) {
  const std::map<std::string, std::string> files = {
      {"big.txt", Text(300000)}, {"small.txt", Text(300)}, {"wide.txt", WideText(5000)}};
  const auto runKeepingUndo = [&](auto run) {
    return [&files, run](const ScratchFolder& folder, const win::WriteSetup& w) {
      win::UndoLog log(UndoFolder(w), 1u << 30);
      win::WriteSetup setup = w;
      setup.undo = &log;
      run(Listed(folder, files), setup);
      ASSERT_EQ(log.kept(), files.size());
    };
  };
  const auto undo = [](const ScratchFolder&, const win::WriteSetup& w) {
    for (const auto& each : win::UndoStore(UndoFolder(w)).UndoAll(w))
      ASSERT_EQ(each.outcome, win::UndoOutcome::kRestored) << test_files::Narrow(each.entry.path);
  };
  for (const auto& [name, setup] : Setups()) {
    CutPowerEverywhere({(std::string("undo of a replace, ") + name).c_str(), setup, files, undo,
                        runKeepingUndo([](const auto& listed, const win::WriteSetup& w) {
                          batch::RunReplaceBatch(listed, u"foobar", u"bazqux!!", true, w);
                        })});
    CutPowerEverywhere({(std::string("undo of a replace of the same length, ") + name).c_str(), setup, files, undo,
                        runKeepingUndo([](const auto& listed, const win::WriteSetup& w) {
                          batch::RunReplaceBatch(listed, u"foobar", u"bazqux", true, w);
                        })});
    CutPowerEverywhere({(std::string("undo of a head and tail, ") + name).c_str(), setup, files, undo,
                        runKeepingUndo([](const auto& listed, const win::WriteSetup& w) {
                          batch::RunAddBatch(listed, u"HEAD\r\n", u"TAIL", w);
                        })});
  }
}

TEST(PowerLoss, StoreWritesLeaveEveryFileWhollyOldOrNew) {
  const std::map<std::string, std::string> files = {
      {"set.ini", "[C:\\a.txt]\r\n\xD7\xB4\xCC\xAC=\r\n"},
      {"type.ini", "[*.txt]\r\nok=n\r\n[*.htm]\r\nok=y\r\n"},
      {"tip1.txt", "old text"}};
  for (const auto& [name, setup] : Setups()) {
    CutPowerEverywhere({(std::string("stores, ") + name).c_str(), setup, files,
                        [&](const ScratchFolder& folder, const win::WriteSetup& w) {
                          store::ProfileForgetCache();
                          store::ProfileUseWriteSetup(w);
                          const text::WideText directory = test_files::Wide(folder.path());
                          store::FileListStore(directory).AddFileEntry(u"C:\\b.txt", u"");
                          store::TypeListStore(directory).SetTypeChecked(u"*.txt", true);
                          store::OptionStore(directory).SaveRememberedText("tip1.txt", u"new text");
                          store::ProfileUseWriteSetup({});
                          store::ProfileForgetCache();
                        }});
  }
}

}  // namespace

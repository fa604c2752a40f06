// Time of a folder scan's additions to set.ini and the reload that follows:
// the stores' own profile engine against the platform's private-profile
// functions. Run by hand under Wine:
//   tools/wine-run --prefix build/cross/wineprefix build/cross/bench/store_bench.exe [counts...]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "store/profile.h"
#include "store/stores.h"
#include "text/names.h"
#include "win/code_page.h"

namespace {

// Keeps each row in memory as a pair of texts, column 0 first and then column 1, so that reloads
// can be timed without a window. SetRowText and RowText index the rows with no range check, so the
// row must be below RowCount.
class CountingView : public store::FileListView {
 public:
  void DeleteAllRows() override { rows.clear(); }
  // Returns the new row's index, which is the size less one: the first append gives 0. Column 1
  // starts empty.
  int AppendRow(std::u16string_view column0) override {
    rows.push_back({text::WideText(column0), text::WideText()});
    return static_cast<int>(rows.size()) - 1;
  }
  int RowCount() const override { return static_cast<int>(rows.size()); }
  // Any column other than 0 goes to the second text of the pair.
  void SetRowText(int row, int column, std::u16string_view text) override {
    (column == 0 ? rows[row].first : rows[row].second) = text::WideText(text);
  }
  text::WideText RowText(int row, int column) const override {
    return column == 0 ? rows[row].first : rows[row].second;
  }
  std::vector<std::pair<text::WideText, text::WideText>> rows;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Puts a hundred files in each folder: i = 250 gives C:\data\folder2\file250.txt. These paths are
// only stored as names and never opened.
std::string PathOf(int i) {
  return "C:\\data\\folder" + std::to_string(i / 100) + "\\file" + std::to_string(i) + ".txt";
}
text::WideText Chars(const std::string& ascii) { return text::Ascii(ascii); }
std::string Bytes(std::u16string_view ascii) { return std::string(ascii.begin(), ascii.end()); }

// The tag, the count and the process id go into the name, so each count and each concurrent
// process gets its own folder under the temp path.
std::string MakeDirectory(const char* tag, int count) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string dir = std::string(base) + "store_bench_" + tag + std::to_string(count) + "_" +
                    std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// Removes set.ini and then the folder. RemoveDirectoryA fails if anything else is left in the
// folder.
void Cleanup(const std::string& dir) {
  DeleteFileA((dir + "\\set.ini").c_str());
  RemoveDirectoryA(dir.c_str());
}

// The platform fills the buffer with names, each ended by a zero, and ends the list with one more
// zero. The loop steps past each name and its zero. buffer[0] is zeroed so that a missing file
// gives an empty list.
std::vector<std::string> PlatformNames(const std::string& file) {
  std::vector<char> buffer(204800);
  buffer[0] = '\0';
  GetPrivateProfileSectionNamesA(buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
  std::vector<std::string> names;
  for (const char* p = buffer.data(); *p != '\0'; p += names.back().size() + 1) names.emplace_back(p);
  return names;
}

// Times adding entries one call at a time, a warm reload, a cold reload, and deleting a tenth of
// the entries. It then times adding the same entries in batches.
void Ours(int count) {
  const std::string dir = MakeDirectory("ours", count);
  store::ProfileForgetCache();
  store::FileListStore files(Chars(dir));
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) files.AddFileEntry(text::EscapeSectionName(Chars(PathOf(i))), u"");
  const double adds = Seconds(start);
  // What the platform's section list, cut at its 204,800-byte buffer, shows of this file.
  const size_t platformShows = PlatformNames(dir + "\\set.ini").size();
  CountingView view;
  start = std::chrono::steady_clock::now();
  files.ReloadFileList(view);
  const double reload = Seconds(start);
  // With the cache dropped between the two reloads, the second one (coldReload) shows what
  // rebuilding from the file costs.
  store::ProfileForgetCache();
  start = std::chrono::steady_clock::now();
  files.ReloadFileList(view);
  const double coldReload = Seconds(start);
  // Delete every tenth entry, as "删除选中" with that many ticked rows.
  std::vector<text::WideText> ticked;
  for (int i = 0; i < count; i += 10) ticked.push_back(Chars(PathOf(i)));
  start = std::chrono::steady_clock::now();
  // The delete timing includes the reload that follows it. Its row count should be the count less
  // the ticked entries.
  files.DeleteFileEntries(ticked);
  files.ReloadFileList(view);
  const double deletes = Seconds(start);
  std::printf("engine   %6d adds %7.3f s (%5.1f us/add)  reload %6.3f s  cold reload %6.3f s"
              "  adds+reload %6.3f s  rows %d  delete %zu+reload %6.3f s  rows %d\n",
              count, adds, adds * 1e6 / count, reload, coldReload, adds + reload,
              count, ticked.size(), deletes, view.RowCount());
  std::printf("         %6d entries: the platform's section list shows %zu of them\n", count,
              platformShows);
  Cleanup(dir);

  // As a folder scan stores them: the files of each folder of 50 in one go.
  const std::string scanned = MakeDirectory("scan", count);
  store::ProfileForgetCache();
  store::FileListStore scanStore(Chars(scanned));
  start = std::chrono::steady_clock::now();
  std::vector<text::WideText> folder;
  for (int i = 0; i < count; ++i) {
    folder.push_back(text::EscapeSectionName(Chars(PathOf(i))));
    // Batches of 50, the last one possibly shorter: 12,500 entries give 250 full batches, and i +
    // 1 == count sends whatever is left.
    if (folder.size() == 50 || i + 1 == count) {
      scanStore.AddFileEntries(folder, u"");
      folder.clear();
    }
  }
  const double folderAdds = Seconds(start);
  start = std::chrono::steady_clock::now();
  scanStore.ReloadFileList(view);
  std::printf("by folder %5d adds %7.3f s (%5.1f us/add)  reload %6.3f s  adds+reload %6.3f s  rows %d\n",
              count, folderAdds, folderAdds * 1e6 / count, Seconds(start), folderAdds + Seconds(start),
              view.RowCount());
  Cleanup(scanned);
}

// Each WritePrivateProfileStringA call adds one section with one empty key. The reload then reads
// the section names and fills a row for each, with a number starting at 1 and the unescaped name
// converted from the code page.
void Platform(int count) {
  const std::string dir = MakeDirectory("platform", count);
  const std::string file = dir + "\\set.ini";
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    WritePrivateProfileStringA(Bytes(text::EscapeSectionName(Chars(PathOf(i)))).c_str(), "\xD7\xB4\xCC\xAC", "",
                               file.c_str());
  }
  const double adds = Seconds(start);
  start = std::chrono::steady_clock::now();
  CountingView view;
  const auto names = PlatformNames(file);
  for (size_t i = 0; i < names.size(); ++i) {
    view.AppendRow(text::NumberText(static_cast<std::int32_t>(i + 1)));
    view.SetRowText(view.RowCount() - 1, 1, text::UnescapeSectionName(win::FromCodePage(names[i])));
  }
  const double reload = Seconds(start);
  std::printf("platform %6d adds %7.3f s (%5.1f us/add)  reload %6.3f s  rows shown %zu of %d\n",
              count, adds, adds * 1e6 / count, reload, names.size(), count);
  Cleanup(dir);
}

}  // namespace

int main(int argc, char** argv) {
  // Counts for the engine; "--platform N" adds N entries through the
  // platform's functions instead (5,000 by default; their cost grows with the
  // square of the count).
  std::vector<int> counts;
  std::vector<int> platformCounts;
  bool platform = true;
  // "--platform N" may be repeated. "--no-platform" skips the platform runs. Any other argument
  // goes through atoi as an engine count, so text that is not a number becomes 0.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-platform") {
      platform = false;
    } else if (std::string(argv[i]) == "--platform" && i + 1 < argc) {
      platformCounts.push_back(std::atoi(argv[++i]));
    } else {
      counts.push_back(std::atoi(argv[i]));
    }
  }
  // With no counts given, these three engine counts run, each in its own folder.
  if (counts.empty()) counts = {12500, 25000, 50000};
  for (int count : counts) Ours(count);
  if (platform) {
    if (platformCounts.empty()) platformCounts = {5000};
    for (int count : platformCounts) Platform(count);
  }
  return 0;
}

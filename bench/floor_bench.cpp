// The floor of a replace run over many files in this environment: the least
// a crash-safe change can do per file, with no checks and the plainest
// search. Each file's attributes are read (and the archive bit set where it
// is not), the file is read whole; a file that holds "foobar" is written to
// a new file beside it and renamed over it, one that does not has its time
// of last writing set, as the description asks of every listed file. With
// "flush", each new file is flushed to disk first and the rename is written
// through, the least a change that survives a power cut can do.
// Run by hand (bench/run-batch.sh):
//   floor_bench FOLDER [flush]
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

void ListFiles(const std::string& folder, std::vector<std::string>& out) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListFiles(folder + "\\" + name, out);
    else
      out.push_back(folder + "\\" + name);
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

double Seconds() {
  LARGE_INTEGER f, now;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(f.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const bool flush = argc == 3 && std::string(argv[2]) == "flush";
  std::vector<std::string> files;
  ListFiles(argv[1], files);
  std::vector<char> buffer(1 << 20);
  const double t0 = Seconds();
  int n = 0;
  int changed = 0;
  for (const std::string& path : files) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 1;
    if (!(attributes & FILE_ATTRIBUTE_ARCHIVE)) SetFileAttributesA(path.c_str(), attributes | FILE_ATTRIBUTE_ARCHIVE);
    HANDLE in = CreateFileA(path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return 1;
    DWORD got = 0;
    ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
    const std::string_view content(buffer.data(), got);
    if (content.find("foobar") == std::string_view::npos) {
      FILETIME now;
      GetSystemTimeAsFileTime(&now);
      SetFileTime(in, nullptr, nullptr, &now);
      CloseHandle(in);
      continue;
    }
    CloseHandle(in);
    ++changed;
    const std::string temp = path.substr(0, path.find_last_of('\\') + 1) + "~fl" + std::to_string(++n) + ".tmp";
    HANDLE out = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(out, buffer.data(), got, &written, nullptr);
    if (flush) FlushFileBuffers(out);
    CloseHandle(out);
    if (!MoveFileExA(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : 0)))
      return 1;
  }
  std::printf("floor_changed %d\n", changed);
  std::printf("floor_files %zu\nfloor_s %.3f\n", files.size(), Seconds() - t0);
  return 0;
}

// A file's next content, written to a new file in the same folder and swapped
// in only when complete, so that the file is always wholly old or wholly new.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "batch/file_access.h"

namespace batch {

class NewFileBeside {
 public:
  // Creates an empty new file in the folder of `target`, under a name no
  // other file has. Check valid() before use.
  explicit NewFileBeside(std::string_view target);
  // Removes the new file unless it has been swapped in.
  ~NewFileBeside();
  NewFileBeside(const NewFileBeside&) = delete;
  NewFileBeside& operator=(const NewFileBeside&) = delete;

  bool valid() const { return file_.valid(); }
  HANDLE handle() const { return file_.get(); }
  const std::string& name() const { return name_; }

  // Appends bytes; false on any failure (the new file is then worthless).
  bool Write(std::string_view bytes);

  // Flushes and closes the new file and puts it in the target's place,
  // keeping the target's attributes, creation time and access rights where
  // the file system allows. Every handle to the target must be closed. On
  // failure the target keeps its former content and the new file is removed,
  // except when the platform has already taken the target away and the new
  // file cannot be moved in either: then it stays, being the only copy.
  bool SwapIn();

 private:
  std::string target_;
  std::string name_;
  FileHandle file_;
  bool keep_ = false;  // swapped in, or the only copy left
};

// The folder part of a path including its last separator ("\" or "/" at a
// character start), "C:" for a drive-relative name, or empty.
std::string FolderOf(std::string_view path);

}  // namespace batch

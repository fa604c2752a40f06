// Which files enter the file list: folder scans, the type filter built from
// the ticked types, and the directory test.
#pragma once

#include <functional>

#include <string_view>

#include "text/encoding.h"

namespace batch {

// What a collection reads of the window, each at the moment it is needed.
class CollectionControls {
 public:
  virtual ~CollectionControls() = default;
  virtual int TypeCount() const = 0;
  virtual text::WideText TypeText(int index) const = 0;
  virtual bool TypeTicked(int index) const = 0;
  virtual bool AllTypesTicked() const = 0;   // "*.*"
  virtual bool SubfoldersTicked() const = 0; // "包含子文件夹"
  // Handles every waiting window message, up to an empty queue or a quit.
  virtual void PumpMessages() = 0;
};

// Where accepted files go (the file list store).
class FileSink {
 public:
  virtual ~FileSink() = default;
  virtual void AddFile(std::u16string_view escapedPath) = 0;
  // Called before other commands may run and when a scan ends: a sink that
  // gathers files must have stored them all by then.
  virtual void Flush() {}
};

// The type of a file: the text after the last "." of the path without its
// leading and trailing blanks, or "无类型" when it holds no ".". The path
// itself is used as the file system gave it, blanks and all.
text::WideText ExtensionOf(std::u16string_view path);

// PathIsDirectoryW of shlwapi.dll, bound from the system folder at first use;
// a path too long for it is asked of the file system in the long form. If
// the function cannot be bound, the handler given to OnPathTestUnbound runs
// (the program shows an error and ends there); without one the answer is
// false.
bool PathIsDirectory(std::u16string_view path);
void OnPathTestUnbound(std::function<void()> handler);

class Collector {
 public:
  Collector(CollectionControls& controls, FileSink& sink);

  // Rebuilds the filter text "<type>" for every ticked type, in box order.
  void BuildTypeFilter();
  bool PassesTypeFilter(std::u16string_view path);
  // Adds the accepted files of `folder` (and, while the subfolder option is
  // ticked, of its subfolders, depth first), of any length and any name.
  void ScanFolder(text::WideText folder, std::u16string_view pattern);

 private:
  CollectionControls& controls_;
  FileSink& sink_;
  text::WideText typeFilter_;
};

}  // namespace batch

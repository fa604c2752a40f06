// How a change's new bytes follow from a file's old bytes, from the offset
// where the change begins: a prefix, then the old bytes (as they were,
// replaced, or not at all), then a suffix. A job's change and the record
// that lets an interrupted change be judged and undone share it, so that
// the new bytes can be derived again from the old ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text/encoding.h"
#include "text/replace.h"

namespace text {

struct Recipe {
  enum class Old : std::uint8_t { kKept = 0, kReplaced = 1, kDropped = 2 };
  Old old = Old::kKept;
  std::string prefix, suffix;
  // With kReplaced: the replace, in the file's encoding, and the offset of
  // the first old byte in the content it counts from (UTF-16 counts units).
  std::string find, replacement;
  bool ignoreCase = false;
  Encoding encoding = Encoding::kCodePage;
  std::uint64_t offset = 0;
};

// The new bytes, for the old bytes fed in order.
class RecipeOutput {
 public:
  explicit RecipeOutput(const Recipe& recipe);
  ~RecipeOutput();
  RecipeOutput(const RecipeOutput&) = delete;
  RecipeOutput& operator=(const RecipeOutput&) = delete;

  void Feed(std::string_view old, std::string& out);
  void Finish(std::string& out);

 private:
  const Recipe& recipe_;
  std::unique_ptr<StreamReplacer> replacer_;
  bool started_ = false;
};

}  // namespace text

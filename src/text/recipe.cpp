/*
 * Builds a change's new bytes while the old bytes stream in. The prefix comes before any other
 * output. The old bytes are then kept, passed through a StreamReplacer, or dropped, and the suffix
 * comes at Finish.
 */
#include "text/recipe.h"

namespace text {

RecipeOutput::RecipeOutput(const Recipe& recipe) : recipe_(recipe) {
  // An empty find builds no replacer, so kReplaced then passes the old bytes through unchanged.
  if (recipe.old == Recipe::Old::kReplaced && !recipe.find.empty())
    replacer_ = std::make_unique<StreamReplacer>(recipe.find, recipe.replacement, recipe.ignoreCase,
                                                 recipe.encoding, recipe.offset);
}

RecipeOutput::~RecipeOutput() = default;

void RecipeOutput::Feed(std::string_view old, std::string& out) {
  if (!started_) {
    out += recipe_.prefix;
    started_ = true;
  }
  switch (recipe_.old) {
    case Recipe::Old::kKept:
      out += old;
      break;
    case Recipe::Old::kReplaced:
      if (replacer_) replacer_->Feed(old, out);
      else out += old;
      break;
    case Recipe::Old::kDropped:
      break;
  }
}

void RecipeOutput::Finish(std::string& out) {
  // Feeding nothing first puts out the prefix even when no old byte was fed.
  Feed({}, out);
  if (replacer_) replacer_->Finish(out);
  out += recipe_.suffix;
}

}  // namespace text

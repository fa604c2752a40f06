// The four text boxes: every change rewrites the box's file.
#include "ui/commands/commands.h"

namespace ui {

void TextCommands::LoadAll() {
  for (TextBox box : kTextBoxes) Set(box, stores_.LoadText(box));
}

void TextCommands::Set(TextBox box, std::u16string_view text) {
  model_.SetText(box, text);
  stores_.SaveText(box, model_.Text(box));
}

}  // namespace ui

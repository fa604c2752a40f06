// The type list and the three options: every change is stored the moment it
// happens.
#include "text/names.h"
#include "ui/commands/commands.h"

namespace ui {

void TypeOptionCommands::Reload() { stores_.ReloadTypes(model_); }

void TypeOptionCommands::LoadOptions() { stores_.LoadOptions(model_); }

void TypeOptionCommands::AddType() {
  const auto typed = desktop_.AskText(Question::kAddType);
  if (!typed) return;
  // Two bytes or fewer, as the code page counts them, name no type; the
  // preset "*." alone is one of them.
  if (text::CodePageLength(*typed) <= 2) return;
  stores_.AddType(*typed);
  Reload();
}

void TypeOptionCommands::DeleteTicked() {
  const std::vector<text::WideText> ticked = model_.TickedTypes();
  if (ticked.empty()) return;  // the list keeps its selection
  stores_.DeleteTypes(ticked);
  Reload();
}

// The tick stored is the selected item's, except when the space bar toggles
// the focused item before any item has been selected; that item's tick is
// then the one to store.
void TypeOptionCommands::ToggleTick(int index) {
  if (index < 0 || index >= model_.ItemCount()) return;
  model_.SetItemTicked(index, !model_.ItemTicked(index));
  int current = model_.CurrentType();
  if (current < 0) current = index;
  stores_.SaveTypeTick(model_.ItemText(current), model_.ItemTicked(current));
}

void TypeOptionCommands::OptionClicked(Option option, bool ticked) {
  model_.SetOption(option, ticked);
  stores_.SaveOption(option, ticked);
}

}  // namespace ui

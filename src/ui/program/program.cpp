/*
 * Builds the parts in member order, handing the desktop and stores a callback that pumps the
 * window's messages during long work.
 */
#include "ui/program/program.h"

namespace ui {

Program::Program(const text::WideText& runDirectory, Platform& platform,
                 win::WriteSetup writeSetup)
    : desktop_(platform, [this] { window_.PumpMessages(); }),
      stores_(runDirectory, model_, [this] { window_.PumpMessages(); }),
      runs_(std::move(writeSetup)),
      commands_(model_, stores_, runs_, desktop_),
      window_(model_, commands_, desktop_) {}

}  // namespace ui

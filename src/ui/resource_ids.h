// The identifiers of the icons built into the program.
#pragma once

#if __has_include("ui/res/resource.h")
#include "ui/res/resource.h"
#else  // the resources are not built in yet
#define IDI_APP 1
#define IDI_TRAY 101
#define IDI_ARROW_UP 102
#define IDI_ARROW_DOWN 103
#endif

// Resource ids of the program's icons; shared by ostavel.rc and the window code.
#pragma once

#define IDI_APP 1          // title bar and task bar: the notepad stack at 16, 32 and 48 px
#define IDI_TRAY 101       // notification area: one 32 x 32 image in 16 colours
#define IDI_ARROW_UP 102   // grey up arrow at 128, 64, 48, 32 and 16 px, 32-bit with alpha
#define IDI_ARROW_DOWN 103 // grey down arrow, same sizes

// Resource ids shared by ostavel.rc and the window code.
#pragma once

#define IDI_APP 1          // title bar and task bar: the notepad stack at 16, 32 and 48 px
#define IDI_TRAY 101       // notification area: one 32 x 32 image in 16 colours
#define IDI_ARROW_UP 102   // grey up arrow at 128, 64, 48, 32 and 16 px, 32-bit with alpha
#define IDI_ARROW_DOWN 103 // grey down arrow, same sizes

// The two pop-up menus, each the first pop-up of its menu resource.
#define IDR_ADD_MENU 201   // "添加"
#define IDR_TRAY_MENU 202  // "托盘"

#define IDM_ADD_FILE 2001
#define IDM_ADD_FOLDER 2002
#define IDM_TRAY_TITLE 2003
#define IDM_HIDE 2004
#define IDM_SHOW 2005
#define IDM_EXIT 2006
#define IDM_UNCHANGED 2007
#define IDM_RECOVERED 2008
#define IDM_UNDO 2009

// Strings.
#define IDS_TITLE 301           // the window's title and the tray icon's tip
#define IDS_UNCHANGED_ITEM 302  // the tray menu item that lists unchanged files
#define IDS_ADD_TYPE 303        // the input box of "添加格式": caption and prompt
#define IDS_CHOOSE_FOLDER 304   // the folder browser's line above the tree
#define IDS_NO_CURRENT_DIRECTORY 305  // the program's folder cannot be the current one: %1 the folder
#define IDS_RECOVERED_ITEM 306  // the tray menu item that lists what recovery did

// What the user is told of files a run left unchanged; %1 stands for a number.
#define IDS_UNCHANGED_TITLE 320
#define IDS_UNCHANGED_SUMMARY 321
#define IDS_UNCHANGED_HEADER 322
#define IDS_UNCHANGED_MORE 323
#define IDS_REASON_DENIED 330
#define IDS_REASON_HELD 331
#define IDS_REASON_DISK_FULL 332
#define IDS_REASON_WRITE_PROTECTED 333
#define IDS_REASON_BAD_PATH 334
#define IDS_REASON_NO_JOURNAL 335
#define IDS_REASON_CODE 336
#define IDS_REASON_NOT_HELD 337
#define IDS_REASON_CHANGED_MEANWHILE 338
#define IDS_REASON_WAITING 339

// What the user is told of files that interrupted changes had left: %1 a
// number, the folder where old bytes are kept, or the platform's reason.
#define IDS_RECOVERED_TITLE 340
#define IDS_RECOVERED_SUMMARY 341
#define IDS_RECOVERED_HEADER 342
#define IDS_RECOVERED_PUT_BACK 343
#define IDS_RECOVERED_KEPT_ASIDE 344
#define IDS_RECOVERED_WAITING 345
#define IDS_RECOVERED_VOLUME_MISSING 346
#define IDS_PROGRESS_REPLACE_FILES 350    // the tray icon's tip while a replace runs
#define IDS_PROGRESS_ADD_FILES 351        // while an add runs
#define IDS_PROGRESS_REPLACE_PERCENT 352  // while a replace runs over one file
#define IDS_UNDO_ITEM 360          // the tray menu item that undoes the last run
#define IDS_UNDO_ITEM_PART 361     // the same, where only some of its files can be
#define IDS_UNDONE_TITLE 362       // the notification after an undo, and its list
#define IDS_UNDONE_ALL 363
#define IDS_UNDONE_SOME 364
#define IDS_UNDONE_HEADER 365
#define IDS_NOT_UNDONE_CHANGED 366
#define IDS_NOT_UNDONE_GONE 367

// The input box: a prompt, a field, confirm and cancel.
#define IDD_INPUT_BOX 401
#define IDC_INPUT_PROMPT 100
#define IDC_INPUT_FIELD 101

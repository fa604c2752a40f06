// A stand-in shlwapi.dll put beside a copy of the test program: the
// collection must never bind it. It calls everything a folder, so running it
// would show in the results as well as in the module's path.
#include <windows.h>

extern "C" __declspec(dllexport) BOOL WINAPI PathIsDirectoryA(LPCSTR) { return TRUE; }
extern "C" __declspec(dllexport) BOOL WINAPI PathIsDirectoryW(LPCWSTR) { return TRUE; }

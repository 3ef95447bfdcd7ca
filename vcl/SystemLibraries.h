// Where the program's DLLs come from: the System directory, never the
// program's folder or the current directory, where anyone may have put a
// DLL of a system name for an elevated program to run.
//
// A program built on this library calls UseSystemLibrariesOnly() first in
// its entry, before anything can load a DLL, and the library's own loads go
// through LoadSystemLibrary. Only the DLLs bound by the program's import
// table come before the entry; they must be DLLs Windows always takes from
// System32 (kernel32, user32, gdi32, advapi32, msvcrt).
#pragma once

#include <windows.h>

// DLLs that system DLLs load by bare name on the program's behalf after its
// start: the theme library with the first window, COM with common controls
// 6, the blending library with the first themed paint. They are loaded from
// System32 at the start, so that those later loads find them loaded and
// search nowhere, even where the search order could not be narrowed.
inline constexpr const char* kSystemPreloads[] = {
    "uxtheme.dll",
    "rpcrt4.dll",
    "combase.dll",
    "ole32.dll",
    "msimg32.dll",
};

// Makes System32 the only place any later load by bare name searches
// (SetDefaultDllDirectories, bound at run time, as Windows 7 has it only
// with an update; without it at least the current directory is taken out
// of the search), then loads kSystemPreloads from there.
void UseSystemLibrariesOnly();

// LoadLibraryExA of `name` from System32 alone, its own DLLs too; where the
// system knows no search flags, `name` by its full path in the System
// directory. Null with GetLastError when it cannot be loaded.
[[nodiscard]] HMODULE LoadSystemLibrary(const char* name);

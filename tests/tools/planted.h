// DLLs of system names planted beside a program and in its current
// directory: the names, the record the planted DLL (planted_dll.cpp) keeps
// of its loads, and the setting that gives those names Windows' search
// order under Wine. Wine takes its own DLL before one of the same name in
// the program's folder; native first (WINEDLLOVERRIDES=<names>=n,b) makes
// it look in the program's folder first, as Windows does for every DLL
// that is not a known system DLL.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Handles.h"
#include "testkit.h"

namespace planted {

// planted.dll appends the path it was loaded from here, a line per load.
inline const char kRecord[] = "C:\\kr-planted.txt";

// The names the program and a file operation of the library load after
// their entry, as a loader trace (WINEDEBUG=+loaddll) of each names them,
// and the names Windows programs are commonly planted under. Left out:
// what Wine loads with the import table, before any code of the program
// runs (imm32, version), and Wine's own display driver.
inline constexpr const char* kNames[] = {
    "uxtheme",  "dwmapi",   "cryptbase", "propsys",  "profapi",  "userenv",
    "setupapi", "apphelp",  "oleacc",    "textshaping", "ole32", "oleaut32",
    "combase",  "rpcrt4",   "msimg32",   "comctl32", "shell32",  "shlwapi",
    "shcore",   "msctf",    "winmm",     "usp10",    "windowscodecs", "dbghelp",
    "wtsapi32", "sspicli",  "secur32",   "bcrypt",   "ntmarta",  "netapi32",
    "iertutil", "urlmon",   "clbcatq",   "gdiplus",  "comdlg32", "cfgmgr32",
    "powrprof", "wininet",  "winhttp",   "mpr",      "samcli",   "srvcli",
};

// Gives every planted name Windows' order ("native,builtin", as
// WINEDLLOVERRIDES=<names>=n,b would) for the program `exe` (a file name)
// in Wine's settings of this prefix. Set there, not in the environment:
// Wine hands a child the Linux environment of its parent, whatever the
// parent set in its own. False when a value could not be written.
inline bool NativeFirst(const std::string& exe) {
  const std::string path = "Software\\Wine\\AppDefaults\\" + exe + "\\DllOverrides";
  TRegKey key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
      ERROR_SUCCESS)
    return false;
  static const char order[] = "native,builtin";
  bool written = true;
  for (const char* name : kNames)
    written = RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order) ==
                  ERROR_SUCCESS &&
              written;
  return written;
}

// A copy of `dll` under every name in `dir`; false when one could not be
// made.
inline bool Plant(const std::string& dll, const std::string& dir) {
  for (const char* name : kNames)
    if (!CopyFileA(dll.c_str(), (dir + "\\" + name + ".dll").c_str(), FALSE)) return false;
  return true;
}

// The paths planted.dll was loaded from, in order.
inline std::vector<std::string> Loads() {
  std::vector<std::string> loads;
  for (const std::string& line : testkit::ReadLines(kRecord))
    if (!line.empty()) loads.push_back(line);
  return loads;
}

}  // namespace planted

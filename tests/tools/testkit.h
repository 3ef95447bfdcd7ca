// Small helpers that several test programs need: where the test program and
// its tools are, files and folders without the shell, the settings of the
// fake uninstaller, and values more than one suite checks.
#pragma once

#include <windows.h>

#include <string>

namespace testkit {

// The confirmation the removal asks, exactly as the dialog must show it.
inline const char kConfirmationText[] =
    "You are about to remove Kestal from your machine...\r\rAre you sure you want to continue ?";

// More stack than a 32-bit process has address space for: a thread that asks
// for it cannot be created.
constexpr unsigned kImpossibleStack = 0x7FF00000u;

// Every setting the fake uninstaller reads (see fakeuninst.cpp).
inline const char* const kFakeSettings[] = {"KR_FAKE_RECORD", "KR_FAKE_CHECK",  "KR_FAKE_SLEEP_MS",
                                            "KR_FAKE_EXIT",   "KR_FAKE_CRASH", "KR_FAKE_WINDOW"};

inline void ClearFakeSettings() {
  for (const char* name : kFakeSettings) (void)SetEnvironmentVariableA(name, nullptr);
}

// The folder of the running test program, with a trailing backslash; the
// fake uninstaller and the probe are built beside the test programs.
inline std::string ProgramDir() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string file(path, n);
  return file.substr(0, file.find_last_of('\\') + 1);
}

inline bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes a folder with everything in it, without the shell, so that
// cleaning up does not depend on code under test. A trailing backslash is
// allowed.
inline void RemoveTree(std::string dir) {
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        (void)SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        (void)DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(find, &found));
    (void)FindClose(find);
  }
  (void)RemoveDirectoryA(dir.c_str());
}

// Wine shows a dialog for a crashing program unless its prefix says not to;
// a case with a crashing child makes sure of it in its own prefix.
inline bool AvoidCrashDialog() {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\WineDbg", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  const DWORD off = 0;
  const bool set = RegSetValueExA(key, "ShowCrashDialog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off),
                                  sizeof off) == ERROR_SUCCESS;
  (void)RegCloseKey(key);
  return set;
}

}  // namespace testkit

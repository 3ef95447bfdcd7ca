// Small helpers that several test programs need: where the test program and
// its tools are, files and folders without the shell, the settings of the
// fake uninstaller, values more than one suite checks, and a thread for the
// helpers that play the user.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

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

// A thread that runs a body from its construction until it returns; Join
// (or the destructor) waits for it. The toolchain's win32 thread model has
// no std::thread, so this is CreateThread under an owner.
class TestThread {
public:
  TestThread() = default;
  explicit TestThread(std::function<void()> body) { Start(std::move(body)); }
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;
  ~TestThread() { Join(); }

  // Starts the body; a thread that is still running is joined first.
  void Start(std::function<void()> body) {
    Join();
    auto held = std::make_unique<std::function<void()>>(std::move(body));
    FHandle = CreateThread(nullptr, 0, &Run, held.get(), 0, nullptr);
    if (FHandle == nullptr)
      throw std::runtime_error("CreateThread failed with error " + std::to_string(GetLastError()));
    (void)held.release();  // the thread owns it now
  }
  bool Joinable() const noexcept { return FHandle != nullptr; }
  void Join() {
    if (FHandle == nullptr) return;
    (void)WaitForSingleObject(FHandle, INFINITE);
    (void)CloseHandle(FHandle);
    FHandle = nullptr;
  }

private:
  static DWORD WINAPI Run(LPVOID held) {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(held));
    (*body)();
    return 0;
  }

  HANDLE FHandle = nullptr;
};

}  // namespace testkit

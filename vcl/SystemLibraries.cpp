#include "SystemLibraries.h"

#include <cstring>

namespace {
using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);

// The System directory's file `name`, or false when it does not fit.
bool SystemPath(const char* name, char (&path)[MAX_PATH]) {
  const UINT dir = GetSystemDirectoryA(path, MAX_PATH);
  const size_t length = std::strlen(name);
  if (dir >= MAX_PATH || dir + 1 + length >= MAX_PATH) return false;
  path[dir] = '\\';
  std::memcpy(path + dir + 1, name, length + 1);
  return true;
}
}  // namespace

void UseSystemLibrariesOnly() {
  // kernel32 is bound by the import table: asking for it searches nothing.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // GetProcAddress gives a generic FARPROC; the export has this signature.
  // Windows 7 without its update has none.
  auto setDefaultDirectories = reinterpret_cast<TSetDefaultDllDirectories>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (!setDefaultDirectories || !setDefaultDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    // The program's folder stays first there; the preloads below cover
    // the names the system is known to ask for.
    (void)SetDllDirectoryA("");
  }
  for (const char* name : kSystemPreloads) {
    // Kept for the process's life; a name that fails to load here is left
    // to the search order set above.
    (void)LoadSystemLibrary(name);
  }
}

HMODULE LoadSystemLibrary(const char* name) {
  HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  // Windows 7 without its update refuses the flag. A full path is searched
  // for nowhere, and its own DLLs are looked for beside it first.
  char path[MAX_PATH];
  if (!SystemPath(name, path)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The DLL planted under system names (planted.h): each load appends the
// path it was loaded from to planted::kRecord, and the load is refused, so
// a program that takes it cannot go on as if nothing had happened.
#include <windows.h>

#include "planted.h"

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char line[MAX_PATH + 2];
  DWORD n = GetModuleFileNameA(self, line, MAX_PATH);
  if (n == 0) line[n++] = '?';  // still a load to count
  line[n++] = '\r';
  line[n++] = '\n';
  HANDLE record = CreateFileA(planted::kRecord, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (record != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    (void)WriteFile(record, line, n, &written, nullptr);
    (void)CloseHandle(record);
  }
  return FALSE;
}

// The DLL planted under system names (planted.h): each load appends the
// path it was loaded from to planted::kRecord, and the load is refused, so
// a program that takes it cannot go on as if nothing had happened.
#include <windows.h>

#include "Handles.h"
#include "planted.h"

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char line[MAX_PATH + 2];
  DWORD n = GetModuleFileNameA(self, line, MAX_PATH);
  if (n == 0) line[n++] = '?';  // still a load to count
  line[n++] = '\r';
  line[n++] = '\n';
  const THandle record(CreateFileA(planted::kRecord, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (record) {
    DWORD written = 0;
    (void)WriteFile(record.get(), line, n, &written, nullptr);
  }
  return FALSE;
}

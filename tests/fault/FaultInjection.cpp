// Fails one call into Windows by its slot in the program's import address
// table: the slot is pointed at a hook of the same signature, which counts
// the calls and, at the chosen one, returns what the function returns when
// it fails, with the error code it documents.
#include "FaultInjection.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Classes.h"
#include "FaultChoice.h"
#include "ImportTable.h"
#include "testkit.h"

namespace fault {
namespace {

enum TPointId {
  kResumeThread,
  kWaitForSingleObject,
  kPostMessageA,
  kCreateProcessA,
  kGetWindowsDirectoryA,
  kGetSystemDirectoryA,
  kGetPrivateProfileStringA,
  kRegOpenKeyExW,
  kRegEnumKeyExW,
  kNtDeleteKey,
  kDeleteFileA,
  kCreateWindowExA,
  kCreateDialogIndirectParamA,
  kGetMessageA,
  kOpenMutexA,
  kPointCount,
  kNoPoint = kPointCount,
};

struct TFaultPoint {
  const char* Name;
  void* Hook;
  void* Original;
  volatile LONG Calls;
};

extern TFaultPoint gPoints[kPointCount];

TPointId gFailing = kNoPoint;
LONG gFailingIndex = 0;
bool gRaise = false;
bool gTrace = false;
volatile LONG gAllocations = 0;
LONG gFailingAllocation = 0;
char gRecordPath[MAX_PATH] = {};

// Counts the call; true when it is the one that fails.
bool Fails(TPointId id) {
  TFaultPoint& point = gPoints[id];
  const LONG n = InterlockedIncrement(&point.Calls);
  if (gTrace) Record("call", point.Name, n);
  if (id != gFailing || n != gFailingIndex) return false;
  Record("injected", point.Name, n);
  return true;
}

template <class F>
F Original(TPointId id) {
  return reinterpret_cast<F>(gPoints[id].Original);
}

DWORD WINAPI HookResumeThread(HANDLE thread) {
  if (!Fails(kResumeThread)) return Original<decltype(&ResumeThread)>(kResumeThread)(thread);
  SetLastError(ERROR_ACCESS_DENIED);
  return static_cast<DWORD>(-1);
}

DWORD WINAPI HookWaitForSingleObject(HANDLE handle, DWORD ms) {
  if (!Fails(kWaitForSingleObject))
    return Original<decltype(&WaitForSingleObject)>(kWaitForSingleObject)(handle, ms);
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

BOOL WINAPI HookPostMessageA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!Fails(kPostMessageA)) return Original<decltype(&PostMessageA)>(kPostMessageA)(wnd, msg, wp, lp);
  // The queue is full: ten thousand messages by default.
  SetLastError(ERROR_NOT_ENOUGH_QUOTA);
  return FALSE;
}

BOOL WINAPI HookCreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                               LPCSTR directory, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION info) {
  if (!Fails(kCreateProcessA))
    return Original<decltype(&CreateProcessA)>(kCreateProcessA)(application, commandLine, processAttributes,
                                                               threadAttributes, inherit, flags, environment,
                                                               directory, startup, info);
  // ERROR_ELEVATION_REQUIRED, newer than the headers' target: what Windows
  // answers for a program that asks for elevation, and Wine never does.
  SetLastError(740);
  return FALSE;
}

UINT WINAPI HookGetWindowsDirectoryA(LPSTR buffer, UINT size) {
  if (!Fails(kGetWindowsDirectoryA))
    return Original<decltype(&GetWindowsDirectoryA)>(kGetWindowsDirectoryA)(buffer, size);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

UINT WINAPI HookGetSystemDirectoryA(LPSTR buffer, UINT size) {
  if (!Fails(kGetSystemDirectoryA))
    return Original<decltype(&GetSystemDirectoryA)>(kGetSystemDirectoryA)(buffer, size);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

DWORD WINAPI HookGetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buffer, DWORD size,
                                          LPCSTR fileName) {
  if (!Fails(kGetPrivateProfileStringA))
    return Original<decltype(&GetPrivateProfileStringA)>(kGetPrivateProfileStringA)(section, key, def, buffer,
                                                                                   size, fileName);
  // Raised from the hook, which the reader calls directly: no system frame
  // lies between them for the exception to cross.
  if (gRaise) throw Exception(std::string("Not enough memory to read ") + fileName + ".");
  // A profile that cannot be read gives the default, as a missing one does.
  DWORD n = 0;
  if (size > 0) {
    const char* from = def ? def : "";
    while (n + 1 < size && from[n] != '\0') {
      buffer[n] = from[n];
      ++n;
    }
    buffer[n] = '\0';
  }
  SetLastError(ERROR_ACCESS_DENIED);
  return n;
}

LONG WINAPI HookRegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  if (!Fails(kRegOpenKeyExW))
    return Original<decltype(&RegOpenKeyExW)>(kRegOpenKeyExW)(key, subKey, options, access, result);
  if (result) *result = nullptr;
  return ERROR_ACCESS_DENIED;
}

LONG WINAPI HookRegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                              LPWSTR className, LPDWORD classLength, PFILETIME written) {
  if (!Fails(kRegEnumKeyExW))
    return Original<decltype(&RegEnumKeyExW)>(kRegEnumKeyExW)(key, index, name, nameLength, reserved,
                                                             className, classLength, written);
  return ERROR_ACCESS_DENIED;
}

using TNtDeleteKey = LONG(NTAPI*)(HANDLE);

LONG NTAPI HookNtDeleteKey(HANDLE key) {
  if (!Fails(kNtDeleteKey)) return Original<TNtDeleteKey>(kNtDeleteKey)(key);
  return static_cast<LONG>(0xC0000022);  // STATUS_ACCESS_DENIED
}

// NtDeleteKey has no slot: the program binds it with GetProcAddress, whose
// slot is pointed at this hook, which hands out the NtDeleteKey hook and
// keeps the real one as the point's original.
void* gGetProcAddress = nullptr;

FARPROC WINAPI HookGetProcAddress(HMODULE module, LPCSTR name) {
  const FARPROC found = reinterpret_cast<decltype(&GetProcAddress)>(gGetProcAddress)(module, name);
  // A name, not an ordinal.
  if (!found || IS_INTRESOURCE(name) || std::strcmp(name, gPoints[kNtDeleteKey].Name) != 0) return found;
  gPoints[kNtDeleteKey].Original = reinterpret_cast<void*>(found);
  return reinterpret_cast<FARPROC>(gPoints[kNtDeleteKey].Hook);
}

BOOL WINAPI HookDeleteFileA(LPCSTR path) {
  if (!Fails(kDeleteFileA)) return Original<decltype(&DeleteFileA)>(kDeleteFileA)(path);
  // Open in another program.
  SetLastError(ERROR_SHARING_VIOLATION);
  return FALSE;
}

HWND WINAPI HookCreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                                int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                LPVOID param) {
  if (!Fails(kCreateWindowExA))
    return Original<decltype(&CreateWindowExA)>(kCreateWindowExA)(exStyle, className, title, style, x, y, width,
                                                                 height, parent, menu, instance, param);
  // The desktop heap is exhausted.
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

HWND WINAPI HookCreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog, HWND owner,
                                           DLGPROC proc, LPARAM param) {
  if (!Fails(kCreateDialogIndirectParamA))
    return Original<decltype(&CreateDialogIndirectParamA)>(kCreateDialogIndirectParamA)(instance, dialog, owner,
                                                                                       proc, param);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

BOOL WINAPI HookGetMessageA(LPMSG msg, HWND wnd, UINT first, UINT last) {
  if (!Fails(kGetMessageA)) return Original<decltype(&GetMessageA)>(kGetMessageA)(msg, wnd, first, last);
  SetLastError(ERROR_INVALID_PARAMETER);
  return -1;
}

// Another token's claim that does not grant this one even a wait, as on
// Windows for another administrator's elevated instance.
HANDLE WINAPI HookOpenMutexA(DWORD access, BOOL inherit, LPCSTR name) {
  if (!Fails(kOpenMutexA)) return Original<decltype(&OpenMutexA)>(kOpenMutexA)(access, inherit, name);
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

template <class F>
void* Address(F function) {
  return reinterpret_cast<void*>(function);
}

TFaultPoint gPoints[kPointCount] = {
    {"ResumeThread", Address(&HookResumeThread), nullptr, 0},
    {"WaitForSingleObject", Address(&HookWaitForSingleObject), nullptr, 0},
    {"PostMessageA", Address(&HookPostMessageA), nullptr, 0},
    {"CreateProcessA", Address(&HookCreateProcessA), nullptr, 0},
    {"GetWindowsDirectoryA", Address(&HookGetWindowsDirectoryA), nullptr, 0},
    {"GetSystemDirectoryA", Address(&HookGetSystemDirectoryA), nullptr, 0},
    {"GetPrivateProfileStringA", Address(&HookGetPrivateProfileStringA), nullptr, 0},
    {"RegOpenKeyExW", Address(&HookRegOpenKeyExW), nullptr, 0},
    {"RegEnumKeyExW", Address(&HookRegEnumKeyExW), nullptr, 0},
    {"NtDeleteKey", Address(&HookNtDeleteKey), nullptr, 0},
    {"DeleteFileA", Address(&HookDeleteFileA), nullptr, 0},
    {"CreateWindowExA", Address(&HookCreateWindowExA), nullptr, 0},
    {"CreateDialogIndirectParamA", Address(&HookCreateDialogIndirectParamA), nullptr, 0},
    {"GetMessageA", Address(&HookGetMessageA), nullptr, 0},
    {"OpenMutexA", Address(&HookOpenMutexA), nullptr, 0},
};

// Points every slot of the program's import table that is bound to the
// function at hook, keeping what was there in original; false when the
// program does not import the function by name.
bool PatchSlots(const char* name, void* hook, void*& original) {
  bool found = false, patched = true;
  ForEachImportSlot(nullptr, name, [&](TImportSlot* slot) {
    TImportSlot was = 0;
    patched = SetImportSlot(slot, SlotValue(hook), &was);
    if (patched) original = reinterpret_cast<void*>(was);
    found = true;
    return patched;
  });
  return found && patched;
}

bool PatchImport(TFaultPoint& point) {
  if (&point != &gPoints[kNtDeleteKey]) return PatchSlots(point.Name, point.Hook, point.Original);
  // Once: a second patch would keep the hook as the original.
  return gGetProcAddress != nullptr ||
         PatchSlots("GetProcAddress", Address(&HookGetProcAddress), gGetProcAddress);
}

TPointId PointNamed(const std::string& name) {
  for (int i = 0; i < kPointCount; ++i)
    if (name == gPoints[i].Name) return static_cast<TPointId>(i);
  return kNoPoint;
}

}  // namespace

void Record(const char* what, const char* function, long index) {
  char line[160];
  const int n = std::snprintf(line, sizeof line, "%s %s#%ld\r\n", what, function, index);
  if (n > 0 && static_cast<size_t>(n) < sizeof line) RecordLine(line, static_cast<DWORD>(n));
}

void RecordLine(const char* line, DWORD length) {
  if (gRecordPath[0] == '\0') return;
  // One write per line, opened for appending: lines of both threads stay whole.
  HANDLE file = CreateFileA(gRecordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  (void)WriteFile(file, line, length, &written, nullptr);
  (void)CloseHandle(file);
}

bool ArmFault() {
  const std::string record = testkit::Environment(kRecordVariable);
  if (record.size() < sizeof gRecordPath) std::memcpy(gRecordPath, record.c_str(), record.size() + 1);
  const std::string text = testkit::Environment(kFaultVariable);
  TFaultChoice choice;
  if (!ParseFaultChoice(text, choice)) return false;
  const std::string armed = "armed " + (text.empty() ? std::string("nothing") : text) + "\r\n";
  if (choice.Trace) {
    for (TFaultPoint& point : gPoints)
      if (!PatchImport(point)) return false;
    gTrace = true;
  } else if (choice.Function == kOperatorNew) {
    if (choice.Raise) return false;
    RecordLine(armed.c_str(), static_cast<DWORD>(armed.size()));
    // Last: from here on every allocation counts.
    gFailingAllocation = static_cast<LONG>(choice.Index);
    return true;
  } else if (!choice.Function.empty()) {
    const TPointId id = PointNamed(choice.Function);
    if (id == kNoPoint || (choice.Raise && id != kGetPrivateProfileStringA)) return false;
    if (!PatchImport(gPoints[id])) return false;
    gFailing = id;
    gFailingIndex = static_cast<LONG>(choice.Index);
    gRaise = choice.Raise;
  }
  RecordLine(armed.c_str(), static_cast<DWORD>(armed.size()));
  return true;
}

bool AllocationFails() {
  if (gFailingAllocation == 0) return false;
  const LONG n = InterlockedIncrement(&gAllocations);
  if (n != gFailingAllocation) return false;
  Record("injected", kOperatorNew, n);
  return true;
}

}  // namespace fault

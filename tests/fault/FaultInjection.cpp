// Fails one call into Windows or the C runtime by its slot in the program's import address
// table: the slot is pointed at a hook of the same signature, which counts
// the calls and, at the chosen one, returns what the function returns when
// it fails, with the error code it documents. Only failures that Windows
// produces for the arguments the program passes are made (README.md).
#include "FaultInjection.h"

#include <windows.h>

#include <process.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Classes.h"
#include "FaultChoice.h"
#include "ImportTable.h"
#include "testkit.h"

namespace fault {
namespace {

// One id per row of gPoints below, in the same order (ArmFault checks it).
enum TPointId {
  // Kernel
  kCreateProcessA,
  kDeleteFileA,
  kGetPrivateProfileStringA,
  kCreateMutexA,
  kOpenMutexA,
  kCreateSemaphoreW,
  kLoadLibraryA,
  kLoadLibraryExA,
  kGetProcAddress,
  kTlsAlloc,
  kTlsSetValue,
  kCreateJobObjectA,
  kAssignProcessToJobObject,
  kCreateIoCompletionPort,
  kOpenProcess,
  kCreateFileW,
  kReadFile,
  // Windows and their messages
  kPostMessageA,
  kCreateWindowExA,
  kCreateDialogIndirectParamA,
  kRegisterClassA,
  kRegisterClassExA,
  kSetWindowPos,
  kSetWindowTextA,
  kSetForegroundWindow,
  kFindWindowA,
  kSendMessageTimeoutA,
  kMessageBoxA,
  kSetTimer,
  kSystemParametersInfoA,
  kLoadCursorA,
  kLoadIconA,
  kGetDC,
  kDrawTextA,
  // Drawing
  kCreateFontA,
  kCreateFontIndirectA,
  kCreateSolidBrush,
  kGetTextExtentPoint32A,
  // Registry
  kRegOpenKeyExW,
  kRegEnumKeyExW,
  kRegQueryInfoKeyW,
  kRegQueryValueExW,
  kRegOpenKeyExA,
  kRegCreateKeyExA,
  kNtDeleteKey,
  // C runtime
  kMalloc,
  kCalloc,
  kRealloc,
  kBeginThreadEx,
  kOnExit,
  kPointCount,
  kNoPoint = kPointCount,
};

struct TFaultPoint {
  TPointId Id;
  const char* Module;
  const char* Name;
  void* Hook;
  void* Original;
  volatile LONG Calls;
};

// Declared ahead because the hooks use the table through Fails and Original, while its definition
// needs the hooks' addresses.
extern TFaultPoint gPoints[kPointCount];

TPointId gFailing = kNoPoint;
LONG gFailingIndex = 0;
bool gRaise = false;
bool gTrace = false;
// Off while the fault is armed: the arming's own calls are not the program's.
volatile LONG gCounting = 0;
// Stays 0 until gFailingAllocation is set, because AllocationFails returns before counting.
volatile LONG gAllocations = 0;
// 0 means no allocation is chosen; counting starts at 1, so 0 can't match a real one.
LONG gFailingAllocation = 0;
// Empty means nothing is recorded. A fixed array lets RecordLine run inside operator new without
// allocating.
char gRecordPath[MAX_PATH] = {};

// Counts the call; true when it is the one that fails.
bool Fails(TPointId id) {
  TFaultPoint& point = gPoints[id];
  if (!gCounting) return false;
  const LONG n = InterlockedIncrement(&point.Calls);
  if (gTrace) Record("call", point.Name, n);
  if (id != gFailing || n != gFailingIndex) return false;
  Record("injected", point.Name, n);
  return true;
}

// Calls what the slot held before patching. Calling the function by name from a hook would go
// through the patched slot and back into the hook without end. F must match the function's type
// and calling convention.
template <class F>
F Original(TPointId id) {
  return reinterpret_cast<F>(gPoints[id].Original);
}

// The hook of a row that only forwards, or fails: the row's function type
// (decltype of the system's own declaration) gives the hook its signature
// and calling convention, so that a row names its function once and the
// compiler checks the rest. A macro cannot see a function's parameters,
// and written out by hand the fifty hooks differed only in their names.
template <class F>
struct TForward;

template <class R, class... A>
struct TForward<R(WINAPI*)(A...)> {
  template <TPointId Id, R Failure, DWORD Error>
  static R WINAPI Hook(A... arguments) {
    if (!Fails(Id)) return Original<R(WINAPI*)(A...)>(Id)(arguments...);
    // 0: the function documents no error code for this failure.
    if constexpr (Error != 0) SetLastError(Error);
    return Failure;
  }
};

// The hooks that do more than return a failure.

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
  // With size 0 there is no room even for the terminator, so the buffer is left alone.
  if (size > 0) {
    const char* from = def ? def : "";
    // Keeps one byte for the terminator: size 4 with default "abcd" copies "abc" and returns 3.
    while (n + 1 < size && from[n] != '\0') {
      buffer[n] = from[n];
      ++n;
    }
    buffer[n] = '\0';
  }
  SetLastError(ERROR_ACCESS_DENIED);
  return n;
}

// NtDeleteKey has no slot: the program binds it with GetProcAddress, whose
// hook hands out the NtDeleteKey hook once that point is armed or traced,
// and keeps the real one as the point's original.
bool gHandOutNtDeleteKey = false;

FARPROC WINAPI HookGetProcAddress(HMODULE module, LPCSTR name) {
  if (Fails(kGetProcAddress)) {
    // An older version of the DLL, without that export.
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  const FARPROC found = Original<decltype(&GetProcAddress)>(kGetProcAddress)(module, name);
  // A name, not an ordinal.
  if (!gHandOutNtDeleteKey || !found || IS_INTRESOURCE(name) || std::strcmp(name, gPoints[kNtDeleteKey].Name) != 0)
    return found;
  gPoints[kNtDeleteKey].Original = reinterpret_cast<void*>(found);
  return reinterpret_cast<FARPROC>(gPoints[kNtDeleteKey].Hook);
}

// INVALID_HANDLE_VALUE is no constant a template takes.
HANDLE WINAPI HookCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (!Fails(kCreateFileW))
    return Original<decltype(&CreateFileW)>(kCreateFileW)(name, access, share, security, disposition, flags,
                                                         templateFile);
  // Opened by another program that shares nothing.
  SetLastError(ERROR_SHARING_VIOLATION);
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI HookReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  if (!Fails(kReadFile)) return Original<decltype(&ReadFile)>(kReadFile)(file, buffer, size, read, overlapped);
  if (read) *read = 0;
  // A range another program has locked.
  SetLastError(ERROR_LOCK_VIOLATION);
  return FALSE;
}

// The opening functions leave no key behind when they fail.
LONG WINAPI HookRegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  if (!Fails(kRegOpenKeyExW))
    return Original<decltype(&RegOpenKeyExW)>(kRegOpenKeyExW)(key, subKey, options, access, result);
  if (result) *result = nullptr;
  return ERROR_ACCESS_DENIED;
}

LONG WINAPI HookRegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  if (!Fails(kRegOpenKeyExA))
    return Original<decltype(&RegOpenKeyExA)>(kRegOpenKeyExA)(key, subKey, options, access, result);
  if (result) *result = nullptr;
  // Registry functions return their error code directly, so these hooks don't set the last error.
  return ERROR_ACCESS_DENIED;
}

LONG WINAPI HookRegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                                REGSAM access, const LPSECURITY_ATTRIBUTES security, PHKEY result,
                                LPDWORD disposition) {
  if (!Fails(kRegCreateKeyExA))
    return Original<decltype(&RegCreateKeyExA)>(kRegCreateKeyExA)(key, subKey, reserved, className, options, access,
                                                                 security, result, disposition);
  if (result) *result = nullptr;
  return ERROR_ACCESS_DENIED;
}

// The C runtime: __cdecl, and the failure is told in errno. An exhausted
// heap, or no thread to be had.
void* __cdecl HookMalloc(size_t size) {
  if (!Fails(kMalloc)) return Original<decltype(&malloc)>(kMalloc)(size);
  errno = ENOMEM;
  return nullptr;
}

void* __cdecl HookCalloc(size_t count, size_t size) {
  if (!Fails(kCalloc)) return Original<decltype(&calloc)>(kCalloc)(count, size);
  errno = ENOMEM;
  return nullptr;
}

// The block stays as it was.
void* __cdecl HookRealloc(void* block, size_t size) {
  if (!Fails(kRealloc)) return Original<decltype(&realloc)>(kRealloc)(block, size);
  errno = ENOMEM;
  return nullptr;
}

uintptr_t __cdecl HookBeginThreadEx(void* security, unsigned stack, unsigned(__stdcall* start)(void*), void* argument,
                                    unsigned flags, unsigned* id) {
  if (!Fails(kBeginThreadEx))
    return Original<decltype(&_beginthreadex)>(kBeginThreadEx)(security, stack, start, argument, flags, id);
  errno = EAGAIN;
  return 0;
}

// Its table of handlers grows from the heap.
_onexit_t __cdecl HookOnExit(_onexit_t function) {
  if (!Fails(kOnExit)) return Original<decltype(&_onexit)>(kOnExit)(function);
  return nullptr;
}

template <class F>
void* Address(F function) {
  return reinterpret_cast<void*>(function);
}

using TNtDeleteKey = LONG(NTAPI*)(HANDLE);

// A row whose hook only forwards or fails: the module that exports the
// function, the function, what it returns when it fails and the error
// code it sets (0: none).
#define FORWARD(module, function, failure, error) \
  {k##function, module, #function,                \
   Address(&TForward<decltype(&function)>::Hook<k##function, failure, error>), nullptr, 0}
// A row whose hook is written out above.
#define HOOK(module, id, function, hook) {id, module, function, Address(&hook), nullptr, 0}

// Every function whose failure the table makes, and the failure. The
// functions that cannot fail for the arguments the program passes have no
// row (README.md lists them with the reason).
TFaultPoint gPoints[kPointCount] = {
    // Kernel. ERROR_ELEVATION_REQUIRED (740), newer than the headers'
    // target: what Windows answers for a program that asks for elevation,
    // and Wine never does.
    FORWARD("kernel32.dll", CreateProcessA, FALSE, 740),
    // Open in another program.
    FORWARD("kernel32.dll", DeleteFileA, FALSE, ERROR_SHARING_VIOLATION),
    HOOK("kernel32.dll", kGetPrivateProfileStringA, "GetPrivateProfileStringA", HookGetPrivateProfileStringA),
    // A mutex of that name made by another user, whose rights exclude ours.
    FORWARD("kernel32.dll", CreateMutexA, nullptr, ERROR_ACCESS_DENIED),
    // Another token's claim that does not grant this one even a wait, as on
    // Windows for another administrator's elevated instance.
    FORWARD("kernel32.dll", OpenMutexA, nullptr, ERROR_ACCESS_DENIED),
    FORWARD("kernel32.dll", CreateSemaphoreW, nullptr, ERROR_NOT_ENOUGH_MEMORY),
    FORWARD("kernel32.dll", LoadLibraryA, nullptr, ERROR_NOT_ENOUGH_MEMORY),
    FORWARD("kernel32.dll", LoadLibraryExA, nullptr, ERROR_NOT_ENOUGH_MEMORY),
    HOOK("kernel32.dll", kGetProcAddress, "GetProcAddress", HookGetProcAddress),
    FORWARD("kernel32.dll", TlsAlloc, TLS_OUT_OF_INDEXES, ERROR_NO_MORE_ITEMS),
    // An index past the first 64 takes its slot from the heap.
    FORWARD("kernel32.dll", TlsSetValue, FALSE, ERROR_NOT_ENOUGH_MEMORY),
    // The launcher's job and its completion port, the processes it looks
    // at, and the files it reads.
    FORWARD("kernel32.dll", CreateJobObjectA, nullptr, ERROR_NOT_ENOUGH_MEMORY),
    // A process already in a job that allows no other.
    FORWARD("kernel32.dll", AssignProcessToJobObject, FALSE, ERROR_ACCESS_DENIED),
    FORWARD("kernel32.dll", CreateIoCompletionPort, nullptr, ERROR_NOT_ENOUGH_MEMORY),
    FORWARD("kernel32.dll", OpenProcess, nullptr, ERROR_ACCESS_DENIED),
    HOOK("kernel32.dll", kCreateFileW, "CreateFileW", HookCreateFileW),
    HOOK("kernel32.dll", kReadFile, "ReadFile", HookReadFile),
    // Windows: an exhausted desktop heap, mostly. For the post, the queue
    // is full: ten thousand messages by default.
    FORWARD("user32.dll", PostMessageA, FALSE, ERROR_NOT_ENOUGH_QUOTA),
    FORWARD("user32.dll", CreateWindowExA, nullptr, ERROR_NOT_ENOUGH_MEMORY),
    FORWARD("user32.dll", CreateDialogIndirectParamA, nullptr, ERROR_NOT_ENOUGH_MEMORY),
    FORWARD("user32.dll", RegisterClassA, 0, ERROR_NOT_ENOUGH_MEMORY),
    FORWARD("user32.dll", RegisterClassExA, 0, ERROR_NOT_ENOUGH_MEMORY),
    FORWARD("user32.dll", SetWindowPos, FALSE, ERROR_NOT_ENOUGH_MEMORY),
    FORWARD("user32.dll", SetWindowTextA, FALSE, ERROR_NOT_ENOUGH_MEMORY),
    // Another program holds the foreground and does not give it up.
    FORWARD("user32.dll", SetForegroundWindow, FALSE, 0),
    FORWARD("user32.dll", FindWindowA, nullptr, ERROR_NOT_ENOUGH_MEMORY),
    // The other instance does not answer in time.
    FORWARD("user32.dll", SendMessageTimeoutA, 0, ERROR_TIMEOUT),
    FORWARD("user32.dll", MessageBoxA, 0, ERROR_NOT_ENOUGH_MEMORY),
    // No timer left: ten thousand per process.
    FORWARD("user32.dll", SetTimer, 0, ERROR_NO_SYSTEM_RESOURCES),
    // A system older than the headers, which knows a smaller structure.
    // What it would have written is left as it was.
    FORWARD("user32.dll", SystemParametersInfoA, FALSE, ERROR_INVALID_PARAMETER),
    FORWARD("user32.dll", LoadCursorA, nullptr, ERROR_NOT_ENOUGH_MEMORY),
    FORWARD("user32.dll", LoadIconA, nullptr, ERROR_NOT_ENOUGH_MEMORY),
    // The cache of device contexts is exhausted.
    FORWARD("user32.dll", GetDC, nullptr, 0),
    // The ANSI text's wide copy is made from the heap.
    FORWARD("user32.dll", DrawTextA, 0, 0),
    // Drawing: the GDI heap is full.
    FORWARD("gdi32.dll", CreateFontA, nullptr, 0),
    FORWARD("gdi32.dll", CreateFontIndirectA, nullptr, 0),
    FORWARD("gdi32.dll", CreateSolidBrush, nullptr, 0),
    // As DrawTextA.
    FORWARD("gdi32.dll", GetTextExtentPoint32A, FALSE, 0),
    // The registry: a key whose rights exclude ours; one that another
    // program has deleted meanwhile gives ERROR_KEY_DELETED the same way.
    // These return the error code.
    HOOK("advapi32.dll", kRegOpenKeyExW, "RegOpenKeyExW", HookRegOpenKeyExW),
    FORWARD("advapi32.dll", RegEnumKeyExW, ERROR_ACCESS_DENIED, 0),
    FORWARD("advapi32.dll", RegQueryInfoKeyW, ERROR_ACCESS_DENIED, 0),
    FORWARD("advapi32.dll", RegQueryValueExW, ERROR_ACCESS_DENIED, 0),
    HOOK("advapi32.dll", kRegOpenKeyExA, "RegOpenKeyExA", HookRegOpenKeyExA),
    HOOK("advapi32.dll", kRegCreateKeyExA, "RegCreateKeyExA", HookRegCreateKeyExA),
    // Reached through GetProcAddress, not through a slot (see its hook).
    {kNtDeleteKey, "ntdll.dll", "NtDeleteKey",
     Address(&TForward<TNtDeleteKey>::Hook<kNtDeleteKey, static_cast<LONG>(0xC0000022), 0>), nullptr,
     0},  // STATUS_ACCESS_DENIED
    // The C runtime.
    HOOK("msvcrt.dll", kMalloc, "malloc", HookMalloc),
    HOOK("msvcrt.dll", kCalloc, "calloc", HookCalloc),
    HOOK("msvcrt.dll", kRealloc, "realloc", HookRealloc),
    HOOK("msvcrt.dll", kBeginThreadEx, "_beginthreadex", HookBeginThreadEx),
    HOOK("msvcrt.dll", kOnExit, "_onexit", HookOnExit),
};

#undef FORWARD
#undef HOOK

// Points every slot of the program's import table that is bound to the
// function at hook, keeping what was there in original; false when the
// program does not import the function by name.
bool PatchSlots(const TFaultPoint& point, void*& original) {
  bool found = false, patched = true;
  ForEachImportSlot(point.Module, point.Name, [&](TImportSlot* slot) {
    // Known before the slot changes: making the page writable again may
    // already go through the hook.
    original = reinterpret_cast<void*>(static_cast<ULONG_PTR>(*slot));
    patched = SetImportSlot(slot, SlotValue(point.Hook));
    found = true;
    return patched;
  });
  return found && patched;
}

bool PatchImport(TFaultPoint& point) {
  // Once: a second patch would keep the hook as the original.
  if (point.Original != nullptr) return true;
  if (point.Id != kNtDeleteKey) return PatchSlots(point, point.Original);
  gHandOutNtDeleteKey = true;
  return PatchImport(gPoints[kGetProcAddress]);
}

// NtDeleteKey is there when GetProcAddress is.
bool Imports(const TFaultPoint& point) {
  const TFaultPoint& imported = point.Id == kNtDeleteKey ? gPoints[kGetProcAddress] : point;
  bool found = false;
  ForEachImportSlot(imported.Module, imported.Name, [&](TImportSlot*) {
    found = true;
    return false;
  });
  return found;
}

// Each row stands at its id's place, which its hook is made with.
bool RowsInOrder() {
  for (int i = 0; i < kPointCount; ++i)
    if (gPoints[i].Id != i) return false;
  return true;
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
  // snprintf returns the length the whole line needs, so one that doesn't fit is dropped rather
  // than written cut off without its line end. "injected new#3" with its line end is 16
  // characters.
  if (n > 0 && static_cast<size_t>(n) < sizeof line) RecordLine(line, static_cast<DWORD>(n));
}

void RecordLine(const char* line, DWORD length) {
  if (gRecordPath[0] == '\0') return;
  // The program may read the error code that the call being recorded
  // leaves (CreateMutexA's ERROR_ALREADY_EXISTS after its caller cleared
  // it), and opening an existing file sets it.
  const DWORD error = GetLastError();
  // One write per line, opened for appending: lines of both threads stay whole.
  HANDLE file = CreateFileA(gRecordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetLastError(error);
    return;
  }
  DWORD written = 0;
  (void)WriteFile(file, line, length, &written, nullptr);
  (void)CloseHandle(file);
  SetLastError(error);
}

bool ArmFault() {
  const std::string record = testkit::Environment(kRecordVariable);
  if (record.size() < sizeof gRecordPath) std::memcpy(gRecordPath, record.c_str(), record.size() + 1);
  const std::string text = testkit::Environment(kFaultVariable);
  TFaultChoice choice;
  if (!RowsInOrder() || !ParseFaultChoice(text, choice)) return false;
  const std::string armed = "armed " + (text.empty() ? std::string("nothing") : text) + "\r\n";
  if (choice.Trace) {
    // A function the program does not import has no calls to record.
    for (TFaultPoint& point : gPoints)
      if (Imports(point) && !PatchImport(point)) return false;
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
  InterlockedExchange(&gCounting, 1);
  return true;
}

bool AllocationFails() {
  const bool tracing = gTrace && gCounting;
  if (gFailingAllocation == 0 && !tracing) return false;
  const LONG n = InterlockedIncrement(&gAllocations);
  if (tracing) Record("call", kOperatorNew, n);
  if (n != gFailingAllocation) return false;
  Record("injected", kOperatorNew, n);
  return true;
}

}  // namespace fault

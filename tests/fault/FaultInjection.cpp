// Fails one call into Windows or the C runtime by its slot in the program's import address
// table: the slot is pointed at a hook of the same signature, which counts
// the calls and, at the chosen one, returns what the function returns when
// it fails, with the error code it documents.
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
  // Kernel
  kCloseHandle,
  kCreateMutexA,
  kCreateSemaphoreW,
  kReleaseSemaphore,
  kTerminateThread,
  kGetExitCodeProcess,
  kFindResourceA,
  kLoadResource,
  kLockResource,
  kSizeofResource,
  kLoadLibraryA,
  kFreeLibrary,
  kGetProcAddress,
  kGetModuleHandleA,
  kGetModuleFileNameA,
  kGetCPInfo,
  kLoadLibraryExA,
  kSetDllDirectoryA,
  kMultiByteToWideChar,
  kReleaseMutex,
  kCreateJobObjectA,
  kSetInformationJobObject,
  kAssignProcessToJobObject,
  kIsProcessInJob,
  kCreateIoCompletionPort,
  kGetQueuedCompletionStatus,
  kOpenProcess,
  kTerminateProcess,
  kWaitForMultipleObjects,
  kCreateFileW,
  kGetFileSizeEx,
  kReadFile,
  kTlsAlloc,
  kTlsFree,
  kTlsGetValue,
  kTlsSetValue,
  // Windows and their messages
  kRegisterClassA,
  kRegisterClassExA,
  kGetClassInfoA,
  kGetClassInfoExA,
  kDestroyWindow,
  kAdjustWindowRectEx,
  kGetClientRect,
  kSetWindowPos,
  kSetWindowTextA,
  kSetWindowLongA,
  kGetWindowLongA,
  kGetWindow,
  kGetDlgItem,
  kSetActiveWindow,
  kSetForegroundWindow,
  kShowOwnedPopups,
  kFindWindowA,
  kSendMessageTimeoutA,
  kMessageBoxA,
  kWaitMessage,
  kSetTimer,
  kKillTimer,
  kInvalidateRect,
  kGetSystemMetrics,
  kSystemParametersInfoA,
  kLoadCursorA,
  kLoadIconA,
  kGetDC,
  kReleaseDC,
  kDrawTextA,
  kFillRect,
  // Drawing
  kCreateFontA,
  kCreateFontIndirectA,
  kCreateSolidBrush,
  kGetStockObject,
  kDeleteObject,
  kGetObjectA,
  kSelectObject,
  kSetBkColor,
  kSetTextColor,
  kGetTextExtentPoint32A,
  kGetTextMetricsA,
  // Registry
  kRegCreateKeyExA,
  kRegQueryInfoKeyW,
  kRegQueryValueExW,
  kRegOpenKeyExA,
  kRegCloseKey,
  // C runtime
  kMalloc,
  kCalloc,
  kRealloc,
  kBeginThreadEx,
  kOnExit,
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
// Off while the fault is armed: the arming's own calls are not the program's.
volatile LONG gCounting = 0;
volatile LONG gAllocations = 0;
LONG gFailingAllocation = 0;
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
// hook hands out the NtDeleteKey hook once that point is armed or traced,
// and keeps the real one as the point's original.
bool gHandOutNtDeleteKey = false;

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

// Kernel: handles, the runtime's semaphores and thread-local slots, the
// program's resources, modules.
BOOL WINAPI HookCloseHandle(HANDLE handle) {
  if (!Fails(kCloseHandle)) return Original<decltype(&CloseHandle)>(kCloseHandle)(handle);
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

HANDLE WINAPI HookCreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL owner, LPCSTR name) {
  if (!Fails(kCreateMutexA)) return Original<decltype(&CreateMutexA)>(kCreateMutexA)(attributes, owner, name);
  // A mutex of that name made by another user, whose rights exclude ours.
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

// Another token's claim that does not grant this one even a wait, as on
// Windows for another administrator's elevated instance.
HANDLE WINAPI HookOpenMutexA(DWORD access, BOOL inherit, LPCSTR name) {
  if (!Fails(kOpenMutexA)) return Original<decltype(&OpenMutexA)>(kOpenMutexA)(access, inherit, name);
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

HANDLE WINAPI HookCreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum, LPCWSTR name) {
  if (!Fails(kCreateSemaphoreW))
    return Original<decltype(&CreateSemaphoreW)>(kCreateSemaphoreW)(attributes, initial, maximum, name);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

BOOL WINAPI HookReleaseSemaphore(HANDLE semaphore, LONG count, LPLONG previous) {
  if (!Fails(kReleaseSemaphore))
    return Original<decltype(&ReleaseSemaphore)>(kReleaseSemaphore)(semaphore, count, previous);
  SetLastError(ERROR_TOO_MANY_POSTS);
  return FALSE;
}

BOOL WINAPI HookTerminateThread(HANDLE thread, DWORD code) {
  if (!Fails(kTerminateThread)) return Original<decltype(&TerminateThread)>(kTerminateThread)(thread, code);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL WINAPI HookGetExitCodeProcess(HANDLE process, LPDWORD code) {
  if (!Fails(kGetExitCodeProcess))
    return Original<decltype(&GetExitCodeProcess)>(kGetExitCodeProcess)(process, code);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

HRSRC WINAPI HookFindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!Fails(kFindResourceA)) return Original<decltype(&FindResourceA)>(kFindResourceA)(module, name, type);
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HGLOBAL WINAPI HookLoadResource(HMODULE module, HRSRC resource) {
  if (!Fails(kLoadResource)) return Original<decltype(&LoadResource)>(kLoadResource)(module, resource);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

LPVOID WINAPI HookLockResource(HGLOBAL data) {
  if (!Fails(kLockResource)) return Original<decltype(&LockResource)>(kLockResource)(data);
  return nullptr;
}

DWORD WINAPI HookSizeofResource(HMODULE module, HRSRC resource) {
  if (!Fails(kSizeofResource)) return Original<decltype(&SizeofResource)>(kSizeofResource)(module, resource);
  SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return 0;
}

HMODULE WINAPI HookLoadLibraryA(LPCSTR name) {
  if (!Fails(kLoadLibraryA)) return Original<decltype(&LoadLibraryA)>(kLoadLibraryA)(name);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

BOOL WINAPI HookFreeLibrary(HMODULE module) {
  if (!Fails(kFreeLibrary)) return Original<decltype(&FreeLibrary)>(kFreeLibrary)(module);
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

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

HMODULE WINAPI HookGetModuleHandleA(LPCSTR name) {
  if (!Fails(kGetModuleHandleA)) return Original<decltype(&GetModuleHandleA)>(kGetModuleHandleA)(name);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

// The buffer is left as it was: the function documents nothing of it.
DWORD WINAPI HookGetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (!Fails(kGetModuleFileNameA))
    return Original<decltype(&GetModuleFileNameA)>(kGetModuleFileNameA)(module, buffer, size);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

BOOL WINAPI HookGetCPInfo(UINT codePage, LPCPINFO info) {
  if (!Fails(kGetCPInfo)) return Original<decltype(&GetCPInfo)>(kGetCPInfo)(codePage, info);
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

HMODULE WINAPI HookLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  if (!Fails(kLoadLibraryExA)) return Original<decltype(&LoadLibraryExA)>(kLoadLibraryExA)(name, file, flags);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

BOOL WINAPI HookSetDllDirectoryA(LPCSTR directory) {
  if (!Fails(kSetDllDirectoryA)) return Original<decltype(&SetDllDirectoryA)>(kSetDllDirectoryA)(directory);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

int WINAPI HookMultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR wide, int size) {
  if (!Fails(kMultiByteToWideChar))
    return Original<decltype(&MultiByteToWideChar)>(kMultiByteToWideChar)(codePage, flags, text, length, wide, size);
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return 0;
}

BOOL WINAPI HookReleaseMutex(HANDLE mutex) {
  if (!Fails(kReleaseMutex)) return Original<decltype(&ReleaseMutex)>(kReleaseMutex)(mutex);
  SetLastError(ERROR_NOT_OWNER);
  return FALSE;
}

// The launcher's job and its completion port, the process it waits for,
// and the files it reads.
HANDLE WINAPI HookCreateJobObjectA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name) {
  if (!Fails(kCreateJobObjectA)) return Original<decltype(&CreateJobObjectA)>(kCreateJobObjectA)(attributes, name);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

BOOL WINAPI HookSetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS type, LPVOID info, DWORD length) {
  if (!Fails(kSetInformationJobObject))
    return Original<decltype(&SetInformationJobObject)>(kSetInformationJobObject)(job, type, info, length);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// A process already in a job that allows no other.
BOOL WINAPI HookAssignProcessToJobObject(HANDLE job, HANDLE process) {
  if (!Fails(kAssignProcessToJobObject))
    return Original<decltype(&AssignProcessToJobObject)>(kAssignProcessToJobObject)(job, process);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL WINAPI HookIsProcessInJob(HANDLE process, HANDLE job, PBOOL result) {
  if (!Fails(kIsProcessInJob)) return Original<decltype(&IsProcessInJob)>(kIsProcessInJob)(process, job, result);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

HANDLE WINAPI HookCreateIoCompletionPort(HANDLE file, HANDLE port, ULONG_PTR key, DWORD threads) {
  if (!Fails(kCreateIoCompletionPort))
    return Original<decltype(&CreateIoCompletionPort)>(kCreateIoCompletionPort)(file, port, key, threads);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

BOOL WINAPI HookGetQueuedCompletionStatus(HANDLE port, LPDWORD bytes, PULONG_PTR key, LPOVERLAPPED* overlapped,
                                          DWORD ms) {
  if (!Fails(kGetQueuedCompletionStatus))
    return Original<decltype(&GetQueuedCompletionStatus)>(kGetQueuedCompletionStatus)(port, bytes, key, overlapped,
                                                                                     ms);
  // No packet was taken off the port.
  if (overlapped) *overlapped = nullptr;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

HANDLE WINAPI HookOpenProcess(DWORD access, BOOL inherit, DWORD id) {
  if (!Fails(kOpenProcess)) return Original<decltype(&OpenProcess)>(kOpenProcess)(access, inherit, id);
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

BOOL WINAPI HookTerminateProcess(HANDLE process, UINT code) {
  if (!Fails(kTerminateProcess)) return Original<decltype(&TerminateProcess)>(kTerminateProcess)(process, code);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

DWORD WINAPI HookWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL all, DWORD ms) {
  if (!Fails(kWaitForMultipleObjects))
    return Original<decltype(&WaitForMultipleObjects)>(kWaitForMultipleObjects)(count, handles, all, ms);
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

HANDLE WINAPI HookCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (!Fails(kCreateFileW))
    return Original<decltype(&CreateFileW)>(kCreateFileW)(name, access, share, security, disposition, flags,
                                                         templateFile);
  SetLastError(ERROR_SHARING_VIOLATION);
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI HookGetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  if (!Fails(kGetFileSizeEx)) return Original<decltype(&GetFileSizeEx)>(kGetFileSizeEx)(file, size);
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL WINAPI HookReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  if (!Fails(kReadFile)) return Original<decltype(&ReadFile)>(kReadFile)(file, buffer, size, read, overlapped);
  if (read) *read = 0;
  SetLastError(ERROR_LOCK_VIOLATION);
  return FALSE;
}

DWORD WINAPI HookTlsAlloc() {
  if (!Fails(kTlsAlloc)) return Original<decltype(&TlsAlloc)>(kTlsAlloc)();
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL WINAPI HookTlsFree(DWORD index) {
  if (!Fails(kTlsFree)) return Original<decltype(&TlsFree)>(kTlsFree)(index);
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

LPVOID WINAPI HookTlsGetValue(DWORD index) {
  if (!Fails(kTlsGetValue)) return Original<decltype(&TlsGetValue)>(kTlsGetValue)(index);
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

BOOL WINAPI HookTlsSetValue(DWORD index, LPVOID value) {
  if (!Fails(kTlsSetValue)) return Original<decltype(&TlsSetValue)>(kTlsSetValue)(index, value);
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Windows: classes, the windows themselves, their texts and places, the
// second instance's search, timers, the system's metrics and resources.
// Most of them fail for a window that is gone, or an exhausted desktop heap.
ATOM WINAPI HookRegisterClassA(const WNDCLASSA* windowClass) {
  if (!Fails(kRegisterClassA)) return Original<decltype(&RegisterClassA)>(kRegisterClassA)(windowClass);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

ATOM WINAPI HookRegisterClassExA(const WNDCLASSEXA* windowClass) {
  if (!Fails(kRegisterClassExA)) return Original<decltype(&RegisterClassExA)>(kRegisterClassExA)(windowClass);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

BOOL WINAPI HookGetClassInfoA(HINSTANCE instance, LPCSTR name, LPWNDCLASSA windowClass) {
  if (!Fails(kGetClassInfoA))
    return Original<decltype(&GetClassInfoA)>(kGetClassInfoA)(instance, name, windowClass);
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

BOOL WINAPI HookGetClassInfoExA(HINSTANCE instance, LPCSTR name, LPWNDCLASSEXA windowClass) {
  if (!Fails(kGetClassInfoExA))
    return Original<decltype(&GetClassInfoExA)>(kGetClassInfoExA)(instance, name, windowClass);
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

BOOL WINAPI HookDestroyWindow(HWND wnd) {
  if (!Fails(kDestroyWindow)) return Original<decltype(&DestroyWindow)>(kDestroyWindow)(wnd);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL WINAPI HookAdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!Fails(kAdjustWindowRectEx))
    return Original<decltype(&AdjustWindowRectEx)>(kAdjustWindowRectEx)(rect, style, menu, exStyle);
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL WINAPI HookGetClientRect(HWND wnd, LPRECT rect) {
  if (!Fails(kGetClientRect)) return Original<decltype(&GetClientRect)>(kGetClientRect)(wnd, rect);
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

BOOL WINAPI HookSetWindowPos(HWND wnd, HWND after, int x, int y, int width, int height, UINT flags) {
  if (!Fails(kSetWindowPos))
    return Original<decltype(&SetWindowPos)>(kSetWindowPos)(wnd, after, x, y, width, height, flags);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

BOOL WINAPI HookSetWindowTextA(HWND wnd, LPCSTR text) {
  if (!Fails(kSetWindowTextA)) return Original<decltype(&SetWindowTextA)>(kSetWindowTextA)(wnd, text);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

LONG WINAPI HookSetWindowLongA(HWND wnd, int index, LONG value) {
  if (!Fails(kSetWindowLongA)) return Original<decltype(&SetWindowLongA)>(kSetWindowLongA)(wnd, index, value);
  SetLastError(ERROR_ACCESS_DENIED);
  return 0;
}

LONG WINAPI HookGetWindowLongA(HWND wnd, int index) {
  if (!Fails(kGetWindowLongA)) return Original<decltype(&GetWindowLongA)>(kGetWindowLongA)(wnd, index);
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

HWND WINAPI HookGetWindow(HWND wnd, UINT relation) {
  if (!Fails(kGetWindow)) return Original<decltype(&GetWindow)>(kGetWindow)(wnd, relation);
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

HWND WINAPI HookGetDlgItem(HWND dialog, int id) {
  if (!Fails(kGetDlgItem)) return Original<decltype(&GetDlgItem)>(kGetDlgItem)(dialog, id);
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

HWND WINAPI HookSetActiveWindow(HWND wnd) {
  if (!Fails(kSetActiveWindow)) return Original<decltype(&SetActiveWindow)>(kSetActiveWindow)(wnd);
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

// Another program holds the foreground and does not give it up.
BOOL WINAPI HookSetForegroundWindow(HWND wnd) {
  if (!Fails(kSetForegroundWindow)) return Original<decltype(&SetForegroundWindow)>(kSetForegroundWindow)(wnd);
  return FALSE;
}

BOOL WINAPI HookShowOwnedPopups(HWND owner, BOOL show) {
  if (!Fails(kShowOwnedPopups)) return Original<decltype(&ShowOwnedPopups)>(kShowOwnedPopups)(owner, show);
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

HWND WINAPI HookFindWindowA(LPCSTR className, LPCSTR title) {
  if (!Fails(kFindWindowA)) return Original<decltype(&FindWindowA)>(kFindWindowA)(className, title);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

LRESULT WINAPI HookSendMessageTimeoutA(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT flags, UINT ms,
                                       PDWORD_PTR result) {
  if (!Fails(kSendMessageTimeoutA))
    return Original<decltype(&SendMessageTimeoutA)>(kSendMessageTimeoutA)(wnd, msg, wp, lp, flags, ms, result);
  SetLastError(ERROR_TIMEOUT);
  return 0;
}

int WINAPI HookMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (!Fails(kMessageBoxA)) return Original<decltype(&MessageBoxA)>(kMessageBoxA)(owner, text, caption, type);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

BOOL WINAPI HookWaitMessage() {
  if (!Fails(kWaitMessage)) return Original<decltype(&WaitMessage)>(kWaitMessage)();
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

UINT_PTR WINAPI HookSetTimer(HWND wnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
  if (!Fails(kSetTimer)) return Original<decltype(&SetTimer)>(kSetTimer)(wnd, id, ms, proc);
  SetLastError(ERROR_NO_SYSTEM_RESOURCES);
  return 0;
}

BOOL WINAPI HookKillTimer(HWND wnd, UINT_PTR id) {
  if (!Fails(kKillTimer)) return Original<decltype(&KillTimer)>(kKillTimer)(wnd, id);
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL WINAPI HookInvalidateRect(HWND wnd, const RECT* rect, BOOL erase) {
  if (!Fails(kInvalidateRect)) return Original<decltype(&InvalidateRect)>(kInvalidateRect)(wnd, rect, erase);
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

int WINAPI HookGetSystemMetrics(int index) {
  if (!Fails(kGetSystemMetrics)) return Original<decltype(&GetSystemMetrics)>(kGetSystemMetrics)(index);
  return 0;
}

// What it would have written is left as it was.
BOOL WINAPI HookSystemParametersInfoA(UINT action, UINT param, PVOID data, UINT winIni) {
  if (!Fails(kSystemParametersInfoA))
    return Original<decltype(&SystemParametersInfoA)>(kSystemParametersInfoA)(action, param, data, winIni);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

HCURSOR WINAPI HookLoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (!Fails(kLoadCursorA)) return Original<decltype(&LoadCursorA)>(kLoadCursorA)(instance, name);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

HICON WINAPI HookLoadIconA(HINSTANCE instance, LPCSTR name) {
  if (!Fails(kLoadIconA)) return Original<decltype(&LoadIconA)>(kLoadIconA)(instance, name);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

HDC WINAPI HookGetDC(HWND wnd) {
  if (!Fails(kGetDC)) return Original<decltype(&GetDC)>(kGetDC)(wnd);
  return nullptr;
}

int WINAPI HookReleaseDC(HWND wnd, HDC dc) {
  if (!Fails(kReleaseDC)) return Original<decltype(&ReleaseDC)>(kReleaseDC)(wnd, dc);
  return 0;
}

int WINAPI HookDrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
  if (!Fails(kDrawTextA)) return Original<decltype(&DrawTextA)>(kDrawTextA)(dc, text, length, rect, format);
  return 0;
}

int WINAPI HookFillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!Fails(kFillRect)) return Original<decltype(&FillRect)>(kFillRect)(dc, rect, brush);
  return 0;
}

// Drawing: the GDI heap is full, or the device context is not what it was.
HFONT WINAPI HookCreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                             DWORD underline, DWORD strikeOut, DWORD charSet, DWORD precision, DWORD clip,
                             DWORD quality, DWORD pitch, LPCSTR face) {
  if (!Fails(kCreateFontA))
    return Original<decltype(&CreateFontA)>(kCreateFontA)(height, width, escapement, orientation, weight, italic,
                                                         underline, strikeOut, charSet, precision, clip, quality,
                                                         pitch, face);
  return nullptr;
}

HFONT WINAPI HookCreateFontIndirectA(const LOGFONTA* font) {
  if (!Fails(kCreateFontIndirectA)) return Original<decltype(&CreateFontIndirectA)>(kCreateFontIndirectA)(font);
  return nullptr;
}

HBRUSH WINAPI HookCreateSolidBrush(COLORREF colour) {
  if (!Fails(kCreateSolidBrush)) return Original<decltype(&CreateSolidBrush)>(kCreateSolidBrush)(colour);
  return nullptr;
}

HGDIOBJ WINAPI HookGetStockObject(int index) {
  if (!Fails(kGetStockObject)) return Original<decltype(&GetStockObject)>(kGetStockObject)(index);
  return nullptr;
}

BOOL WINAPI HookDeleteObject(HGDIOBJ object) {
  if (!Fails(kDeleteObject)) return Original<decltype(&DeleteObject)>(kDeleteObject)(object);
  return FALSE;
}

int WINAPI HookGetObjectA(HANDLE object, int size, LPVOID buffer) {
  if (!Fails(kGetObjectA)) return Original<decltype(&GetObjectA)>(kGetObjectA)(object, size, buffer);
  return 0;
}

HGDIOBJ WINAPI HookSelectObject(HDC dc, HGDIOBJ object) {
  if (!Fails(kSelectObject)) return Original<decltype(&SelectObject)>(kSelectObject)(dc, object);
  return nullptr;
}

COLORREF WINAPI HookSetBkColor(HDC dc, COLORREF colour) {
  if (!Fails(kSetBkColor)) return Original<decltype(&SetBkColor)>(kSetBkColor)(dc, colour);
  return CLR_INVALID;
}

COLORREF WINAPI HookSetTextColor(HDC dc, COLORREF colour) {
  if (!Fails(kSetTextColor)) return Original<decltype(&SetTextColor)>(kSetTextColor)(dc, colour);
  return CLR_INVALID;
}

BOOL WINAPI HookGetTextExtentPoint32A(HDC dc, LPCSTR text, int length, LPSIZE size) {
  if (!Fails(kGetTextExtentPoint32A))
    return Original<decltype(&GetTextExtentPoint32A)>(kGetTextExtentPoint32A)(dc, text, length, size);
  return FALSE;
}

BOOL WINAPI HookGetTextMetricsA(HDC dc, LPTEXTMETRICA metrics) {
  if (!Fails(kGetTextMetricsA)) return Original<decltype(&GetTextMetricsA)>(kGetTextMetricsA)(dc, metrics);
  return FALSE;
}

// The registry beyond the removal's walk.
LONG WINAPI HookRegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                                REGSAM access, const LPSECURITY_ATTRIBUTES security, PHKEY result,
                                LPDWORD disposition) {
  if (!Fails(kRegCreateKeyExA))
    return Original<decltype(&RegCreateKeyExA)>(kRegCreateKeyExA)(key, subKey, reserved, className, options, access,
                                                                 security, result, disposition);
  if (result) *result = nullptr;
  return ERROR_ACCESS_DENIED;
}

LONG WINAPI HookRegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                                 LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                                 LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityLength,
                                 PFILETIME written) {
  if (!Fails(kRegQueryInfoKeyW))
    return Original<decltype(&RegQueryInfoKeyW)>(kRegQueryInfoKeyW)(key, className, classLength, reserved, subKeys,
                                                                   maxSubKeyLength, maxClassLength, values,
                                                                   maxValueNameLength, maxValueLength,
                                                                   securityLength, written);
  return ERROR_ACCESS_DENIED;
}

LONG WINAPI HookRegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                 LPDWORD length) {
  if (!Fails(kRegQueryValueExW))
    return Original<decltype(&RegQueryValueExW)>(kRegQueryValueExW)(key, name, reserved, type, data, length);
  return ERROR_ACCESS_DENIED;
}

LONG WINAPI HookRegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  if (!Fails(kRegOpenKeyExA))
    return Original<decltype(&RegOpenKeyExA)>(kRegOpenKeyExA)(key, subKey, options, access, result);
  if (result) *result = nullptr;
  return ERROR_ACCESS_DENIED;
}

LONG WINAPI HookRegCloseKey(HKEY key) {
  if (!Fails(kRegCloseKey)) return Original<decltype(&RegCloseKey)>(kRegCloseKey)(key);
  return ERROR_INVALID_HANDLE;
}

// The C runtime: an exhausted heap, or no thread to be had.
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

_onexit_t __cdecl HookOnExit(_onexit_t function) {
  if (!Fails(kOnExit)) return Original<decltype(&_onexit)>(kOnExit)(function);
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
    {"CloseHandle", Address(&HookCloseHandle), nullptr, 0},
    {"CreateMutexA", Address(&HookCreateMutexA), nullptr, 0},
    {"CreateSemaphoreW", Address(&HookCreateSemaphoreW), nullptr, 0},
    {"ReleaseSemaphore", Address(&HookReleaseSemaphore), nullptr, 0},
    {"TerminateThread", Address(&HookTerminateThread), nullptr, 0},
    {"GetExitCodeProcess", Address(&HookGetExitCodeProcess), nullptr, 0},
    {"FindResourceA", Address(&HookFindResourceA), nullptr, 0},
    {"LoadResource", Address(&HookLoadResource), nullptr, 0},
    {"LockResource", Address(&HookLockResource), nullptr, 0},
    {"SizeofResource", Address(&HookSizeofResource), nullptr, 0},
    {"LoadLibraryA", Address(&HookLoadLibraryA), nullptr, 0},
    {"FreeLibrary", Address(&HookFreeLibrary), nullptr, 0},
    {"GetProcAddress", Address(&HookGetProcAddress), nullptr, 0},
    {"GetModuleHandleA", Address(&HookGetModuleHandleA), nullptr, 0},
    {"GetModuleFileNameA", Address(&HookGetModuleFileNameA), nullptr, 0},
    {"GetCPInfo", Address(&HookGetCPInfo), nullptr, 0},
    {"LoadLibraryExA", Address(&HookLoadLibraryExA), nullptr, 0},
    {"SetDllDirectoryA", Address(&HookSetDllDirectoryA), nullptr, 0},
    {"MultiByteToWideChar", Address(&HookMultiByteToWideChar), nullptr, 0},
    {"ReleaseMutex", Address(&HookReleaseMutex), nullptr, 0},
    {"CreateJobObjectA", Address(&HookCreateJobObjectA), nullptr, 0},
    {"SetInformationJobObject", Address(&HookSetInformationJobObject), nullptr, 0},
    {"AssignProcessToJobObject", Address(&HookAssignProcessToJobObject), nullptr, 0},
    {"IsProcessInJob", Address(&HookIsProcessInJob), nullptr, 0},
    {"CreateIoCompletionPort", Address(&HookCreateIoCompletionPort), nullptr, 0},
    {"GetQueuedCompletionStatus", Address(&HookGetQueuedCompletionStatus), nullptr, 0},
    {"OpenProcess", Address(&HookOpenProcess), nullptr, 0},
    {"TerminateProcess", Address(&HookTerminateProcess), nullptr, 0},
    {"WaitForMultipleObjects", Address(&HookWaitForMultipleObjects), nullptr, 0},
    {"CreateFileW", Address(&HookCreateFileW), nullptr, 0},
    {"GetFileSizeEx", Address(&HookGetFileSizeEx), nullptr, 0},
    {"ReadFile", Address(&HookReadFile), nullptr, 0},
    {"TlsAlloc", Address(&HookTlsAlloc), nullptr, 0},
    {"TlsFree", Address(&HookTlsFree), nullptr, 0},
    {"TlsGetValue", Address(&HookTlsGetValue), nullptr, 0},
    {"TlsSetValue", Address(&HookTlsSetValue), nullptr, 0},
    {"RegisterClassA", Address(&HookRegisterClassA), nullptr, 0},
    {"RegisterClassExA", Address(&HookRegisterClassExA), nullptr, 0},
    {"GetClassInfoA", Address(&HookGetClassInfoA), nullptr, 0},
    {"GetClassInfoExA", Address(&HookGetClassInfoExA), nullptr, 0},
    {"DestroyWindow", Address(&HookDestroyWindow), nullptr, 0},
    {"AdjustWindowRectEx", Address(&HookAdjustWindowRectEx), nullptr, 0},
    {"GetClientRect", Address(&HookGetClientRect), nullptr, 0},
    {"SetWindowPos", Address(&HookSetWindowPos), nullptr, 0},
    {"SetWindowTextA", Address(&HookSetWindowTextA), nullptr, 0},
    {"SetWindowLongA", Address(&HookSetWindowLongA), nullptr, 0},
    {"GetWindowLongA", Address(&HookGetWindowLongA), nullptr, 0},
    {"GetWindow", Address(&HookGetWindow), nullptr, 0},
    {"GetDlgItem", Address(&HookGetDlgItem), nullptr, 0},
    {"SetActiveWindow", Address(&HookSetActiveWindow), nullptr, 0},
    {"SetForegroundWindow", Address(&HookSetForegroundWindow), nullptr, 0},
    {"ShowOwnedPopups", Address(&HookShowOwnedPopups), nullptr, 0},
    {"FindWindowA", Address(&HookFindWindowA), nullptr, 0},
    {"SendMessageTimeoutA", Address(&HookSendMessageTimeoutA), nullptr, 0},
    {"MessageBoxA", Address(&HookMessageBoxA), nullptr, 0},
    {"WaitMessage", Address(&HookWaitMessage), nullptr, 0},
    {"SetTimer", Address(&HookSetTimer), nullptr, 0},
    {"KillTimer", Address(&HookKillTimer), nullptr, 0},
    {"InvalidateRect", Address(&HookInvalidateRect), nullptr, 0},
    {"GetSystemMetrics", Address(&HookGetSystemMetrics), nullptr, 0},
    {"SystemParametersInfoA", Address(&HookSystemParametersInfoA), nullptr, 0},
    {"LoadCursorA", Address(&HookLoadCursorA), nullptr, 0},
    {"LoadIconA", Address(&HookLoadIconA), nullptr, 0},
    {"GetDC", Address(&HookGetDC), nullptr, 0},
    {"ReleaseDC", Address(&HookReleaseDC), nullptr, 0},
    {"DrawTextA", Address(&HookDrawTextA), nullptr, 0},
    {"FillRect", Address(&HookFillRect), nullptr, 0},
    {"CreateFontA", Address(&HookCreateFontA), nullptr, 0},
    {"CreateFontIndirectA", Address(&HookCreateFontIndirectA), nullptr, 0},
    {"CreateSolidBrush", Address(&HookCreateSolidBrush), nullptr, 0},
    {"GetStockObject", Address(&HookGetStockObject), nullptr, 0},
    {"DeleteObject", Address(&HookDeleteObject), nullptr, 0},
    {"GetObjectA", Address(&HookGetObjectA), nullptr, 0},
    {"SelectObject", Address(&HookSelectObject), nullptr, 0},
    {"SetBkColor", Address(&HookSetBkColor), nullptr, 0},
    {"SetTextColor", Address(&HookSetTextColor), nullptr, 0},
    {"GetTextExtentPoint32A", Address(&HookGetTextExtentPoint32A), nullptr, 0},
    {"GetTextMetricsA", Address(&HookGetTextMetricsA), nullptr, 0},
    {"RegCreateKeyExA", Address(&HookRegCreateKeyExA), nullptr, 0},
    {"RegQueryInfoKeyW", Address(&HookRegQueryInfoKeyW), nullptr, 0},
    {"RegQueryValueExW", Address(&HookRegQueryValueExW), nullptr, 0},
    {"RegOpenKeyExA", Address(&HookRegOpenKeyExA), nullptr, 0},
    {"RegCloseKey", Address(&HookRegCloseKey), nullptr, 0},
    {"malloc", Address(&HookMalloc), nullptr, 0},
    {"calloc", Address(&HookCalloc), nullptr, 0},
    {"realloc", Address(&HookRealloc), nullptr, 0},
    {"_beginthreadex", Address(&HookBeginThreadEx), nullptr, 0},
    {"_onexit", Address(&HookOnExit), nullptr, 0},
    {"OpenMutexA", Address(&HookOpenMutexA), nullptr, 0},
};

// Points every slot of the program's import table that is bound to the
// function at hook, keeping what was there in original; false when the
// program does not import the function by name.
bool PatchSlots(const char* name, void* hook, void*& original) {
  bool found = false, patched = true;
  ForEachImportSlot(nullptr, name, [&](TImportSlot* slot) {
    // Known before the slot changes: making the page writable again may
    // already go through the hook.
    original = reinterpret_cast<void*>(static_cast<ULONG_PTR>(*slot));
    patched = SetImportSlot(slot, SlotValue(hook));
    found = true;
    return patched;
  });
  return found && patched;
}

bool PatchImport(TFaultPoint& point) {
  // Once: a second patch would keep the hook as the original.
  if (point.Original != nullptr) return true;
  if (&point != &gPoints[kNtDeleteKey]) return PatchSlots(point.Name, point.Hook, point.Original);
  gHandOutNtDeleteKey = true;
  return PatchImport(gPoints[kGetProcAddress]);
}

// NtDeleteKey is there when GetProcAddress is.
bool Imports(const TFaultPoint& point) {
  const char* name = &point == &gPoints[kNtDeleteKey] ? gPoints[kGetProcAddress].Name : point.Name;
  bool found = false;
  ForEachImportSlot(nullptr, name, [&](TImportSlot*) {
    found = true;
    return false;
  });
  return found;
}

// The record's own calls go straight to Windows, never through a hook.
BOOL CloseRecord(HANDLE file) {
  const TFaultPoint& point = gPoints[kCloseHandle];
  return point.Original ? reinterpret_cast<decltype(&CloseHandle)>(point.Original)(file) : CloseHandle(file);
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
  // The program may read the error code of the call being recorded next
  // (SetWindowLongA's 0 is a failure only with one), and opening an
  // existing file sets it.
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
  (void)CloseRecord(file);
  SetLastError(error);
}

bool ArmFault() {
  const std::string record = testkit::Environment(kRecordVariable);
  if (record.size() < sizeof gRecordPath) std::memcpy(gRecordPath, record.c_str(), record.size() + 1);
  const std::string text = testkit::Environment(kFaultVariable);
  TFaultChoice choice;
  if (!ParseFaultChoice(text, choice)) return false;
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

// The floor the program is measured against: the same job written as bare
// Win32 with nothing in between. A 292x110 window, one MessageBoxA, the
// configuration's directory read from the profile, the uninstaller started
// there with CreateProcess and waited for while the window stays
// responsive, four DeleteFileA, RegDeleteTreeA under both roots.
//
//   bench_floor <uninstaller> <argument> [--poll | --poll-main]
//
// With --poll the floor does the program's whole work, written plainly: its
// window is owned by a hidden application window, which goes at the end;
// a launcher thread makes a job with a completion port, creates the process
// suspended, puts it in the job, opens its image, resumes it, takes the
// image's SHA-256 (bcrypt, loaded then) a piece at a time with a look at the
// process between pieces, waits for it, drains the port and sets a flag,
// while the main thread sleeps 2 ms and drains the queue until the flag is
// set; the reference for what that wait costs, the child's start-up
// included, which the polling thread shares the processor with. --poll-main creates the process on the
// main thread first and only waits on the other. Built twice: bench_floor.exe bare,
// bench_floor_manifest.exe with the program's manifest, whose common
// controls 6 Wine loads at start.
#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>
#include <cstring>

namespace {

const UINT kStart = WM_APP + 1;
const char kKey[] = "Software\\Dovrane Ltd\\Kestal40";
volatile LONG gDone = 0;
enum class TWait { Blocking, Poll, PollMain } gWait = TWait::Blocking;

struct TLaunch {
  char* command;
  const char* directory;
};

bool Start(const TLaunch& launch, HANDLE& process) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, launch.command, nullptr, nullptr, FALSE, 0, nullptr, launch.directory, &si,
                      &pi))
    return false;
  (void)CloseHandle(pi.hThread);
  process = pi.hProcess;
  return true;
}

DWORD WINAPI Waiter(void* process) {
  (void)WaitForSingleObject(static_cast<HANDLE>(process), INFINITE);
  InterlockedExchange(&gDone, 1);
  return 0;
}

// The SHA-256 of the first `length` bytes of `file`, a piece at a time,
// with a look at `process` between pieces: the program's digest of its
// uninstaller's image. Stops when the process has ended.
void Digest(HANDLE file, ULONGLONG length, HANDLE process) {
  using TOpen = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
  using TCreate = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
  using THash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
  using TFinish = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
  using TDestroy = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
  using TClose = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
  HMODULE bcrypt = LoadLibraryExA("bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (bcrypt == nullptr) return;
  const auto open = reinterpret_cast<TOpen>(reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptOpenAlgorithmProvider")));
  const auto create = reinterpret_cast<TCreate>(reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptCreateHash")));
  const auto hash = reinterpret_cast<THash>(reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptHashData")));
  const auto finish = reinterpret_cast<TFinish>(reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptFinishHash")));
  const auto destroy = reinterpret_cast<TDestroy>(reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptDestroyHash")));
  const auto close = reinterpret_cast<TClose>(reinterpret_cast<void*>(GetProcAddress(bcrypt, "BCryptCloseAlgorithmProvider")));
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE handle = nullptr;
  if (open && create && hash && finish && destroy && close &&
      open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0) {
    if (create(algorithm, &handle, nullptr, 0, nullptr, 0, 0) == 0) {
      BYTE piece[65536];
      DWORD read = 0;
      while (length > 0 && WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
             ReadFile(file, piece, length < sizeof piece ? static_cast<DWORD>(length) : sizeof piece, &read,
                      nullptr) &&
             read > 0) {
        (void)hash(handle, piece, read, 0);
        length -= read;
      }
      UCHAR digest[32];
      if (length == 0) (void)finish(handle, digest, sizeof digest, 0);
      (void)destroy(handle);
    }
    (void)close(algorithm, 0);
  }
  (void)FreeLibrary(bcrypt);
}

// The program's launch: in a job of its own, its image read while it runs.
DWORD WINAPI Launcher(void* argument) {
  const TLaunch& launch = *static_cast<TLaunch*>(argument);
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{job, port};
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (job != nullptr && port != nullptr &&
      SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
      SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association, sizeof association) &&
      CreateProcessA(nullptr, launch.command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, launch.directory,
                     &si, &pi)) {
    (void)AssignProcessToJobObject(job, pi.hProcess);
    wchar_t path[32768];
    DWORD size = 32768;
    HANDLE file = QueryFullProcessImageNameW(pi.hProcess, 0, path, &size)
                      ? CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                      : INVALID_HANDLE_VALUE;
    (void)ResumeThread(pi.hThread);
    (void)CloseHandle(pi.hThread);
    LARGE_INTEGER length{};
    if (file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &length))
      Digest(file, static_cast<ULONGLONG>(length.QuadPart), pi.hProcess);
    if (file != INVALID_HANDLE_VALUE) (void)CloseHandle(file);
    (void)WaitForSingleObject(pi.hProcess, INFINITE);
    (void)CloseHandle(pi.hProcess);
    DWORD message;
    ULONG_PTR key;
    LPOVERLAPPED data;
    while (GetQueuedCompletionStatus(port, &message, &key, &data, 0) && message != JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
    }
  }
  if (port != nullptr) (void)CloseHandle(port);
  if (job != nullptr) (void)CloseHandle(job);
  InterlockedExchange(&gDone, 1);
  return 0;
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void Poll(LPTHREAD_START_ROUTINE routine, void* argument) {
  HANDLE thread = CreateThread(nullptr, 0, routine, argument, 0, nullptr);
  if (thread == nullptr) return;
  while (InterlockedCompareExchange(&gDone, 0, 0) == 0) {
    Sleep(2);
    Pump();
  }
  (void)WaitForSingleObject(thread, INFINITE);
  (void)CloseHandle(thread);
}

void Run(TLaunch launch) {
  if (gWait == TWait::Poll) {
    Poll(Launcher, &launch);
    return;
  }
  HANDLE process;
  if (!Start(launch, process)) return;
  if (gWait == TWait::PollMain)
    Poll(Waiter, process);
  else
    while (MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) Pump();
  (void)CloseHandle(process);
}

void DeleteIn(UINT(WINAPI* dir)(LPSTR, UINT), const char* name) {
  char path[MAX_PATH];
  const UINT n = dir(path, MAX_PATH);
  if (n == 0 || n + std::strlen(name) >= MAX_PATH) return;
  std::strcpy(path + n, name);
  (void)DeleteFileA(path);
}

void Remove(HWND owner) {
  if (MessageBoxA(owner,
                  "You are about to remove Kestal from your machine...\r\r"
                  "Are you sure you want to continue ?",
                  "Warning", MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  if (__argc >= 3) {
    char command[2 * MAX_PATH + 4];
    char directory[2048];
    (void)GetPrivateProfileStringA("GeneralRegistry", "ConfigLocation", "", directory, sizeof directory,
                                   "KestalProfiles.dat");
    if (directory[0] != '\0' && std::strlen(__argv[1]) + std::strlen(__argv[2]) + 4 < sizeof command) {
      command[0] = '"';
      std::strcpy(command + 1, __argv[1]);
      std::strcat(command, "\" ");
      std::strcat(command, __argv[2]);
      char* slash = std::strrchr(directory, '\\');
      if (slash != nullptr) slash[1] = '\0';
      Run(TLaunch{command, slash != nullptr ? directory : nullptr});
    }
  }
  DeleteIn(&GetWindowsDirectoryA, "\\Kestal.ini");
  DeleteIn(&GetWindowsDirectoryA, "\\KestalProfiles.dat");
  DeleteIn(&GetWindowsDirectoryA, "\\KESTALSETUP.INI");
  DeleteIn(&GetSystemDirectoryA, "\\KestalApplet.cpl");
  (void)RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKey);
  (void)RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kStart:
      Remove(hwnd);
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  if (__argc >= 4 && std::strcmp(__argv[3], "--poll") == 0) gWait = TWait::Poll;
  if (__argc >= 4 && std::strcmp(__argv[3], "--poll-main") == 0) gWait = TWait::PollMain;
  WNDCLASSA wc{};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "KrFloor";
  if (!RegisterClassA(&wc)) return 1;
  // The program's hidden application window, which owns its main one.
  HWND application = nullptr;
  if (gWait == TWait::Poll) {
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KrFloorApplication";
    if (!RegisterClassA(&wc)) return 1;
    application = CreateWindowA("KrFloorApplication", "KestalRemove", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0,
                                0, nullptr, nullptr, instance, nullptr);
    if (application == nullptr) return 1;
  }
  const int w = 292, h = 110;
  HWND hwnd = CreateWindowA("KrFloor", "Uninstall...", WS_OVERLAPPEDWINDOW,
                            (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                            (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, application, nullptr,
                            instance, nullptr);
  if (hwnd == nullptr) return 1;
  ShowWindow(hwnd, show);
  UpdateWindow(hwnd);
  PostMessageA(hwnd, kStart, 0, 0);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (application != nullptr) DestroyWindow(application);
  return 0;
}

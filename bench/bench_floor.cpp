// The floor the program is measured against: the same job written as bare
// Win32 with nothing in between. A 292x110 window, one MessageBoxA, the
// configuration's directory read from the profile, the uninstaller started
// there with CreateProcess and waited for while the window stays
// responsive, four DeleteFileA, RegDeleteTreeA under both roots.
//
//   bench_floor <uninstaller> <argument> [--poll | --poll-main]
//
// With --poll the wait is the program's, written plainly: a launcher thread
// creates the process, waits for it and sets a flag, while the main thread
// sleeps 2 ms and drains the queue until the flag is set; the reference for
// what that wait costs, the child's start-up included, which the polling
// thread shares the processor with. --poll-main creates the process on the
// main thread first and only waits on the other. Built twice: bench_floor.exe bare,
// bench_floor_manifest.exe with the program's manifest, whose common
// controls 6 Wine loads at start.
#include <windows.h>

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

DWORD WINAPI Launcher(void* launch) {
  HANDLE process;
  if (Start(*static_cast<TLaunch*>(launch), process)) {
    (void)WaitForSingleObject(process, INFINITE);
    (void)CloseHandle(process);
  }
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
  const int w = 292, h = 110;
  HWND hwnd = CreateWindowA("KrFloor", "Uninstall...", WS_OVERLAPPEDWINDOW,
                            (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                            (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, nullptr, nullptr,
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
  return 0;
}

// Small helpers that several test programs and the test tools need: where
// the test program and its tools are, files, folders, keys, links and
// security descriptors without the code under test, the settings of the
// fake uninstaller, values more than one suite checks, the processes a case
// starts or finds, waiting for a state, and a thread for the helpers that
// play the user. Handles are held by the owners of vcl/Handles.h, a layer
// below every test.
#pragma once

#include <windows.h>

#include <sddl.h>
#include <tlhelp32.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Handles.h"

namespace testkit {

// The confirmation the removal asks, exactly as the dialog must show it.
inline const char kConfirmationText[] =
    "You are about to remove Kestal from your machine...\r\rAre you sure you want to continue ?";

// More stack than a 32-bit process has address space for: a thread that asks
// for it cannot be created.
constexpr unsigned kImpossibleStack = 0x7FF00000u;

// Every setting the fake uninstaller reads (see fakeuninst.cpp).
inline const char* const kFakeSettings[] = {"KR_FAKE_RECORD", "KR_FAKE_CHECK",  "KR_FAKE_SLEEP_MS",
                                            "KR_FAKE_EXIT",   "KR_FAKE_CRASH",  "KR_FAKE_WINDOW",
                                            "KR_FAKE_COPIES", "KR_FAKE_START"};

// An environment variable of any length; empty when it is not set.
inline std::string Environment(const char* name) {
  std::string value(256, '\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableA(name, &value[0], static_cast<DWORD>(value.size()));
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.assign(n, '\0');
  }
}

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

// Creates or replaces the file with exactly `text`; false when it could not
// be written whole.
inline bool WriteTextFile(const std::string& path, const std::string& text) {
  const THandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

// The bytes of a file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a text file, without their line ends; none when it cannot be
// read.
inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A directory as GetWindowsDirectoryA and its kin report it, without a
// trailing backslash; empty when it cannot be told.
inline std::string ReadDir(UINT(WINAPI* query)(LPSTR, UINT)) {
  char dir[MAX_PATH] = {};
  const UINT n = query(dir, MAX_PATH);
  return n < MAX_PATH ? std::string(dir, n) : std::string();
}

// The Windows directory, without a trailing backslash.
inline std::string WindowsDir() { return ReadDir(&GetWindowsDirectoryA); }

// The prefix's temporary folder, with its trailing backslash.
inline std::string TempDir() {
  char temp[MAX_PATH] = {};
  const DWORD n = GetTempPathA(MAX_PATH, temp);
  return n > 0 && n < MAX_PATH ? std::string(temp, n) : std::string();
}

// Removes a folder with everything in it, without the shell, so that
// cleaning up does not depend on code under test. A trailing backslash is
// allowed.
inline void RemoveTree(std::string dir) {
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  {
    WIN32_FIND_DATAA found;
    const TFindHandle find(FindFirstFileA((dir + "\\*").c_str(), &found));
    if (find) {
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
      } while (FindNextFileA(find.get(), &found));
    }
  }  // the search is closed before its folder goes
  (void)RemoveDirectoryA(dir.c_str());
}

// A new, empty folder in the temporary folder, named after `prefix`, this
// process and a count, without a trailing backslash; empty when none could
// be made.
inline std::string NewScratchDir(const std::string& prefix) {
  static LONG counter = 0;
  const std::string temp = TempDir();
  if (temp.empty()) return std::string();
  for (int tries = 0; tries < 1000; ++tries) {
    const std::string dir = temp + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(InterlockedIncrement(&counter));
    if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::string();
  }
  return std::string();
}

// A scratch folder for one scope, removed with everything in it at its end.
class ScratchDir {
public:
  explicit ScratchDir(const std::string& prefix) : FPath(NewScratchDir(prefix)) {}
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    if (!FPath.empty()) RemoveTree(FPath);
  }
  // Without a trailing backslash; empty when the folder could not be made.
  const std::string& Path() const noexcept { return FPath; }

private:
  std::string FPath;
};

// Opens `path` below `root` one name at a time: Wine's ANSI registry calls
// convert the whole path through a fixed buffer and fail (ERROR_MORE_DATA)
// beyond about 260 characters, which deep and long-named trees exceed.
// `access` may carry a registry view (KEY_WOW64_32KEY); an empty key when
// a name cannot be opened or created.
inline TRegKey OpenKeyPath(HKEY root, const std::string& path, REGSAM access, bool create = false) {
  TRegKey key;
  HKEY base = root;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type end = path.find('\\', start);
    const std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    TRegKey next;
    const LONG status = create ? RegCreateKeyExA(base, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 access, nullptr, next.put(), nullptr)
                               : RegOpenKeyExA(base, name.c_str(), 0, access, next.put());
    if (status != ERROR_SUCCESS) return TRegKey();
    key = std::move(next);
    base = key.get();
    if (end == std::string::npos) return key;
    start = end + 1;
  }
}

inline bool KeyExists(HKEY root, const std::string& path, REGSAM view = 0) {
  return static_cast<bool>(OpenKeyPath(root, path, KEY_READ | view));
}

// Creates the key at `path` below `root` if need be and sets its DWORD
// value `name`; the registry's status.
inline LONG SetDwordValue(HKEY root, const std::string& path, const char* name, DWORD value) {
  TRegKey key;
  const LONG status = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) return status;
  return RegSetValueExA(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Every key below `path` (itself first) and every value in them, as lines
// "key <label><path>" and "value <label><path>\<name>", the subkeys
// followed down when `recurse`, else only named. `view` may carry a
// registry view; nothing for a key that cannot be opened.
inline void ListKey(HKEY root, const std::string& label, const std::string& path, REGSAM view, bool recurse,
                    std::set<std::string>& into) {
  const TRegKey key = OpenKeyPath(root, path, KEY_READ | view);
  if (!key) return;
  into.insert("key " + label + path);
  char name[512];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumValueA(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    into.insert("value " + label + path + "\\" + std::string(name, length));
  }
  std::vector<std::string> subkeys;
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, length);
  }
  for (const std::string& sub : subkeys) {
    if (recurse)
      ListKey(root, label, path + "\\" + sub, view, true, into);
    else
      into.insert("key " + label + path + "\\" + sub);
  }
}

// ASCII text as UTF-16, for the registry's W calls; a byte above 0x7F
// becomes the code point of the same number.
inline std::wstring Widen(const std::string& text) {
  std::wstring out;
  for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

// Whether a key or a registry link has this name, seen without following a
// link.
inline bool NameExists(HKEY root, const std::string& path, REGSAM view = 0) {
  TRegKey key;
  return RegOpenKeyExW(root, Widen(path).c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | view, key.put()) ==
         ERROR_SUCCESS;
}

// Makes a registry link at `path` (its parent there already) that points at
// the NT registry path `target` (\Registry\Machine\Software\...); the
// registry's status.
inline LONG MakeRegistryLink(HKEY root, const std::string& path, const std::wstring& target, REGSAM view = 0) {
  const std::string::size_type slash = path.find_last_of('\\');
  const TRegKey parent = OpenKeyPath(root, path.substr(0, slash), KEY_ALL_ACCESS | view);
  if (!parent) return ERROR_FILE_NOT_FOUND;
  TRegKey link;
  const LONG status = RegCreateKeyExW(parent.get(), Widen(path.substr(slash + 1)).c_str(), 0, nullptr,
                                      REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS | KEY_CREATE_LINK | view, nullptr,
                                      link.put(), nullptr);
  if (status != ERROR_SUCCESS) return status;
  // Stored without its terminating null.
  return RegSetValueExW(link.get(), L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.c_str()),
                        static_cast<DWORD>(target.size() * sizeof(wchar_t)));
}

// The security descriptor that SDDL text describes; empty when the text is
// refused (GetLastError tells why).
inline TLocalMemory SecurityDescriptor(const char* sddl) {
  TLocalMemory sd;
  (void)ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, sd.put(), nullptr);
  return sd;
}

// A whole unsigned 32-bit number, decimal or 0x-hex, nothing before or after
// it: no sign, no blank, no bare "0x".
inline bool ParseNumber(const std::string& text, DWORD& value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = text.c_str() + (hex ? 2 : 0);
  const char lower = static_cast<char>(*digits | 0x20);
  if (!(*digits >= '0' && *digits <= '9') && !(hex && lower >= 'a' && lower <= 'f')) return false;
  errno = 0;
  char* end = nullptr;
  // unsigned long is 32 bits here, so ERANGE catches anything wider.
  const unsigned long number = std::strtoul(digits, &end, hex ? 16 : 10);
  if (errno != 0 || end == digits || *end != '\0') return false;
  value = number;
  return true;
}

// How long a wait for a state may take: only a guard against a hang, no
// timing is tested.
constexpr DWORD kWaitMs = 10000;

// Asks `done` until it holds (true) or `timeoutMs` has passed (false),
// pausing up to 10 ms between. Messages sent to this thread's windows are
// handled meanwhile, so a waiting thread that owns a window cannot hold up
// a sender; posted messages stay queued for the caller.
template <class Predicate>
bool WaitFor(Predicate done, DWORD timeoutMs = kWaitMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start >= timeoutMs) return false;
    (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
    MSG msg;
    (void)PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  return true;
}

// A top-level window of a class of the test's own, with the arrow cursor
// and, when given, a background brush; the class is registered at the
// first call and stays so for the rest of the run. Null when the window
// cannot be made.
inline HWND CreatePlainWindow(const char* className, WNDPROC proc, const char* title, DWORD style, RECT bounds,
                              HBRUSH background = nullptr) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = className;
  (void)RegisterClassA(&wc);  // fails harmlessly once registered
  return CreateWindowExA(0, className, title, style, bounds.left, bounds.top, bounds.right - bounds.left,
                         bounds.bottom - bounds.top, nullptr, nullptr, wc.hInstance, nullptr);
}

// The C++ runtime makes state of its own at a first throw: the unwinder's
// lock, a handle, once a process; the thread's exception state, memory that
// the emulated thread-local storage of the win32 thread model takes, once a
// thread. A case that counts this process's handles, or makes memory run
// out, throws once on its thread first, so that it does not depend on an
// earlier case having thrown.
inline void MakeExceptionState() {
  try {
    throw std::runtime_error("the first throw of the thread");
  } catch (const std::runtime_error&) {
  }
}

// Wine shows a dialog for a crashing program unless its prefix says not to;
// a case with a crashing child makes sure of it in its own prefix.
inline bool AvoidCrashDialog() {
  return SetDwordValue(HKEY_CURRENT_USER, "Software\\Wine\\WineDbg", "ShowCrashDialog", 0) == ERROR_SUCCESS;
}

// The ids of this session's processes that run an image of this file name
// (any case); false when the processes cannot be listed.
inline bool ProcessesNamed(const std::string& image, std::vector<DWORD>& ids) {
  ids.clear();
  const THandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.get(), &entry); more; more = Process32Next(snapshot.get(), &entry))
    if (lstrcmpiA(entry.szExeFile, image.c_str()) == 0) ids.push_back(entry.th32ProcessID);
  return true;
}

// A process this program started and its first thread, as CreateProcess
// reports them, each handle held by an owner; empty when none was started.
struct TChildProcess {
  TChildProcess() = default;
  explicit TChildProcess(const PROCESS_INFORMATION& started) noexcept
      : Process(started.hProcess), Thread(started.hThread), Id(started.dwProcessId) {}

  explicit operator bool() const noexcept { return Process.valid(); }

  THandle Process;
  THandle Thread;
  DWORD Id = 0;
};

// A process a case leaves running (a program the fake uninstaller started),
// ended when the case ends, however it ends.
class TLeftRunning {
public:
  explicit TLeftRunning(DWORD id) : FProcess(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id)) {}
  ~TLeftRunning() {
    if (FProcess) (void)TerminateProcess(FProcess.get(), 0);
  }
  TLeftRunning(const TLeftRunning&) = delete;
  TLeftRunning& operator=(const TLeftRunning&) = delete;

  bool Running() const { return FProcess && WaitForSingleObject(FProcess.get(), 0) == WAIT_TIMEOUT; }

private:
  THandle FProcess;
};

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
    FHandle.reset(CreateThread(nullptr, 0, &Run, held.get(), 0, nullptr));
    if (!FHandle) throw std::runtime_error("CreateThread failed with error " + std::to_string(GetLastError()));
    (void)held.release();  // the thread owns it now
  }
  bool Joinable() const noexcept { return FHandle.valid(); }
  void Join() {
    if (!FHandle) return;
    (void)WaitForSingleObject(FHandle.get(), INFINITE);
    FHandle.reset();
  }

private:
  static DWORD WINAPI Run(LPVOID held) {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(held));
    (*body)();
    return 0;
  }

  THandle FHandle;
};

}  // namespace testkit

// fakeuninst: stands in for a product's uninstaller. Its command line is
// only recorded, never read, so that a test sees exactly what the launcher
// built; every setting comes from the environment:
//
//   KR_FAKE_RECORD   file to append what this run saw to (nothing without it)
//   KR_FAKE_CHECK    ";"-separated paths whose existence is recorded at the
//                    start and at the end
//   KR_FAKE_SLEEP_MS how long to run before exiting (0)
//   KR_FAKE_EXIT     exit code, decimal or 0x-hex, full 32 bits (0)
//   KR_FAKE_CRASH=1  die of an access violation instead of exiting
//   KR_FAKE_WINDOW=1 show a dialog "Fake uninstaller" while running; its OK
//                    and Cancel buttons end the run early
//   KR_FAKE_COPIES=N copy this program to a folder of its own in the
//                    temporary folder under another name, start the copy
//                    with N-1 and without KR_FAKE_EXIT, and end at once,
//                    as an uninstaller does that lets its copy delete it;
//                    only the last copy does the rest
//   KR_FAKE_START    a command line to start and leave running (not with
//                    copies to make)
//
// Record block, one per run:
//   begin / pid= / cmdline= / cwd= / show= / flags= / exists_start <path>=0|1
//   ... run ...
//   dialog=<0 timed out, else the button ID>   (only with KR_FAKE_WINDOW)
//   started=<pid> of a copy or of KR_FAKE_START's program
//   exists_end <path>=0|1 / end                (not after a crash)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Handles.h"
#include "testkit.h"

namespace {

using testkit::Environment;

bool NumberSetting(const char* name, DWORD& value) {
  const std::string text = Environment(name);
  if (text.empty()) return true;
  if (testkit::ParseNumber(text, value)) return true;
  std::fprintf(stderr, "fakeuninst: bad %s: %s\n", name, text.c_str());
  return false;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Existence(const char* label, const std::vector<std::string>& paths) {
  std::string lines;
  for (const std::string& path : paths) {
    const bool exists = testkit::FileExists(path);
    lines += std::string(label) + " " + path + "=" + (exists ? "1" : "0") + "\r\n";
  }
  return lines;
}

// One write per block, closed at once: the data is on disk before this
// process sleeps or dies, and parallel runs do not interleave their lines.
void Append(const std::string& path, const std::string& block) {
  if (path.empty()) return;
  const THandle file(CreateFileA(path.c_str(), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    std::fprintf(stderr, "fakeuninst: cannot open %s (error %lu)\n", path.c_str(), GetLastError());
    return;
  }
  DWORD written = 0;
  (void)WriteFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
  (void)FlushFileBuffers(file.get());
}

std::string StartBlock(const std::vector<std::string>& checks) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  GetStartupInfoA(&si);
  char cwd[MAX_PATH * 2] = {};
  (void)GetCurrentDirectoryA(static_cast<DWORD>(sizeof cwd), cwd);
  return "begin\r\n"
         "pid=" + std::to_string(GetCurrentProcessId()) + "\r\n"
         "cmdline=" + std::string(GetCommandLineA()) + "\r\n"
         "cwd=" + cwd + "\r\n"
         "show=" + std::to_string(si.wShowWindow) + "\r\n"
         "flags=" + std::to_string(si.dwFlags) + "\r\n" +
         Existence("exists_start", checks);
}

// A dialog template: header, no menu, default class, the title; then each
// item DWORD-aligned with a predefined class atom, its text and no extra data.
class DialogTemplate {
public:
  DialogTemplate(DWORD style, short cx, short cy, const wchar_t* title) {
    Dword(style);
    Dword(0);
    FCountAt = FWords.size();
    Word(0);
    Word(0);  // x, y: DS_CENTER places it
    Word(0);
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(title);
  }
  void Item(WORD atom, WORD id, DWORD style, short x, short y, short cx, short cy,
            const wchar_t* text) {
    if (FWords.size() % 2 != 0) Word(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(id);
    Word(0xFFFF);
    Word(atom);
    Text(text);
    Word(0);  // no creation data
    ++FWords[FCountAt];
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(FWords.data()); }

private:
  void Word(WORD w) { FWords.push_back(w); }
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Text(const wchar_t* text) {
    do Word(static_cast<WORD>(*text));
    while (*text++ != L'\0');
  }

  std::vector<WORD> FWords;
  size_t FCountAt = 0;
};

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const UINT ms = static_cast<UINT>(lParam);
      (void)SetTimer(dialog, 1, ms > 0 ? ms : 1, nullptr);
      return TRUE;
    }
    case WM_TIMER:
      (void)KillTimer(dialog, 1);
      (void)EndDialog(dialog, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        (void)EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR RunDialog(DWORD sleepMs) {
  enum : WORD { kButton = 0x0080, kStatic = 0x0082 };
  DialogTemplate form(DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                      160, 56, L"Fake uninstaller");
  form.Item(kStatic, 0xFFFF, SS_LEFT, 8, 8, 144, 10, L"Uninstalling...");
  form.Item(kButton, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 28, 34, 50, 14, L"OK");
  form.Item(kButton, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 84, 34, 50, 14, L"Cancel");
  return DialogBoxIndirectParamA(GetModuleHandleA(nullptr), form.get(), nullptr, DialogProc,
                                 static_cast<LPARAM>(sleepMs));
}

// Starts a command line and leaves it running; its process id, or 0.
DWORD StartProgram(const char* application, std::string commandLine) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(application, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &started)) {
    std::fprintf(stderr, "fakeuninst: cannot start %s (error %lu)\n", commandLine.c_str(), GetLastError());
    return 0;
  }
  // Left running: only the handles go.
  return testkit::TChildProcess(started).Id;
}

// This program's file, copied to a folder of its own in the temporary
// folder under another name, started with one copy less to make.
DWORD StartCopy(DWORD copies) {
  char self[MAX_PATH] = {};
  char temp[MAX_PATH] = {};
  if (GetModuleFileNameA(nullptr, self, MAX_PATH) == 0 || GetTempPathA(MAX_PATH, temp) == 0) return 0;
  const std::string folder = std::string(temp) + "kr-fake-" + std::to_string(GetCurrentProcessId()) + ".tmp";
  const std::string copy = folder + "\\Un.exe";
  if ((!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) ||
      !CopyFileA(self, copy.c_str(), FALSE)) {
    std::fprintf(stderr, "fakeuninst: cannot copy itself to %s (error %lu)\n", copy.c_str(), GetLastError());
    return 0;
  }
  (void)SetEnvironmentVariableA("KR_FAKE_COPIES", std::to_string(copies - 1).c_str());
  (void)SetEnvironmentVariableA("KR_FAKE_EXIT", nullptr);
  return StartProgram(copy.c_str(), "\"" + copy + "\"");
}

[[noreturn]] void Crash() {
  // No debugger and no crash box: the exit code tells the story.
  (void)SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // Through a volatile, so the compiler cannot turn the store into a trap.
  volatile std::uintptr_t nowhere = 0;
  *reinterpret_cast<volatile int*>(nowhere) = 1;
  ExitProcess(0xDEAD);
}

}  // namespace

int main() {
  const std::string record = Environment("KR_FAKE_RECORD");
  const std::vector<std::string> checks = Split(Environment("KR_FAKE_CHECK"));
  DWORD sleepMs = 0, exitCode = 0, copies = 0;
  if (!NumberSetting("KR_FAKE_SLEEP_MS", sleepMs) || !NumberSetting("KR_FAKE_EXIT", exitCode) ||
      !NumberSetting("KR_FAKE_COPIES", copies))
    ExitProcess(2);
  const bool crash = Environment("KR_FAKE_CRASH") == "1";
  const bool window = Environment("KR_FAKE_WINDOW") == "1";
  const std::string program = Environment("KR_FAKE_START");

  Append(record, StartBlock(checks));

  std::string end;
  if (copies > 0) {
    end = "started=" + std::to_string(StartCopy(copies)) + "\r\n";
    Append(record, end + Existence("exists_end", checks) + "end\r\n");
    ExitProcess(exitCode);
  }
  if (!program.empty()) end += "started=" + std::to_string(StartProgram(nullptr, program)) + "\r\n";
  if (window)
    end += "dialog=" + std::to_string(RunDialog(sleepMs)) + "\r\n";
  else if (sleepMs > 0)
    Sleep(sleepMs);

  if (crash) Crash();

  Append(record, end + Existence("exists_end", checks) + "end\r\n");
  ExitProcess(exitCode);
}

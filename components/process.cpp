#include "process.h"

#include <memory>
#include <vector>

#include <windows.h>

#include "Handles.h"
#include "SysUtils.h"

const char* const kShowWindowNames[12] = {
    "swHide",         "swMaximize",      "swMinimize",        "swRestore",
    "swShow",         "swShowDefault",   "swShowMaximized",   "swShowMinimized",
    "swShowMinNoActive", "swShowNA",     "swShowNoActivate",  "swShowNormal",
};

namespace {

// Win32 show command of each TShowWindow, by ordinal.
constexpr std::uint32_t kShowCommands[12] = {
    SW_HIDE,           SW_MAXIMIZE,       SW_MINIMIZE,        SW_RESTORE,
    SW_SHOW,           SW_SHOWDEFAULT,    SW_SHOWMAXIMIZED,   SW_SHOWMINIMIZED,
    SW_SHOWMINNOACTIVE, SW_SHOWNA,        SW_SHOWNOACTIVATE,  SW_SHOWNORMAL,
};

constexpr std::uint32_t kStartFailed = 255;

bool IsDriveRoot(const std::string& dir) {
  if (dir.size() != 3 || dir[1] != ':' || dir[2] != '\\') return false;
  const char drive = dir[0];
  return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
}

// The working directory as a launch passes it: trimmed, then one trailing
// backslash and then one trailing slash dropped. A drive root keeps its
// backslash: "C:" alone would mean the current directory on drive C.
std::string NormalizeDirectory(const std::string& dir) {
  std::string result = Trim(dir);
  if (result.empty()) return result;
  if (result.back() == '\\' && !IsDriveRoot(result)) result.pop_back();
  if (!result.empty() && result.back() == '/') result.pop_back();
  return result;
}

}  // namespace

TProcessThread* TProcess::Execute() {
  std::unique_ptr<TProcessThread> worker(NewWorker());
  if (!worker->Handle()) {
    // Without a thread the launch would never report; tell the caller now,
    // so one that waits for OnFinished is not left waiting for ever.
    worker.reset();
    if (FOnFinished) FOnFinished(this, kStartFailed);
    return nullptr;
  }
  worker->Process = this;
  worker->SetFreeOnTerminate(true);
  TProcessThread* started = worker.release();
  started->Resume();
  return started;
}

TProcessThread* TProcess::NewWorker() { return new TProcessThread(); }

void TProcessThread::Execute() {
  TProcess& process = *Process;

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(kShowCommands[process.FShowWindow] & 0xFFFFu);

  std::uint32_t exitCode = 0;

  process.FDirectory = NormalizeDirectory(process.FDirectory);
  const char* directory = process.FDirectory.empty() ? nullptr : process.FDirectory.c_str();

  // CreateProcessA may write into the command line, so it gets a private
  // copy; an empty Command is still passed as "", never as no command line.
  std::vector<char> commandLine(process.FCommand.begin(), process.FCommand.end());
  commandLine.push_back('\0');

  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                      nullptr, directory, &startup, &info)) {
    if (process.FOnFinished) process.FOnFinished(&process, kStartFailed);
    return;
  }

  // Declared so that the process handle is closed first, then the thread's;
  // both also when the handler throws.
  THandle thread(info.hThread);
  THandle child(info.hProcess);

  if (process.FWait) {
    (void)WaitForSingleObject(child.get(), INFINITE);
    DWORD code = 0;
    (void)GetExitCodeProcess(child.get(), &code);
    exitCode = static_cast<std::uint32_t>(code);
  }
  if (process.FOnFinished) process.FOnFinished(&process, exitCode);
}

const TClassInfo& TProcess::StaticClassInfo() {
  static const TClassInfo info{
      "TProcess",
      &TComponent::StaticClassInfo(),
      [](TComponent* owner) -> TComponent* { return new TProcess(owner); },
      {
          {"Command",
           [](TComponent& c, const TPropValue& v) { static_cast<TProcess&>(c).SetCommand(v.AsString()); }},
          {"Directory",
           [](TComponent& c, const TPropValue& v) { static_cast<TProcess&>(c).SetDirectory(v.AsString()); }},
          {"ShowWindow",
           [](TComponent& c, const TPropValue& v) {
             static_cast<TProcess&>(c).SetShowWindow(static_cast<TShowWindow>(v.AsEnum(kShowWindowNames)));
           }},
          {"Wait", [](TComponent& c, const TPropValue& v) { static_cast<TProcess&>(c).SetWait(v.AsBoolean()); }},
      },
      {TEventInfo::Make<TProcess, TProcessEvent, &TProcess::SetOnFinished>("OnFinished")},
      {},
      {}};
  return info;
}

namespace {
const bool kRegistered = (RegisterClass(TProcess::StaticClassInfo()), true);
}  // namespace

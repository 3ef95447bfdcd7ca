#include "components/process.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "AnsiCodePage.h"
#include "Forms.h"
#include "Handles.h"
#include "components/LaunchDirectory.h"

namespace {

constexpr std::uint32_t kStartFailed = 255;

// Between two looks at a program whose wait has failed.
constexpr DWORD kExitPollMs = 50;

// The exit code of a program once it has ended. A wait that fails tells
// nothing about the program, and taking it for the end would report a
// program that still runs: the wait is tried again, and meanwhile the exit
// code is looked at until it is no longer STILL_ACTIVE.
std::uint32_t WaitForExit(HANDLE process) {
  DWORD code = 0;
  while (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) {
    if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) return code;
    Sleep(kExitPollMs);
  }
  // Ended; an exit code that cannot be read is reported as 0. A program may
  // end with STILL_ACTIVE's value itself, which is then reported as it is.
  code = 0;
  (void)GetExitCodeProcess(process, &code);
  return static_cast<std::uint32_t>(code);
}

}  // namespace

TProcessThread* TProcess::Execute() {
  FDirectory = NormalizeDirectory(FDirectory, &IsAnsiLeadByte);
  std::unique_ptr<TProcessThread> worker(NewWorker());
  if (!worker->Handle()) {
    // Without a thread the launch would never report; tell the caller now,
    // so one that waits for OnFinished is not left waiting for ever.
    worker.reset();
    if (FOnFinished) FOnFinished(this, kStartFailed);
    return nullptr;
  }
  TLaunch& launch = worker->Launch;
  launch.Command = FCommand;
  launch.Directory = FDirectory;
  launch.ShowCommand = static_cast<std::uint16_t>(kShowWindowMembers[FShowWindow].Value & 0xFFFFu);
  launch.Wait = FWait;
  launch.OnFinished = FOnFinished;
  launch.Sender = this;
  worker->SetFreeOnTerminate(true);
  TProcessThread* started = worker.release();
  if (started->Resume()) return started;
  // Still suspended: it has run nothing and is ours to free. Refused like
  // a launch without a thread.
  delete started;
  if (FOnFinished) FOnFinished(this, kStartFailed);
  return nullptr;
}

TProcessThread* TProcess::NewWorker() { return new TProcessThread(); }

bool TProcessThread::Start(THandle& child, THandle& thread) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = Launch.ShowCommand;

  const char* directory = Launch.Directory.empty() ? nullptr : Launch.Directory.c_str();
  // CreateProcessA may write into the command line, so it gets a private
  // copy; an empty Command is still passed as "", never as no command line.
  std::vector<char> commandLine(Launch.Command.begin(), Launch.Command.end());
  commandLine.push_back('\0');

  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                      nullptr, directory, &startup, &info))
    return false;
  thread.reset(info.hThread);
  child.reset(info.hProcess);
  return true;
}

void TProcessThread::Execute() {
  // Declared so that the process handle is closed first, then the thread's;
  // both also when the handler throws.
  THandle thread;
  THandle child;
  std::uint32_t exitCode = kStartFailed;
  bool ended = false;
  std::exception_ptr failure;
  try {
    if (Start(child, thread)) exitCode = Launch.Wait ? WaitForExit(child.get()) : 0;
    ended = true;
  } catch (...) {
    failure = std::current_exception();
  }
  // Whatever cut the launch short, it still reports once: a program that
  // was started is still waited for, as asked, so that the caller does not
  // go on while it runs.
  if (!ended && child) exitCode = Launch.Wait ? WaitForExit(child.get()) : 0;
  Finish(exitCode);
  if (failure) HandOn(failure);
}

void TProcessThread::Finish(std::uint32_t exitCode) {
  if (!Launch.OnFinished) return;
  try {
    Launch.OnFinished(Launch.Sender, exitCode);
  } catch (...) {
    HandOn(std::current_exception());
  }
}

void TProcessThread::HandOn(const std::exception_ptr& failure) {
  // Posted, never sent: the worker does not wait for the main thread. One
  // that cannot be posted is kept by the application, which shows it before
  // its Run returns.
  (void)Application->PostException(failure);
}

const TClassInfo& TProcess::StaticClassInfo() {
  static const TClassInfo info = TClassInfo::Builder("TProcess")
                                     .Parent<TComponent>()
                                     .Factory<TProcess>()
                                     .Property<&TProcess::SetCommand>("Command")
                                     .Property<&TProcess::SetDirectory>("Directory")
                                     .Property<&TProcess::SetShowWindow>("ShowWindow")
                                     .Property<&TProcess::SetWait>("Wait")
                                     .Event<&TProcess::SetOnFinished>("OnFinished");
  return info;
}

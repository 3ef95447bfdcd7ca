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
  started->Resume();
  return started;
}

TProcessThread* TProcess::NewWorker() { return new TProcessThread(); }

void TProcessThread::Execute() {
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
                      nullptr, directory, &startup, &info)) {
    Finish(kStartFailed);
    return;
  }

  // Declared so that the process handle is closed first, then the thread's;
  // both also when the handler throws.
  THandle thread(info.hThread);
  THandle child(info.hProcess);

  std::uint32_t exitCode = 0;
  if (Launch.Wait) {
    (void)WaitForSingleObject(child.get(), INFINITE);
    DWORD code = 0;
    (void)GetExitCodeProcess(child.get(), &code);
    exitCode = static_cast<std::uint32_t>(code);
  }
  Finish(exitCode);
}

void TProcessThread::Finish(std::uint32_t exitCode) {
  if (!Launch.OnFinished) return;
  try {
    Launch.OnFinished(Launch.Sender, exitCode);
  } catch (...) {
    // Posted, never sent: the worker does not wait for the main thread.
    // One that cannot be posted is kept by the application, which shows it
    // before its Run returns.
    (void)Application->PostException(std::current_exception());
  }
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

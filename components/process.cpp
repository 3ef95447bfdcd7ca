#include "components/process.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "AnsiCodePage.h"
#include "Application.h"
#include "Handles.h"
#include "components/LaunchDirectory.h"
#include "components/LaunchJob.h"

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
  // A thread that was made starts; it may be gone once this returns.
  TProcessThread* started = worker.release();
  (void)started->Resume();
  return started;
}

TProcessThread* TProcess::NewWorker() { return new TProcessThread(); }

bool TProcessThread::Start(THandle& child, THandle& thread, TLaunchJob& job) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = Launch.ShowCommand;

  const char* directory = Launch.Directory.empty() ? nullptr : Launch.Directory.c_str();
  // CreateProcessA may write into the command line, so it gets a private
  // copy; an empty Command is still passed as "", never as no command line.
  std::vector<char> commandLine(Launch.Command.begin(), Launch.Command.end());
  commandLine.push_back('\0');

  // Only a launch that is waited for looks for the program's copies. The
  // program is held until it is in the job, so that nothing it starts runs
  // outside it.
  const bool inJob = Launch.Wait && job.Create();
  const DWORD flags = NORMAL_PRIORITY_CLASS | (inJob ? CREATE_SUSPENDED : 0);
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, directory, &startup,
                      &info))
    return false;
  thread.reset(info.hThread);
  child.reset(info.hProcess);
  if (!inJob) return true;
  (void)job.Assign(child.get(), info.dwProcessId);  // refused: the program alone is waited for
  // Before it runs, so that the file is the one it was started from.
  job.OpenImage(child.get());
  (void)ResumeThread(thread.get());
  return true;
}

void TProcessThread::Execute() {
  // Declared so that the process handle is closed first, then the thread's,
  // then the job's; all also when the handler throws.
  TLaunchJob job;
  THandle thread;
  THandle child;
  std::uint32_t exitCode = kStartFailed;
  bool ended = false;
  std::exception_ptr failure;
  try {
    if (Start(child, thread, job)) exitCode = Launch.Wait ? job.Wait(child.get()) : 0;
    ended = true;
  } catch (...) {
    failure = std::current_exception();
  }
  // Whatever cut the launch short, it still reports once: a program that
  // was started is still waited for, as asked, with the copies of it known
  // by then, so that the caller does not go on while they run.
  if (!ended && child && Launch.Wait) {
    exitCode = WaitForExit(child.get());
    job.WaitForKnownCopies();
  } else if (!ended && child) {
    exitCode = 0;
  }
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
  static const TClassInfo info =
      TClassInfo::Builder<TProcess>("TProcess")
          .Parent<TComponent>()
          .Factory()
          .Property("Command", [](TProcess& p, const TPropValue& v) { p.SetCommand(v.AsString()); })
          .Property("Directory", [](TProcess& p, const TPropValue& v) { p.SetDirectory(v.AsString()); })
          .Property("ShowWindow", [](TProcess& p, const TPropValue& v) { p.SetShowWindow(ReadEnum<TShowWindow>(v)); })
          .Property("Wait", [](TProcess& p, const TPropValue& v) { p.SetWait(v.AsBoolean()); })
          .Event("OnFinished", &TProcess::SetOnFinished);
  return info;
}

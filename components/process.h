// TProcess: starts one program on a worker thread of its own, optionally
// waits for it, and reports its exit code through OnFinished.
//
// The road of one launch: Execute settles Directory on the caller's thread
// and copies everything the launch needs into a TLaunch, which the worker
// owns. The worker creates the process, waits for it when asked (and for
// the copies of itself it starts, LaunchJob.h), calls OnFinished, closes
// the handles and frees itself; it never reads or writes
// the component, so the component may be changed or destroyed while a
// launch runs. An exception out of the launch or out of OnFinished goes to
// the application's error box on the main thread, after the report.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <iterator>
#include <string>

#include "Classes.h"
#include "Handles.h"
#include "Thread.h"

// Initial state of the started program's first window.
enum TShowWindow : std::uint8_t {
  swHide,
  swMaximize,
  swMinimize,
  swRestore,
  swShow,
  swShowDefault,
  swShowMaximized,
  swShowMinimized,
  swShowMinNoActive,
  swShowNA,
  swShowNoActivate,
  swShowNormal,
};

// Each member by ordinal, with the Win32 show command of the same name.
inline constexpr TEnumMember kShowWindowMembers[] = {
    {"swHide", SW_HIDE},
    {"swMaximize", SW_MAXIMIZE},
    {"swMinimize", SW_MINIMIZE},
    {"swRestore", SW_RESTORE},
    {"swShow", SW_SHOW},
    {"swShowDefault", SW_SHOWDEFAULT},
    {"swShowMaximized", SW_SHOWMAXIMIZED},
    {"swShowMinimized", SW_SHOWMINIMIZED},
    {"swShowMinNoActive", SW_SHOWMINNOACTIVE},
    {"swShowNA", SW_SHOWNA},
    {"swShowNoActivate", SW_SHOWNOACTIVATE},
    {"swShowNormal", SW_SHOWNORMAL},
};
static_assert(std::size(kShowWindowMembers) == swShowNormal + 1);
inline TEnumTable EnumTable(TShowWindow) { return {"TShowWindow", kShowWindowMembers}; }

// Sender is the TProcess that ran the launch; ExitCode the program's exit
// code, 0 when not waited for, 255 when it could not be started.
using TProcessEvent = TEvent<TObject*, std::uint32_t>;

class TLaunchJob;
class TProcessThread;

// What one launch needs, copied from the component by Execute.
struct TLaunch {
  std::string Command;
  std::string Directory;  // normalised; empty for none
  std::uint16_t ShowCommand = 0;
  bool Wait = false;
  TProcessEvent OnFinished;
  // Handed to OnFinished as Sender and never used otherwise: the component
  // may be gone by then.
  TObject* Sender = nullptr;
};

class TProcess : public TComponent {
public:
  using TComponent::TComponent;

  // The full command line: program path and arguments, passed unchanged.
  const std::string& Command() const noexcept { return FCommand; }
  void SetCommand(const std::string& value) { FCommand = value; }

  // Working directory; empty for none. Every Execute normalises it in place
  // before it returns (NormalizeDirectory, honouring the lead bytes of the
  // ANSI code page).
  const std::string& Directory() const noexcept { return FDirectory; }
  void SetDirectory(const std::string& value) { FDirectory = value; }

  TShowWindow ShowWindow() const noexcept { return FShowWindow; }
  // Throws ERangeError for a value outside TShowWindow's members.
  void SetShowWindow(TShowWindow value) { SetEnumProperty(FShowWindow, value, "ShowWindow"); }

  // True: report the program's exit code once it and its copies of itself
  // have ended; false: report 0 as soon as it has been created.
  bool Wait() const noexcept { return FWait; }
  void SetWait(bool value) noexcept { FWait = value; }

  // Called once per launch on the worker thread, or on the caller's thread
  // from Execute when no worker thread could be created. An
  // exception out of it on the worker is shown in the application's error
  // box on the main thread; the launch's handles are closed all the same.
  const TProcessEvent& OnFinished() const noexcept { return FOnFinished; }
  void SetOnFinished(TProcessEvent value) noexcept { FOnFinished = value; }

  // Starts one launch and returns at once. The worker frees itself when the
  // launch is over, possibly before this returns, so the result must not be
  // used. Returns nullptr when the worker thread could not be created;
  // then OnFinished has already been called with 255, on this thread.
  TProcessThread* Execute();

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

protected:
  // The worker of one launch, its thread not yet running.
  virtual TProcessThread* NewWorker();

private:
  std::string FCommand;
  TShowWindow FShowWindow = swHide;
  std::string FDirectory;
  bool FWait = false;
  TProcessEvent FOnFinished;
};

class TProcessThread : public TThread {
public:
  using TThread::TThread;

  // Set by TProcess::Execute before the thread runs.
  TLaunch Launch;

protected:
  // The launch. Whatever ends it early (an exception before or after the
  // program's start) still calls OnFinished once, 255 when the program was
  // not started, and the exception goes on to the application's error box
  // on the main thread after the report.
  void Execute() override;

private:
  // Creates the process, with Wait in a job of its own; false when Windows
  // refuses it.
  bool Start(THandle& child, THandle& thread, TLaunchJob& job);
  void Finish(std::uint32_t exitCode);
  static void HandOn(const std::exception_ptr& failure);
};

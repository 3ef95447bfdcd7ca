// TProcess: starts one program on a worker thread of its own, optionally
// waits for it, and reports its exit code through OnFinished.
#pragma once

#include <cstdint>
#include <string>

#include "Classes.h"
#include "Thread.h"

// Initial state of the started program's first window; each stands for the
// Win32 show command of the same name.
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

// Names of the TShowWindow members by ordinal, as a form description spells them.
extern const char* const kShowWindowNames[12];

// Sender is the TProcess that ran the launch; ExitCode the program's exit
// code, 0 when not waited for, 255 when it could not be started.
using TProcessEvent = TEvent<TObject*, std::uint32_t>;

class TProcessThread;

class TProcess : public TComponent {
public:
  using TComponent::TComponent;

  // The full command line: program path and arguments, passed unchanged.
  const std::string& Command() const noexcept { return FCommand; }
  void SetCommand(const std::string& value) { FCommand = value; }

  // Working directory; empty for none. Every launch trims it and drops one
  // trailing backslash and then one trailing slash, in place; a drive root
  // keeps its backslash.
  const std::string& Directory() const noexcept { return FDirectory; }
  void SetDirectory(const std::string& value) { FDirectory = value; }

  TShowWindow ShowWindow() const noexcept { return FShowWindow; }
  void SetShowWindow(TShowWindow value) noexcept { FShowWindow = value; }

  // True: report the program's exit code once it has ended; false: report 0
  // as soon as it has been created.
  bool Wait() const noexcept { return FWait; }
  void SetWait(bool value) noexcept { FWait = value; }

  // Called once per launch on the worker thread, or on the caller's thread
  // from Execute when no worker thread could be created.
  const TProcessEvent& OnFinished() const noexcept { return FOnFinished; }
  void SetOnFinished(TProcessEvent value) noexcept { FOnFinished = value; }

  // Starts one launch and returns at once. The worker frees itself when the
  // launch is over, possibly before this returns, so the result must not be
  // used. Returns nullptr when the worker thread could not be created; then
  // OnFinished has already been called with 255.
  TProcessThread* Execute();

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

protected:
  // The worker of one launch, its thread not yet running.
  virtual TProcessThread* NewWorker();

private:
  friend class TProcessThread;

  std::string FCommand;
  TShowWindow FShowWindow = swHide;
  std::string FDirectory;
  bool FWait = false;
  TProcessEvent FOnFinished;
};

class TProcessThread : public TThread {
public:
  using TThread::TThread;

  // The component whose launch this is; not owned.
  TProcess* Process = nullptr;

protected:
  void Execute() override;
};

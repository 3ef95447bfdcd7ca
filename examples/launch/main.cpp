// launch: runs one command line through TProcess, waits for it and its
// copies of itself, and ends with the exit code that reached OnFinished
// (255 when it could not be started), which it also prints.
//
//   launch "<program> <arguments>" [<directory>]
//
// Exit status 2: bad usage; 3: an exception at start-up.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "Forms.h"
#include "SystemLibraries.h"
#include "components/process.h"

namespace {

// OnFinished runs on the launch's worker thread: the handler only records
// the exit code and the worker, and wakes the main thread; it touches no
// window and no component.
class TLaunchWatch : public TObject {
public:
  TLaunchWatch() : FDone(CreateEventA(nullptr, TRUE, FALSE, nullptr)), FMainThread(GetCurrentThreadId()) {}

  void Finished(TObject*, std::uint32_t exitCode) {
    FExitCode.store(exitCode);
    // The worker ends soon after this call; the program waits for that
    // before it ends, so that no thread is cut off in the middle. Without
    // a worker, Execute calls this on the main thread.
    if (GetCurrentThreadId() != FMainThread)
      (void)DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), FWorker.put(),
                            SYNCHRONIZE, FALSE, 0);
    (void)SetEvent(FDone.get());
  }

  TProcessEvent Event() {
    static const TMethod<TLaunchWatch, TObject*, std::uint32_t> finished(&TLaunchWatch::Finished);
    return TProcessEvent(this, finished);
  }

  HANDLE Done() const noexcept { return FDone.get(); }
  HANDLE Worker() const noexcept { return FWorker.get(); }
  std::uint32_t ExitCode() const noexcept { return FExitCode.load(); }

private:
  THandle FDone;
  THandle FWorker;
  const DWORD FMainThread;
  std::atomic<std::uint32_t> FExitCode{255};
};

}  // namespace

int main(int argc, char** argv) {
  // Before anything can load a DLL by its name.
  UseSystemLibrariesOnly();
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: launch \"<program> <arguments>\" [<directory>]\n");
    return 2;
  }
  TLaunchWatch watch;
  if (!watch.Done()) return 3;
  try {
    // The application window receives the exceptions of the worker thread
    // and shows them in the error box.
    Application->Initialize();

    TProcess process(nullptr);
    process.SetCommand(argv[1]);
    if (argc == 3) process.SetDirectory(argv[2]);
    process.SetWait(true);
    process.SetOnFinished(watch.Event());
    // Returns at once; when no worker could be started, OnFinished has been
    // called with 255 on this thread already.
    (void)process.Execute();

    // A program with a window keeps its message loop going meanwhile.
    const HANDLE done = watch.Done();
    while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
      Application->ProcessMessages();
    if (watch.Worker()) (void)WaitForSingleObject(watch.Worker(), INFINITE);
  } catch (...) {
    Application->HandleException();
    return 3;
  }
  std::printf("exit code %lu\n", static_cast<unsigned long>(watch.ExitCode()));
  return static_cast<int>(watch.ExitCode());
}

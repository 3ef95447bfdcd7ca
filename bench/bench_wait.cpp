// How much processor the wait for the uninstaller costs and how late it
// notices the end, against two peers measured in the same run: a busy poll
// (the same loop without the 2 ms pause) and a blocking wait on the process
// handle that still dispatches messages (MsgWaitForMultipleObjects).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "Forms.h"
#include "components/process.h"

namespace {

// The program plays two roles: started with --sleep it is the child that merely sleeps, otherwise
// it measures three ways of waiting for that child. Each way runs kRounds rounds in turn on the
// main thread, adding up that thread's processor time and the gap between the child's end and the
// moment the wait loop notices it. The end reaches the loop through gEnded and gDone, and the
// means are printed as a table.
const DWORD kChildMs = 1000;
const int kRounds = 3;

std::atomic<bool> gDone{false};
LARGE_INTEGER gEnded{};

struct TSink : TObject {
  void Finished(TObject*, std::uint32_t) {
    // The time is written before the flag, so a loop that sees gDone true also sees this round's
    // gEnded, whichever thread runs the handler.
    QueryPerformanceCounter(&gEnded);
    gDone.store(true);
  }
};

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

double ThreadCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto value = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // FILETIME counts units of 100 ns, so 10,000,000 of them make 1 second. Only the calling thread
  // is counted; work done on other threads stays out of the figure.
  return static_cast<double>(value(kernel) + value(user)) / 1e7;
}

std::string ChildCommand() {
  // The child is this program itself in its sleeping role.
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  // The quotes keep a path with spaces as one argument, so the child sees argc == 3 as main
  // expects.
  return std::string("\"") + path + "\" --sleep " + std::to_string(kChildMs);
}

enum class TWay { Program, BusyPoll, Blocking };

struct TFigures {
  double cpu = 0, late = 0;
};

TFigures Measure(TWay way) {
  TFigures total;
  for (int round = 0; round < kRounds; ++round) {
    // Read before the child is created, so the cost of launching and cleaning up counts along with
    // the wait.
    const double cpu0 = ThreadCpuSeconds();
    LARGE_INTEGER done{};
    if (way == TWay::Blocking) {
      STARTUPINFOA si{};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi{};
      std::string cmd = ChildCommand();
      CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
      for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, INFINITE, QS_ALLINPUT);
        // WAIT_OBJECT_0 is the process handle; WAIT_OBJECT_0 + 1 means messages are queued, which
        // are dispatched before waiting again.
        if (r == WAIT_OBJECT_0) break;
        Application->ProcessMessages();
      }
      QueryPerformanceCounter(&done);
      // The end as the launcher's worker would see it: the process object.
      gEnded = done;
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    } else {
      // Declared before the process object, so it is destroyed after it and the handler's target
      // outlives the process object.
      TSink sink;
      TProcess process(nullptr);
      process.SetCommand(ChildCommand());
      process.SetWait(true);
      static const TMethod<TSink, TObject*, std::uint32_t> finished(&TSink::Finished);
      process.SetOnFinished(TProcessEvent(&sink, finished));
      // Cleared before Execute: still true from the round before, it would end the loop at once.
      gDone.store(false);
      (void)process.Execute();
      while (!gDone.load()) {
        if (way == TWay::Program) Sleep(2);
        Application->ProcessMessages();
      }
      QueryPerformanceCounter(&done);
    }
    total.cpu += ThreadCpuSeconds() - cpu0;
    total.late += Seconds(gEnded, done);
  }
  total.cpu /= kRounds;
  total.late /= kRounds;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before Application is initialized, so the child only sleeps and never measures or
  // starts children of its own.
  if (argc == 3 && std::string(argv[1]) == "--sleep") {
    Sleep(static_cast<DWORD>(std::stoul(argv[2])));
    return 0;
  }
  Application->Initialize();
  const TFigures program = Measure(TWay::Program);
  const TFigures busy = Measure(TWay::BusyPoll);
  const TFigures blocking = Measure(TWay::Blocking);
  std::printf("waiting %lu ms for a child, mean of %d rounds\n", kChildMs, kRounds);
  std::printf("%-34s %14s %16s\n", "wait", "cpu ms/s waited", "noticed late ms");
  auto row = [](const char* name, const TFigures& f) {
    // Scaled to one second of waiting: 0.02 s of processor time over a 1000 ms child prints as
    // 20.0.
    std::printf("%-34s %14.1f %16.2f\n", name, f.cpu * 1000.0 / (kChildMs / 1000.0), f.late * 1000.0);
  };
  row("poll, 2 ms pause (the program)", program);
  row("busy poll, no pause (peer)", busy);
  row("blocking message wait (peer)", blocking);
  // A busy figure of 0 prints 0.000 instead of dividing by zero.
  std::printf("cpu: program / busy poll = %.3f\n", busy.cpu > 0 ? program.cpu / busy.cpu : 0.0);
  return 0;
}

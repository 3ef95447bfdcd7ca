// The fault build's entry: arms the fault that KR_FAULT names, then runs
// the program's own WinMain, which this build compiles as ProgramWinMain.
#include <windows.h>

#include "FaultInjection.h"
#include "FaultChoice.h"

extern "C" int WINAPI ProgramWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  // A fault that cannot be made must not pass for a run in which it was.
  if (!fault::ArmFault()) {
    static const char refused[] = "refused\r\n";
    fault::RecordLine(refused, sizeof refused - 1);
    return fault::kBadFaultExit;
  }
  return ProgramWinMain(instance, previous, commandLine, show);
}

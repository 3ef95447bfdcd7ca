#include <exception>

#include "Forms.h"
#include "Registration.h"
#include "SingleInstance.h"
#include "SystemLibraries.h"
#include "uRemoveMain95.h"

namespace {
// The C++ runtime keeps each thread's exception state in thread-local
// storage, allocated from the heap at its first use, and aborts the
// program (exit code 3, no box) when that allocation fails. Made first, the
// abort comes before anything is asked or changed, and a throw when memory
// has run out later still reaches WinMain's catch.
void AllocateExceptionState() {
  // A use of that state that does nothing else. The call is declared pure, so
  // only a result that is kept makes it.
  const volatile int pending = std::uncaught_exceptions();
  (void)pending;
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) try {
  // Before anything can load a DLL by its name.
  UseSystemLibrariesOnly();
  AllocateExceptionState();
  TSingleInstance instance;
  if (!instance.Claimed() && !instance.WaitForClaim()) return 0;
  RegisterComponentClasses();
  Application->Initialize();
  Application->CreateForm(frmRemoveMain95);
  Application->Run();
  return 0;
} catch (...) {
  // Nothing may reach the terminate handler, which would end the program
  // without a word and with another exit code. The box's caption is the
  // title, which a failure before Initialize has not set; memory may be too
  // short for either, and then there is no box.
  try {
    Application->Initialize();
  } catch (...) {
  }
  try {
    Application->HandleException();
  } catch (...) {
  }
  return 0;
}

#include <exception>

#include "Forms.h"
#include "Registration.h"
#include "SingleInstance.h"
#include "SystemLibraries.h"
#include "uRemoveMain95.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) try {
  // Before anything can load a DLL by its name.
  UseSystemLibrariesOnly();
  // The thread's exception state is made at its first use, from the heap,
  // and the runtime aborts when it cannot be: made now, a throw when memory
  // has run out still reaches the catch below. The call is declared pure,
  // so only a result that is kept makes it.
  const volatile int pending = std::uncaught_exceptions();
  (void)pending;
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

#include "Forms.h"
#include "Registration.h"
#include "SingleInstance.h"
#include "uRemoveMain95.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (!ClaimSingleInstance()) return 0;
  RegisterComponentClasses();
  Application->Initialize();
  Application->CreateForm(frmRemoveMain95);
  Application->Run();
  return 0;
}

#include "Forms.h"
#include "Registration.h"
#include "uRemoveMain95.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RegisterComponentClasses();
  Application->Initialize();
  Application->CreateForm(frmRemoveMain95);
  Application->Run();
  return 0;
}

#include "CustomForm.h"

#include <windows.h>

#include <string>

#include "FormReader.h"
#include "SysUtils.h"

namespace {
HINSTANCE Instance() { return GetModuleHandleA(nullptr); }
}  // namespace

void TCustomForm::LoadFromResource() {
  const std::string name = UpperCase(ClassName());
  // A form class the program has no resource for.
  HRSRC res = FindResourceA(Instance(), name.c_str(), MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (!res) throw EReadError("Resource " + name + " not found");
  // The program's own image, mapped: a resource found is there to read.
  const void* bytes = LockResource(LoadResource(Instance(), res));
  ReadForm(*this, std::string(static_cast<const char*>(bytes), SizeofResource(Instance(), res)));
  (void)Handle();
}

void TCustomForm::Show() {
  (void)ShowWindow(Handle(), SW_SHOWNORMAL);
}

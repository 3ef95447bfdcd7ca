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
  HRSRC res = FindResourceA(Instance(), name.c_str(), MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL data = res ? LoadResource(Instance(), res) : nullptr;
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) throw EReadError("Resource " + name + " not found");
  ReadForm(*this, std::string(static_cast<const char*>(bytes), SizeofResource(Instance(), res)));
  (void)Handle();
}

void TCustomForm::Show() {
  (void)ShowWindow(Handle(), SW_SHOWNORMAL);
}

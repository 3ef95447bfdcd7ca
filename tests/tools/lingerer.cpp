// lingerer: a program that is not the uninstaller, started by it and left
// running, as a browser or help page opened at an uninstaller's end would
// be. It stays for the milliseconds its one argument gives (30 000 without
// one) and ends with 0, showing nothing.
#include <windows.h>

#include <string>

#include "testkit.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
  DWORD ms = 30000;
  const std::string text(arguments);
  if (!text.empty() && !testkit::ParseNumber(text, ms)) return 2;
  Sleep(ms);
  return 0;
}

/*
 * Reads the process's ANSI command line afresh on each call and leaves the splitting to
 * ParamStrOf.
 */
#include "CommandLine.h"

#include <windows.h>

#include "SysUtils.h"

std::string ParamStr(int index) {
  return ParamStrOf(GetCommandLineA(), index);
}

// The program's own command line, by the argument rule of ParamStrOf.
#pragma once

#include <string>

// Argument `index` of GetCommandLineA() (0 is the program itself); empty
// past the last one.
std::string ParamStr(int index);

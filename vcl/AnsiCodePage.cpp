#include <windows.h>

#include "SysUtils.h"

bool IsAnsiLeadByte(unsigned char b) { return IsDBCSLeadByte(b) != FALSE; }

// The system's ANSI code page, for the byte rules of SysUtils.h. Over Win32,
// so not in the native build.
#pragma once

// True for a byte that starts a double-byte character.
bool IsAnsiLeadByte(unsigned char b);

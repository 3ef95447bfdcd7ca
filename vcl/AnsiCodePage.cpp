/*
 * Passes the lead-byte test to Windows; a single-byte code page has none.
 */
#include "AnsiCodePage.h"

#include <windows.h>

bool IsAnsiLeadByte(unsigned char b) { return IsDBCSLeadByte(b) != FALSE; }

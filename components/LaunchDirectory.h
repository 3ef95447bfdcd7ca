// The launcher's working-directory rule, with no Win32 dependency so that it
// also builds natively and can be fuzzed.
#pragma once

#include <string>

// The directory as a launch passes and stores it: trimmed, then one
// trailing backslash and then one trailing slash dropped. What is left of a
// drive root ("C:\", "C:/", "C:/\") keeps its backslash: "C:" alone would be
// the current directory on drive C. isLeadByte, when given, marks the first
// byte of a double-byte character, whose second byte is never taken for a
// backslash or a slash (0x5C ends characters such as 0x95 0x5C in code page
// 932).
std::string NormalizeDirectory(const std::string& dir, bool (*isLeadByte)(unsigned char) = nullptr);

// String rules with no Win32 dependency, so they also build natively.
#pragma once

#include <cstdint>
#include <string>

// The decimal text of value, with a '-' before a negative one.
std::string IntToStr(std::int64_t value);

// ASCII-only case folding, as identifiers in form descriptions use.
bool SameText(const std::string& a, const std::string& b);
std::string UpperCase(std::string s);

// Removes leading and trailing bytes of 0x20 and below; bytes of 0x80 and
// above are ordinary characters.
std::string Trim(const std::string& s);

// Argument `index` of a command line (0 is the program itself). Blanks,
// control characters and empty "" pairs separate arguments; a double quote
// opens a stretch that runs to the next one; there is no escape character.
// Counting stops at the first empty argument. Arguments are never cut.
// ParamStr (CommandLine.h) applies it to the program's own.
std::string ParamStrOf(const char* commandLine, int index);

// The path up to and including its last '\' or ':'; empty when it has
// neither. isLeadByte, when given, marks the first byte of a double-byte
// character, whose second byte is never a separator: IsAnsiLeadByte
// (AnsiCodePage.h) for the system's code page.
std::string ExtractFilePath(const std::string& path, bool (*isLeadByte)(unsigned char) = nullptr);

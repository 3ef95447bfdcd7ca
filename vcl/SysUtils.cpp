/*
 * Basic string work done byte by byte: ASCII case folding, trimming, splitting a command line,
 * cutting a path and formatting integers. Nothing here depends on the locale.
 */
#include "SysUtils.h"

namespace {
// Where char is signed, bytes from 0x80 up would be negative and compare as below 0x20.
unsigned char Byte(char c) { return static_cast<unsigned char>(c); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string UpperCase(std::string s) {
  for (char& c : s) c = Upper(c);
  return s;
}

std::string Trim(const std::string& s) {
  size_t first = 0, last = s.size();
  while (first < last && Byte(s[first]) <= 0x20) ++first;
  while (last > first && Byte(s[last - 1]) <= 0x20) --last;
  return s.substr(first, last - first);
}

std::string ParamStrOf(const char* p, int index) {
  for (int i = 0;; ++i) {
    for (;;) {
      if (Byte(*p) >= 1 && Byte(*p) <= 32) {
        ++p;
      } else if (p[0] == '"' && p[1] == '"') {
        p += 2;
      } else {
        break;
      }
    }
    std::string arg;
    // Quotes may open in the middle of an argument and are dropped: a"b c"d yields ab cd.
    while (Byte(*p) > 32) {
      if (*p == '"') {
        ++p;
        while (*p && *p != '"') arg += *p++;
        if (*p) ++p;
      } else {
        arg += *p++;
      }
    }
    if (i == index || arg.empty()) return i == index ? arg : std::string();
  }
}

std::string ExtractFilePath(const std::string& path, bool (*isLeadByte)(unsigned char)) {
  size_t end = 0;  // one past the last separator
  for (size_t i = 0; i < path.size(); ++i) {
    // The second byte of a double-byte character can equal a backslash, so both bytes are skipped
    // together.
    if (isLeadByte && isLeadByte(Byte(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (path[i] == '\\' || path[i] == ':') end = i + 1;
  }
  return path.substr(0, end);
}

std::string IntToStr(std::int64_t value) {
  // In unsigned arithmetic, so that the most negative value has a magnitude.
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) magnitude = 0 - magnitude;
  // Enough for any magnitude: the largest, 2^63, has 19 digits.
  char digits[20];
  char* end = digits + sizeof digits;
  char* first = end;
  // Digits are written backwards from the end; the body runs at least once, so 0 gives "0".
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::string text;
  if (value < 0) text += '-';
  text.append(first, end);
  return text;
}

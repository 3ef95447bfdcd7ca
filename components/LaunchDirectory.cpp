#include "components/LaunchDirectory.h"

#include "SysUtils.h"

namespace {
// Whether s ends in the single-byte character c, not in the second byte of
// a double-byte one.
bool EndsWith(const std::string& s, char c, bool (*isLeadByte)(unsigned char)) {
  if (s.empty() || s.back() != c) return false;
  if (!isLeadByte) return true;
  size_t i = 0;  // start of the character holding the last byte
  while (i + 1 < s.size()) i += isLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
  return i == s.size() - 1;
}

bool IsDrive(const std::string& s) {
  if (s.size() != 2 || s[1] != ':') return false;
  return (s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z');
}
}  // namespace

std::string NormalizeDirectory(const std::string& dir, bool (*isLeadByte)(unsigned char)) {
  std::string result = Trim(dir);
  const size_t trimmed = result.size();
  if (EndsWith(result, '\\', isLeadByte)) result.pop_back();
  if (EndsWith(result, '/', isLeadByte)) result.pop_back();
  if (result.size() < trimmed && IsDrive(result)) result += '\\';
  return result;
}

// Properties of the argument, directory and trimming rules, of the integer
// text, and of the launcher's directory rule under several lead-byte tables,
// on any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SysUtils.h"
#include "components/LaunchDirectory.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Lead bytes of double-byte code pages: 932 (Japanese), 936/949/950
// (Chinese, Korean: 0x81-0xFE), and every high byte.
bool Cp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool Cp936Lead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool HighLead(unsigned char b) { return b >= 0x80; }
using TLeadByte = bool (*)(unsigned char);
const TLeadByte kLeadTables[] = {nullptr, &Cp932Lead, &Cp936Lead, &HighLead};

// Whether the first n bytes of s end on a character boundary.
bool IsBoundary(const std::string& s, size_t n, TLeadByte isLead) {
  size_t i = 0;
  while (i < n) i += (isLead && isLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
  return i == n;
}

void CheckLaunchDirectory(const std::string& input, TLeadByte isLead) {
  const std::string trimmed = Trim(input);
  const std::string dir = NormalizeDirectory(input, isLead);
  if (trimmed.compare(0, dir.size(), dir) != 0) {
    // Only a drive root gets its backslash back ("C:/" and "C:/\" end as
    // "C:\"), from what a backslash and a slash more would make of it.
    Check(dir.size() == 3 && dir[1] == ':' && dir[2] == '\\');
    Check(trimmed.compare(0, 2, dir, 0, 2) == 0 && trimmed.size() <= 4);
    return;
  }
  // Otherwise a prefix of the trimmed directory, at most one backslash and
  // one slash shorter, cut between characters.
  Check(trimmed.size() - dir.size() <= 2);
  Check(IsBoundary(trimmed, dir.size(), isLead));
  const std::string removed = trimmed.substr(dir.size());
  Check(removed.empty() || removed == "\\" || removed == "/" || removed == "/\\");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string line = input.substr(0, input.find('\0'));  // as GetCommandLineA ends

  bool ended = false;
  for (int i = 0; i < 4; ++i) {
    const std::string arg = ParamStrOf(line.c_str(), i);
    Check(arg.find('"') == std::string::npos);  // quotes are never part of an argument
    Check(arg.size() <= line.size());
    if (ended) Check(arg.empty());  // nothing after the first empty argument
    if (arg.empty()) ended = true;
  }

  const std::string dir = ExtractFilePath(input);
  Check(input.compare(0, dir.size(), dir) == 0);
  Check(dir.empty() || dir.back() == '\\' || dir.back() == ':');
  Check(input.find_first_of("\\:", dir.size()) == std::string::npos);

  const std::string trimmed = Trim(input);
  Check(input.find(trimmed) != std::string::npos);
  Check(trimmed.empty() || (!IsBlank(trimmed.front()) && !IsBlank(trimmed.back())));

  for (TLeadByte isLead : kLeadTables) CheckLaunchDirectory(input, isLead);

  std::int64_t number = 0;
  std::memcpy(&number, data, size < sizeof number ? size : sizeof number);
  Check(IntToStr(number) == std::to_string(number));
  return 0;
}

// Properties of the argument, directory and trimming rules on any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SysUtils.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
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
  return 0;
}

// What the fault build of the program reads from its environment and what
// it writes back; shared by the fault build and the tests that drive it.
//
//   KR_FAULT         "<function>#<n>": the n-th call (from 1) of that import
//                    fails the way the function documents failure;
//                    "new#<n>": the n-th operator new from the start of
//                    WinMain throws std::bad_alloc;
//                    "GetPrivateProfileStringA#<n>:raise": that call raises
//                    Exception("Not enough memory to read <file>.") instead;
//                    "trace": nothing fails, every call of every function
//                    the build can fail that the program imports is
//                    recorded, and every operator new (as "new#<n>").
//                    Unset or empty: the program runs as shipped.
//   KR_FAULT_RECORD  file the lines below are appended to (none without it)
//
// Record lines: "armed <KR_FAULT>" (or "armed nothing") at the start of
// WinMain, then "call <function>#<n>" for each call when tracing, and
// "injected <function>#<n>" when the fault is made; "refused" alone when
// KR_FAULT names nothing the build can fail, and the program exits with
// kBadFaultExit before it starts.
#pragma once

#include <cstdlib>
#include <string>

namespace fault {

inline const char kFaultVariable[] = "KR_FAULT";
inline const char kRecordVariable[] = "KR_FAULT_RECORD";
// The name that stands for operator new in a fault.
inline const char kOperatorNew[] = "new";
inline const char kRaise[] = ":raise";
inline const char kTrace[] = "trace";

// Exit code of the fault build when KR_FAULT names nothing it can fail.
constexpr int kBadFaultExit = 86;

struct TFaultChoice {
  std::string Function;  // empty: no fault
  unsigned long Index = 0;
  bool Raise = false;
  bool Trace = false;
};

// False for text that is not one of the forms above.
inline bool ParseFaultChoice(const std::string& text, TFaultChoice& choice) {
  choice = TFaultChoice{};
  if (text.empty()) return true;
  if (text == kTrace) {
    choice.Trace = true;
    return true;
  }
  std::string rest = text;
  const std::string raise = kRaise;
  if (rest.size() > raise.size() && rest.compare(rest.size() - raise.size(), raise.size(), raise) == 0) {
    choice.Raise = true;
    rest.erase(rest.size() - raise.size());
  }
  const size_t hash = rest.find('#');
  if (hash == 0 || hash == std::string::npos || hash + 1 == rest.size()) return false;
  for (size_t i = hash + 1; i < rest.size(); ++i)
    if (rest[i] < '0' || rest[i] > '9') return false;
  if (rest.size() - hash - 1 > 9) return false;
  choice.Function = rest.substr(0, hash);
  choice.Index = std::strtoul(rest.c_str() + hash + 1, nullptr, 10);
  return choice.Index > 0;
}

inline std::string CallName(const std::string& function, unsigned long index) {
  return function + "#" + std::to_string(index);
}

}  // namespace fault

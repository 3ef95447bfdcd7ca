// Reads back the record file that fakeuninst appends to, one FakeRun per
// run. A run that crashed or is still going has `ended` false.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testkit.h"

struct FakeRun {
  std::string cmdline, cwd;
  int show = -1;
  unsigned flags = 0;
  unsigned long pid = 0;
  int dialog = -1;  // -1 without a window, 0 timed out, else the button ID
  std::vector<unsigned long> started;  // the copy or the program it started
  std::map<std::string, bool> existsStart, existsEnd;
  bool ended = false;
};

namespace record_detail {

// "exists_start C:\a=b\c.txt=1": the path runs up to the last '='.
inline bool ReadExists(const std::string& line, const std::string& label,
                       std::map<std::string, bool>& table) {
  if (line.compare(0, label.size(), label) != 0) return false;
  const size_t eq = line.rfind('=');
  if (eq == std::string::npos || eq < label.size()) return false;
  table[line.substr(label.size(), eq - label.size())] = line.substr(eq + 1) == "1";
  return true;
}

}  // namespace record_detail

inline std::vector<FakeRun> ReadFakeRecord(const std::string& path) {
  std::vector<FakeRun> runs;
  for (const std::string& line : testkit::ReadLines(path)) {
    if (line == "begin") {
      runs.emplace_back();
      continue;
    }
    if (runs.empty()) continue;
    FakeRun& run = runs.back();
    if (line == "end") {
      run.ended = true;
      continue;
    }
    if (record_detail::ReadExists(line, "exists_start ", run.existsStart) ||
        record_detail::ReadExists(line, "exists_end ", run.existsEnd))
      continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "cmdline")
      run.cmdline = value;
    else if (key == "cwd")
      run.cwd = value;
    else if (key == "show")
      run.show = std::stoi(value);
    else if (key == "flags")
      run.flags = static_cast<unsigned>(std::stoul(value));
    else if (key == "pid")
      run.pid = std::stoul(value);
    else if (key == "dialog")
      run.dialog = std::stoi(value);
    else if (key == "started")
      run.started.push_back(std::stoul(value));
  }
  return runs;
}

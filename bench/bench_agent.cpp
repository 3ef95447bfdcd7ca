// The benchmark driver's hands inside the prefix. Started once per run of
// the benchmark and idle in between, so no process starts or ends while a
// figure is taken. Reads one command per line, answers one line:
//
//   seed small|tree  the product's four files, its profile and its key under
//                    both roots; "tree" makes the key under HKCU 11 111 keys
//                    (five levels of ten)
//   check            "ok" if the files and both keys are gone and the
//                    maker's key is not
//   find             waits for the visible "Warning" dialog, pings it
//   yes              clicks its "&Yes"; answers the moment before the click
//   clock            the performance counter now, in ns
//   quit
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "probe.h"
#include "testkit.h"

namespace {

const char kMakerKey[] = "Software\\Dovrane Ltd";
const char kProductKey[] = "Software\\Dovrane Ltd\\Kestal40";
const char kFiles[][20] = {"\\Kestal.ini", "\\KestalProfiles.dat", "\\KESTALSETUP.INI"};
const char kApplet[] = "\\KestalApplet.cpl";

HWND gDialog = nullptr;

long long NowNs() {
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  QueryPerformanceFrequency(&f);
  return static_cast<long long>(static_cast<double>(c.QuadPart) * 1e9 / static_cast<double>(f.QuadPart));
}

// `fanout` subkeys per level, `depth` levels below `path`.
bool MakeTree(HKEY root, const std::string& path, int depth, int fanout) {
  {
    TRegKey key;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS)
      return false;
    const char value[] = "C:\\Program Files\\Kestal";
    (void)RegSetValueExA(key.get(), "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
  }
  for (int i = 0; depth > 0 && i < fanout; ++i)
    if (!MakeTree(root, path + "\\Key" + std::to_string(i), depth - 1, fanout)) return false;
  return true;
}

std::string Seed(const std::string& kind) {
  const std::string windows = testkit::WindowsDir(), system = testkit::ReadDir(&GetSystemDirectoryA);
  for (const char* name : kFiles)
    if (!testkit::WriteTextFile(windows + name, "[GeneralRegistry]\r\nConfigLocation=C:\\Program Files\\Kestal\\Kestal.cfg\r\n"))
      return std::string("cannot write ") + name;
  if (!testkit::WriteTextFile(system + kApplet, "MZ")) return "cannot write the applet";
  if (!MakeTree(HKEY_LOCAL_MACHINE, kProductKey, 1, 2)) return "cannot make the HKLM key";
  // 1 + 10 + 100 + 1000 + 10000 keys.
  const bool tree = kind == "tree";
  if (!MakeTree(HKEY_CURRENT_USER, kProductKey, tree ? 4 : 1, tree ? 10 : 2)) return "cannot make the HKCU key";
  return "ok";
}

std::string Check() {
  const std::string windows = testkit::WindowsDir(), system = testkit::ReadDir(&GetSystemDirectoryA);
  for (const char* name : kFiles)
    if (testkit::FileExists(windows + name)) return std::string("left ") + name;
  if (testkit::FileExists(system + kApplet)) return "left the applet";
  if (testkit::KeyExists(HKEY_LOCAL_MACHINE, kProductKey)) return "left the HKLM key";
  if (testkit::KeyExists(HKEY_CURRENT_USER, kProductKey)) return "left the HKCU key";
  if (!testkit::KeyExists(HKEY_CURRENT_USER, kMakerKey)) return "deleted the maker's key";
  return "ok";
}

std::string Run(const std::string& line) {
  if (line.compare(0, 5, "seed ") == 0) return Seed(line.substr(5));
  if (line == "check") return Check();
  if (line == "find") {
    gDialog = probe::WaitTop("Warning", "", 30000, 0, true);
    if (gDialog == nullptr) return "no dialog";
    return probe::Ping(gDialog, 10000) >= 0 ? "ready" : "dialog does not answer";
  }
  if (line == "yes") {
    const long long t = NowNs();
    if (gDialog == nullptr || !probe::ClickButton(gDialog, "&Yes")) return "no &Yes button";
    gDialog = nullptr;
    return "yes " + std::to_string(t);
  }
  if (line == "clock") return "clock " + std::to_string(NowNs());
  return "unknown command";
}

}  // namespace

int main() {
  char buf[256];
  while (std::fgets(buf, sizeof buf, stdin) != nullptr) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line == "quit") break;
    std::printf("%s\n", Run(line).c_str());
    (void)std::fflush(stdout);
  }
  return 0;
}

// Stands in for the product's uninstaller in the benchmarks: exits at once,
// unless KR_BENCH_FIFO names a FIFO on the Linux side. Then it writes "s"
// there, stays KR_BENCH_HOLD_MS (1000) and writes "e" before it exits, so
// the driver can read the waiting program's processor time over exactly
// that span.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string Env(const char* name) {
  char value[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n == 0 || n >= sizeof value ? std::string() : std::string(value, n);
}

void Send(HANDLE fifo, char what) {
  const char line[2] = {what, '\n'};
  DWORD written = 0;
  (void)WriteFile(fifo, line, sizeof line, &written, nullptr);
}

}  // namespace

int main() {
  std::string fifo = Env("KR_BENCH_FIFO");
  if (fifo.empty()) return 0;
  for (char& c : fifo)
    if (c == '/') c = '\\';
  const std::string hold = Env("KR_BENCH_HOLD_MS");
  const DWORD ms = hold.empty() ? 1000 : static_cast<DWORD>(std::strtoul(hold.c_str(), nullptr, 10));
  HANDLE h = CreateFileA(("Z:" + fifo).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  Send(h, 's');
  Sleep(ms);
  Send(h, 'e');
  (void)CloseHandle(h);
  return 0;
}

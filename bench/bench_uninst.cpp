// Stands in for the product's uninstaller in the benchmarks: exits at once,
// unless KR_BENCH_FIFO names a FIFO on the Linux side. Then it writes "s"
// there as it starts and "e" before it exits, each with the moment it was
// written, so the driver reads the time of each from the mark and not from
// when it got round to reading it. When KR_BENCH_RELEASE names a second
// FIFO, it stays between the two until the driver writes a byte there: the
// driver reads the waiting programs' processor time while all of them wait,
// however late the last of them started its uninstaller.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string Env(const char* name) {
  char value[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n == 0 || n >= sizeof value ? std::string() : std::string(value, n);
}

// The same clock as the agent's answers: the performance counter in ns.
long long NowNs() {
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  QueryPerformanceFrequency(&f);
  return static_cast<long long>(static_cast<double>(c.QuadPart) * 1e9 / static_cast<double>(f.QuadPart));
}

HANDLE OpenFifo(std::string path, DWORD access) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return CreateFileA(("Z:" + path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

// "s 00000000001234567890\n": one write of a fixed size, which the driver
// reads whole.
void Send(HANDLE fifo, char what) {
  char line[23];
  line[0] = what;
  line[1] = ' ';
  unsigned long long ns = static_cast<unsigned long long>(NowNs());
  for (int i = 21; i >= 2; --i, ns /= 10) line[i] = static_cast<char>('0' + ns % 10);
  line[22] = '\n';
  DWORD written = 0;
  (void)WriteFile(fifo, line, sizeof line, &written, nullptr);
}

}  // namespace

int main() {
  const std::string fifo = Env("KR_BENCH_FIFO"), release = Env("KR_BENCH_RELEASE");
  if (fifo.empty()) return 0;
  HANDLE h = OpenFifo(fifo, GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE) return 1;
  // Opened before the start is marked, so that the wait holds nothing else.
  HANDLE r = release.empty() ? INVALID_HANDLE_VALUE : OpenFifo(release, GENERIC_READ);
  if (!release.empty() && r == INVALID_HANDLE_VALUE) return 1;
  Send(h, 's');
  if (r != INVALID_HANDLE_VALUE) {
    // A failed read ends the wait early; the driver tells that from the
    // marks.
    char c;
    DWORD got = 0;
    (void)ReadFile(r, &c, 1, &got, nullptr);
    (void)CloseHandle(r);
  }
  Send(h, 'e');
  (void)CloseHandle(h);
  return 0;
}

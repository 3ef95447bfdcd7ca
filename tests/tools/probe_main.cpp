// probe: drives windows of the program under test from a shell script.
//
//   probe wait     --title T [--class C] [--timeout MS]     prints the hwnd
//   probe gone     --title T [--class C] [--timeout MS]
//   probe describe --title T [--class C]        the window and its children
//   probe click    --title T [--class C] --button TEXT
//   probe key      --title T [--class C] enter|esc
//   probe close    --title T [--class C] [--sys]
//   probe ping     --title T [--class C] [--timeout MS]     prints ms
//   probe shot     --title T [--class C] FILE.bmp
//   probe dpi      (exit code: LOGPIXELSY of the screen)
//
// --hwnd 0x... may stand for --title/--class, --pid N narrows the search to
// one process. Every command first waits for its window (default 10000 ms)
// to be visible, or with --hidden merely to exist: a dialog becomes visible
// only once its controls are there. `gone` waits until no window matches,
// hidden or not.
// Exit status: 0 success, 1 failure or timeout, 2 bad usage.
#include "probe.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Handles.h"
#include "testkit.h"

namespace {

struct Options {
  std::string command, title, className, button;
  bool haveTitle = false, haveClass = false, haveHwnd = false, sys = false, hidden = false;
  HWND hwnd = nullptr;
  DWORD timeoutMs = 10000, pid = 0;
  std::vector<std::string> positional;
};

int Usage(const char* why) {
  std::fprintf(stderr, "probe: %s\n", why);
  std::fprintf(stderr,
               "usage: probe wait|gone|describe|click|key|close|ping|shot --title T [--class C]\n"
               "             [--hwnd 0xH] [--pid N] [--hidden] [--timeout MS] [--button TEXT]\n"
               "             [--sys] [enter|esc] [FILE.bmp]\n");
  return 2;
}

// Returns an empty string on success, else what was wrong.
std::string Parse(int argc, char** argv, Options& options) {
  if (argc < 2) return "no command";
  options.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    DWORD number = 0;
    if (arg == "--sys") {
      options.sys = true;
    } else if (arg == "--hidden") {
      options.hidden = true;
    } else if (arg == "--title" || arg == "--class" || arg == "--button" || arg == "--timeout" ||
               arg == "--hwnd" || arg == "--pid") {
      if (!hasValue) return arg + " needs a value";
      const char* value = argv[++i];
      if (arg == "--title") {
        options.title = value;
        options.haveTitle = true;
      } else if (arg == "--class") {
        options.className = value;
        options.haveClass = true;
      } else if (arg == "--button") {
        options.button = value;
      } else if (!testkit::ParseNumber(value, number)) {
        return "bad number for " + arg + ": " + value;
      } else if (arg == "--timeout") {
        options.timeoutMs = number;
      } else if (arg == "--pid") {
        options.pid = number;
      } else {
        options.hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(number));
        options.haveHwnd = true;
      }
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      return "unknown option " + arg;
    } else {
      options.positional.push_back(arg);
    }
  }
  if (!options.haveTitle && !options.haveClass && !options.haveHwnd)
    return "--title, --class or --hwnd is required";
  return std::string();
}

HWND FindWindowOf(const Options& options) {
  // A handle that is not a window now will never become one.
  if (options.haveHwnd) return IsWindow(options.hwnd) ? options.hwnd : nullptr;
  return probe::WaitTop(options.title, options.className, options.timeoutMs, options.pid,
                        !options.hidden);
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

void PrintWindow(const probe::WindowInfo& info) {
  std::printf("hwnd=%s class=%s text=%s rect=%ld,%ld,%ld,%ld style=0x%08lx exstyle=0x%08lx id=%d"
              " visible=%d enabled=%d parent=%s pid=%lu\n",
              probe::HandleText(info.hwnd).c_str(), Quoted(info.className).c_str(),
              Quoted(info.text).c_str(), info.rect.left, info.rect.top, info.rect.right,
              info.rect.bottom, static_cast<unsigned long>(info.style),
              static_cast<unsigned long>(info.exStyle), info.id, info.visible ? 1 : 0,
              info.enabled ? 1 : 0, probe::HandleText(GetAncestor(info.hwnd, GA_PARENT)).c_str(),
              info.pid);
}

int Fail(const char* what) {
  std::fprintf(stderr, "probe: %s\n", what);
  return 1;
}

int Run(const Options& options) {
  const std::string& command = options.command;
  if (command == "gone") {
    const bool gone = testkit::WaitFor(
        [&] {
          return options.haveHwnd ? !IsWindow(options.hwnd)
                                  : probe::FindTop(options.title, options.className, options.pid) == nullptr;
        },
        options.timeoutMs);
    if (!gone) return Fail("window still there");
    std::printf("gone\n");
    return 0;
  }

  const bool known = command == "wait" || command == "describe" || command == "click" ||
                     command == "key" || command == "close" || command == "ping" || command == "shot";
  if (!known) return Usage(("unknown command " + command).c_str());
  if (command == "click" && options.button.empty()) return Usage("click needs --button");
  UINT vk = 0;
  if (command == "key") {
    const std::string key = options.positional.empty() ? std::string() : options.positional[0];
    if (key == "enter")
      vk = VK_RETURN;
    else if (key == "esc")
      vk = VK_ESCAPE;
    else
      return Usage("key needs enter or esc");
  }
  if (command == "shot" && options.positional.empty()) return Usage("shot needs a file name");

  HWND hwnd = FindWindowOf(options);
  if (hwnd == nullptr) return Fail("window not found");

  if (command == "wait") {
    std::printf("%s\n", probe::HandleText(hwnd).c_str());
  } else if (command == "describe") {
    PrintWindow(probe::Describe(hwnd));
    for (const probe::WindowInfo& child : probe::Children(hwnd)) PrintWindow(child);
  } else if (command == "click") {
    // The controls of a window may appear a moment after the window itself.
    if (!testkit::WaitFor([&] { return probe::ClickButton(hwnd, options.button); }, options.timeoutMs))
      return Fail("no enabled button with that text");
    std::printf("clicked\n");
  } else if (command == "key") {
    if (!probe::PressKey(hwnd, vk)) return Fail("key not delivered");
    std::printf("sent\n");
  } else if (command == "close") {
    if (!(options.sys ? probe::SysClose(hwnd) : probe::PostClose(hwnd))) return Fail("not posted");
    std::printf("posted\n");
  } else if (command == "ping") {
    const long ms = probe::Ping(hwnd, options.timeoutMs);
    if (ms < 0) return Fail("no answer");
    std::printf("%ld\n", ms);
  } else if (command == "shot") {
    if (!probe::Screenshot(hwnd, options.positional[0])) return Fail("screenshot failed");
    std::printf("%s\n", options.positional[0].c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The resolution a new process of this prefix is given, as its exit code.
  if (argc == 2 && std::string(argv[1]) == "dpi") {
    const TWindowDC screen(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
    std::printf("%d\n", dpi);
    return dpi;
  }
  Options options;
  const std::string error = Parse(argc, argv, options);
  if (!error.empty()) return Usage(error.c_str());
  const int status = Run(options);
  (void)std::fflush(stdout);
  return status;
}

// The standard library's own error throws for std::string and std::vector
// (a length beyond max_size, a position past the end, a null string),
// linked into the program only. libstdc++'s versions throw std::logic_error
// and its kin, whose messages are a second, copy-on-write string
// implementation; the program would carry it for errors that cannot happen
// here. These throw the library's Exception with the same message instead:
// every handler of ours catches std::exception or everything, so what the
// error box shows stays the same.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "Classes.h"
#include "SysUtils.h"

namespace {
// The two conversions libstdc++'s messages use, %s and %zu, and %%.
std::string Format(const char* format, std::va_list args) {
  std::string text;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      text += *p;
    } else if (p[1] == 's') {
      text += va_arg(args, const char*);
      ++p;
    } else if (p[1] == 'z' && p[2] == 'u') {
      text += IntToStr(static_cast<std::int64_t>(va_arg(args, std::size_t)));
      p += 2;
    } else if (p[1] == '%') {
      text += '%';
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}
}  // namespace

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }

void __throw_bad_array_new_length() { throw bad_array_new_length(); }

void __throw_logic_error(const char* what) { throw Exception(what); }

void __throw_length_error(const char* what) { throw Exception(what); }

void __throw_out_of_range_fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string what = Format(format, args);
  va_end(args);
  throw Exception(std::move(what));
}

}  // namespace std

// The library's exceptions: a message and nothing else.
#pragma once

#include <exception>
#include <string>
#include <utility>

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

// A form description that cannot be applied: unknown class, property or
// handler, or a value of the wrong kind.
class EReadError : public Exception {
public:
  using Exception::Exception;
};

// A value outside what a property's type names.
class ERangeError : public Exception {
public:
  using Exception::Exception;
};

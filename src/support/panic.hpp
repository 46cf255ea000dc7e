// Internal invariant failures ("panics"). They are reported on standard error
// where they happen and then unwind as a C++ exception to the binding layer's
// guard, which turns them into a Python BaseException; nothing below the
// binding floor knows about Python.
#pragma once

#include <source_location>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace nolvex {

class Panic : public std::exception {
 public:
  explicit Panic(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  // The whole message, which may hold NUL (what() would stop there).
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// Reports the message with its source location, then throws Panic.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace nolvex

#define NOLVEX_ASSERT(cond, message)            \
  do {                                           \
    if (!(cond)) [[unlikely]] ::nolvex::panic(message); \
  } while (false)

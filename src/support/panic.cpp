/*
 * Reports a panic with its source file and line on standard error, then throws it as Panic.
 */
#include "support/panic.hpp"

#include <cstdio>

namespace nolvex {

void panic(std::string_view message, std::source_location where) {
  std::fprintf(stderr, "nolvex: panic at %s:%u: ", where.file_name(),
               static_cast<unsigned>(where.line()));
  // Written by size rather than as a C string, so a message holding NUL bytes is printed in full.
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  throw Panic(std::string(message));
}

}  // namespace nolvex

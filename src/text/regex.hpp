// Regular expressions over PCRE2 with the semantics the compressors rely on:
// UTF and Unicode-aware classes, "^"/"$" only at the ends of the subject, "."
// not matching "\n", LF as the only newline. Patterns compile once (declare
// them as function-local statics); subjects carry their length and may hold
// NUL. Only "no match" is a miss: a matcher error retries in the interpreter
// with raised limits and panics if that fails too, never reporting a false miss.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nolvex::text {

class Regex {
 public:
  // Compiles the pattern; an invalid pattern is a programming error (panic).
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool is_match(std::string_view subject) const;
  // Non-overlapping matches, left to right; an empty match advances one character.
  std::size_t count(std::string_view subject) const;
  // Capture group 1 of the first match; nullopt when there is no match or the
  // group did not take part.
  std::optional<std::string_view> first_capture(std::string_view subject) const;
  // Every non-overlapping match replaced by `literal` (no group references).
  std::string replace_all(std::string_view subject, std::string_view literal) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace nolvex::text

// Regular expressions over PCRE2 with the semantics the compressors rely on:
// UTF and Unicode-aware classes, "^"/"$" only at the ends of the subject, "."
// not matching "\n", LF as the only newline. Patterns compile once (declare
// them as function-local statics); subjects carry their length and may hold
// NUL. Only "no match" is a miss: a matcher error retries in the interpreter
// with raised limits and panics if that fails too, never reporting a false miss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nolvex::text {

// How a pattern is compiled and first tried. The defaults are what production
// uses; tests lower the limits or switch JIT off to reach the fallback paths.
struct RegexOptions {
  bool jit = true;
  // Largest JIT stack a first attempt may grow to: long combined hunk headers
  // need far more than PCRE2's 32 KiB default.
  std::size_t jit_stack_max = std::size_t{8} << 20;
  // Match limit of the first attempt; 0 keeps PCRE2's default.
  std::uint32_t match_limit = 0;
};

class Regex {
 public:
  // Compiles the pattern; an invalid pattern is a programming error (panic).
  // `\w`, `\s` and `\b` take their Unicode meanings (see translate_pattern).
  explicit Regex(std::string_view pattern, RegexOptions options = {});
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

  // Whether matching runs JIT-compiled code (false when JIT was refused).
  bool uses_jit() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The pattern text PCRE2 actually compiles. PCRE2's UCP classes are not the
// Unicode ones: its `\w` is letters, numbers and "_" (no marks, no connector
// punctuation but "_", no join controls, but "²" and "½"), and its `\s` holds
// U+180E. So `\w` becomes Alphabetic | Mark | Nd | Pc | Join_Control, `\s`
// becomes White_Space, and `\b`/`\B` are rebuilt from lookarounds over that
// `\w`; their negations follow. `\W` inside a bracket class cannot be written
// as a union and is rejected (panic).
std::string translate_pattern(std::string_view pattern);

}  // namespace nolvex::text

// What the fuzz targets share: the interpreter only ever hands the core strict
// UTF-8 (no surrogates, no overlong forms), so raw fuzz bytes are first made
// into such a text, and outputs are checked to be one too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace nolvex::fuzz {

// Length of the strict UTF-8 sequence at text[pos], or 0 when none starts there.
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (pos + len > text.size()) return 0;
  if (byte(pos + 1) < lo || byte(pos + 1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
  }
  return len;
}

inline bool is_strict_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = utf8_sequence_length(text, pos);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

// The bytes as a strict UTF-8 text: each byte that starts no valid sequence
// becomes '?', so a mutation keeps its length and most of its shape.
inline std::string strict_utf8(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = utf8_sequence_length(text, pos);
    if (len == 0) {
      text[pos] = '?';
      ++pos;
    } else {
      pos += len;
    }
  }
  return text;
}

inline std::string strict_utf8_text(std::string text) {
  return strict_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A broken property is a finding: say which, then abort so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what);
  std::abort();
}

// What every text-to-text road promises: strict UTF-8 out of strict UTF-8 in,
// and the same result when asked again (`again` recomputes it).
inline void check_text_result(std::string_view in, std::string_view out,
                              const std::function<std::string()>& again) {
  if (is_strict_utf8(in) && !is_strict_utf8(out)) fail("the result is not strict UTF-8");
  if (again() != out) fail("a second call on the same text gave another result");
}

}  // namespace nolvex::fuzz

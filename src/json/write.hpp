// The compact writer: no white space, object keys in byte order (as stored),
// integers as digits, floats in the shortest round-trip digits laid out as
// 1000.0, -0.0, 0.00001, 1e+16, 1e-6, 1.5e-7.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/bytes.hpp"
#include "json/value.hpp"

namespace nolvex::json {

std::string write_compact(const Value& value);
void write_compact(const Value& value, std::string& out);

// A JSON string literal of `text`, quotes included, with the writers' escapes.
void write_string(std::string_view text, std::string& out);
// The length of what write_string appends for `text`.
std::size_t string_literal_length(std::string_view text);

// The longest texts a double and an integer are written as
// ("-1.2345678901234567e-308", "-9223372036854775808").
inline constexpr std::size_t kMaxFloatText = 24;
inline constexpr std::size_t kMaxIntegerText = 20;
// And the shortest a double is written as ("1.0", "1e5": a digit and a
// fraction or an exponent).
inline constexpr std::size_t kMinFloatText = 3;

inline constexpr std::string_view kNullText = "null";
inline constexpr std::string_view kTrueText = "true";
inline constexpr std::string_view kFalseText = "false";

// What a compact write of a value takes, found without writing it: `plain`
// is its length when no string needs an escape, with every number counted
// at its longest; an escape lengthens one byte of a string or key to at most
// six, so `room()` bytes always hold the write.
struct CompactSize {
  std::size_t plain = 0;
  std::size_t string_bytes = 0;
  std::size_t room() const { return plain + 5 * string_bytes; }
};
CompactSize compact_size(const Value& value);
// The exact length of write_compact(value), counted without writing it.
std::size_t compact_length(const Value& value);

// The same texts written at `out` for writers that made room first (at least
// compact_size(value).room() bytes; for a string, six per byte and two);
// return the end of what they wrote.
char* write_compact_unchecked(const Value& value, char* out);
// A number's compact text at `out`, where kNumberRoom bytes are free (and a
// big integer's literal fits): a float is laid out there in place, in whole
// words that may reach past its end, instead of in scratch room and copied.
inline constexpr std::size_t kNumberRoom = 49;
char* write_number_unchecked(const Value& number, char* out);
// The same, for a value of the parse of `source`: a float whose literal is
// its text (Value::float_with_literal) is copied from there.
char* write_number_unchecked(const Value& number, char* out, std::string_view source);
char* write_string_unchecked(std::string_view text, char* out);
// A member's separator, quoted key and colon, where 6 * key.size() + 4 bytes
// are free: as the container writer puts them, a short plain key in one piece.
char* write_member_key_unchecked(char separator, const Key& key, char* out);
// The same where kKeyPadding bytes more are free: a short key is then
// copied in one block that may reach past its end.
inline constexpr std::size_t kKeyPadding = 20;

namespace detail {
// A key inside its own 16 bytes, tested and copied as one block masked to its
// length, with the separator, quotes and colon around it, at `out`, where
// kKeyPadding bytes are free. Null, with nothing written, for a key held
// elsewhere or one that needs an escape.
inline char* put_key_block([[maybe_unused]] char separator, [[maybe_unused]] const Key& key,
                           [[maybe_unused]] char* out) {
#if defined(__SSE2__)
  static_assert(kKeyPadding >= sizeof(__m128i) + 4);
  const unsigned char* const block = key.inline_bytes();
  if (block == nullptr) return nullptr;
  const std::size_t len = block[15];  // an inline key's length is its last byte
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  if ((special_lanes(v) & ((1u << len) - 1)) != 0) return nullptr;
  out[0] = separator;
  out[1] = '"';
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), v);
  out[len + 2] = '"';
  out[len + 3] = ':';
  return out + len + 4;
#else
  return nullptr;
#endif
}
}  // namespace detail

// Inline: rows of many members write a key per member, and the call took a
// quarter of the key's write.
inline char* write_member_key_padded(char separator, const Key& key, char* out) {
  if (char* const end = detail::put_key_block(separator, key, out)) return end;
  return write_member_key_unchecked(separator, key, out);
}

// A caller's own text that a compact write goes straight into, asking for
// room as it goes instead of being written elsewhere and copied in. `end` is
// where the room ends; `grow(at, bytes)` is called when fewer than `bytes`
// are left past `at`: it leaves at least that many, moves `end`, and returns
// where `at` now lies.
class GrowingText {
 public:
  char* end = nullptr;
  virtual char* grow(char* at, std::size_t bytes) = 0;

 protected:
  ~GrowingText() = default;
};
// Writes the value's compact text at `at` in `text`; returns its end.
char* write_compact_growing(const Value& value, char* at, GrowingText& text);

// The compact writer's text of one double (as above).
std::string float_text(double value);

// The same layout appended to `out`; with `plus_exponent` false a positive
// exponent has no "+" (1e16), as the reader's messages write floats. A value
// that is not finite has no JSON form and is written as null.
void append_float_text(double value, std::string& out, bool plus_exponent = true);

}  // namespace nolvex::json

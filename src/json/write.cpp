#include "json/write.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "json/bytes.hpp"
#include "json/reader.hpp"
#include "json/shortest.hpp"
#include "support/decimal_digits.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nolvex::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Decimal exponents written positionally; outside them, exponent form.
constexpr int kPositionalMin = -5;
constexpr int kPositionalMax = 15;

// The two places the writers write to. Both take the same calls, so one
// writer serves the appending callers and those that made room first.
class StringOut {
 public:
  explicit StringOut(std::string& s) : s_(s) {}
  // Bytes that can be appended without growing the string.
  std::size_t spare() const { return s_.capacity() - s_.size(); }
  void put(char c) { s_.push_back(c); }
  void put(const char* p, std::size_t n) { s_.append(p, n); }
  void fill(std::size_t n, char c) { s_.append(n, c); }
  // Appends `n` bytes that `write` puts at the pointer it is given.
  template <class Write>
  void overwrite(std::size_t n, Write&& write) {
    const std::size_t at = s_.size();
    s_.resize_and_overwrite(at + n, [&](char* buf, std::size_t) {
      write(buf + at);
      return at + n;
    });
  }
  // Appends what `write` puts at the pointer it is given, at most `most`
  // bytes; `write` returns the end of what it put.
  template <class Write>
  void put_at_most(std::size_t most, Write&& write) {
    const std::size_t at = s_.size();
    s_.resize_and_overwrite(at + most, [&](char* buf, std::size_t) {
      return static_cast<std::size_t>(write(buf + at) - buf);
    });
  }
  // Most strings need no escape: one sized write, quotes included, instead
  // of three appends that each check the capacity.
  void put_quoted(const char* p, std::size_t len) {
    const std::size_t at = s_.size();
    s_.resize_and_overwrite(at + len + 2, [&](char* buf, std::size_t) {
      buf[at] = '"';
      if (len != 0) std::memcpy(buf + at + 1, p, len);
      buf[at + len + 1] = '"';
      return at + len + 2;
    });
  }

 private:
  std::string& s_;
};

class RawOut {
 public:
  explicit RawOut(char* p) : p_(p) {}
  char* end() const { return p_; }
  void put(char c) { *p_++ = c; }
  void put(const char* p, std::size_t n) {
    if (n != 0) std::memcpy(p_, p, n);
    p_ += n;
  }
  void fill(std::size_t n, char c) {
    std::memset(p_, c, n);
    p_ += n;
  }
  template <class Write>
  void put_at_most(std::size_t, Write&& write) {
    p_ = write(p_);
  }
  // The pieces of several bytes below write at a local copy of the place:
  // a writer passed by reference would reload it after every byte stored.
  void put_quoted(const char* p, std::size_t len) {
    char* out = p_;
    *out++ = '"';
    if (len <= 32) {
      words::copy_short(out, p, len);
    } else {
      std::memcpy(out, p, len);
    }
    out += len;
    *out++ = '"';
    p_ = out;
  }
  // A member's separator, its key of at most 32 bytes that needs no escape,
  // and the colon.
  void put_plain_key(char separator, const char* p, std::size_t len) {
    char* const out = p_;
    out[0] = separator;
    out[1] = '"';
    words::copy_short(out + 2, p, len);
    out[len + 2] = '"';
    out[len + 3] = ':';
    p_ = out + len + 4;
  }

 private:
  char* p_;
};

// Writes at a pointer like RawOut, but into a caller's text that it asks to
// grow when a piece would not fit.
class GrowOut {
 public:
  GrowOut(char* p, GrowingText& text) : p_(p), text_(text) {}
  char* end() const { return p_; }
  void put(char c) {
    room(1);
    *p_++ = c;
  }
  void put(const char* p, std::size_t n) {
    room(n);
    if (n != 0) std::memcpy(p_, p, n);
    p_ += n;
  }
  void fill(std::size_t n, char c) {
    room(n);
    std::memset(p_, c, n);
    p_ += n;
  }
  template <class Write>
  void put_at_most(std::size_t most, Write&& write) {
    room(most);
    p_ = write(p_);
  }
  void put_quoted(const char* p, std::size_t len) {
    room(len + 2);
    RawOut raw(p_);
    raw.put_quoted(p, len);
    p_ = raw.end();
  }
  void put_plain_key(char separator, const char* p, std::size_t len) {
    room(len + 4);
    RawOut raw(p_);
    raw.put_plain_key(separator, p, len);
    p_ = raw.end();
  }
#if defined(__SSE2__)
  // A key inside its own 16 bytes in one block; false, with nothing written,
  // for one held elsewhere or one that needs an escape.
  // (With the string below: the row texts of nested fixtures, 1 MB, took
  // 10.9 M instructions per call to write by the word-wise test and copy, 7.7 M so.)
  bool put_inline_key(char separator, const Key& key) {
    if (key.inline_bytes() == nullptr) return false;
    room(kKeyPadding);
    char* const out = detail::put_key_block(separator, key, p_);
    if (out == nullptr) return false;
    p_ = out;
    return true;
  }
  // The same for a string value inside its own 16 bytes, with its quotes.
  bool put_inline_string(const Value& v) {
    const char* const block = v.inline_string_block();
    if (block == nullptr) return false;
    const std::size_t len = v.as_string().size();
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    if (!v.is_plain_string() && (detail::special_lanes(text) & ((1u << len) - 1)) != 0) return false;
    room(Value::kInlineBlock + 2);
    char* const out = p_;
    out[0] = '"';
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1), text);
    out[len + 1] = '"';
    p_ = out + len + 2;
    return true;
  }
#endif

 private:
  void room(std::size_t n) {
    if (static_cast<std::size_t>(text_.end - p_) < n) p_ = text_.grow(p_, n);
  }

  char* p_;
  GrowingText& text_;
};

// Counts what a write would put, so the exact length of a value's text is
// found without a buffer to hold it.
class CountOut {
 public:
  std::size_t count() const { return n_; }
  void put(char) { ++n_; }
  void put(const char*, std::size_t n) { n_ += n; }
  void fill(std::size_t n, char) { n_ += n; }
  template <class Write>
  void put_at_most(std::size_t most, Write&& write) {
    char small[32];
    std::string large;
    char* at = small;
    if (most > sizeof small) {
      large.resize(most);
      at = large.data();
    }
    n_ += static_cast<std::size_t>(write(at) - at);
  }
  void put_quoted(const char*, std::size_t len) { n_ += len + 2; }
  void put_plain_key(char, const char*, std::size_t len) { n_ += len + 4; }

 private:
  std::size_t n_ = 0;
};

// The eight decimal digits of v < 10^8 as bytes in reading order (leading
// zeros included): halves, then pairs, then single digits, each step one
// multiply that divides every lane at once.
std::uint64_t eight_digit_bytes(std::uint64_t v) {
  const std::uint64_t fours = v / 10000 | (v % 10000) << 32;
  const std::uint64_t high_pairs = (fours * 10486) >> 20 & 0x0000007F0000007FULL;  // x / 100 for x < 10^4
  const std::uint64_t pairs = (fours - 100 * high_pairs) << 16 | high_pairs;
  const std::uint64_t tens = (pairs * 103) >> 10 & 0x000F000F000F000FULL;  // x / 10 for x < 100
  return ((pairs - 10 * tens) << 8 | tens) + words::kOnes<std::uint64_t> * '0';
}


// The n digits of v < 10^8 at p, as one eight-byte store.
char* put_leading_digits(std::uint64_t v, int n, char* p) {
  words::store_word(p, eight_digit_bytes(v) >> (8 * (8 - n)));
  return p + n;
}

constexpr std::uint64_t k1e8 = 100000000;

// The sixteen digits of v < 10^16 at p (leading zeros included), as one
// sixteen-byte store.
void put_sixteen_digits(std::uint64_t v, char* p) {
#if defined(__SSE2__)
  // SSE2: eight_digit_bytes on both halves at once, one per lane; about half
  // the instructions of two word-wide passes (most floats' digits reach here).
  const __m128i halves = _mm_set_epi64x(static_cast<long long>(v % k1e8), static_cast<long long>(v / k1e8));
  // x / 10^4 for x < 10^8, then x / 100 for x < 10^4 and x / 10 for x < 100.
  const __m128i high_fours = _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(static_cast<int>(0xD1B71759))), 45);
  const __m128i low_fours = _mm_sub_epi64(halves, _mm_mul_epu32(high_fours, _mm_set1_epi32(10000)));
  const __m128i fours = _mm_or_si128(high_fours, _mm_slli_epi64(low_fours, 32));
  const __m128i high_pairs = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi16(5243)), 3);
  const __m128i low_pairs = _mm_sub_epi16(fours, _mm_mullo_epi16(high_pairs, _mm_set1_epi16(100)));
  const __m128i pairs = _mm_or_si128(high_pairs, _mm_slli_epi32(low_pairs, 16));
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  const __m128i ones = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
  const __m128i digits = _mm_or_si128(tens, _mm_slli_epi16(ones, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_add_epi8(digits, _mm_set1_epi8('0')));
#else
  words::store_word(p, eight_digit_bytes(v / k1e8));
  words::store_word(p + 8, eight_digit_bytes(v % k1e8));
#endif
}

// The decimal digits of v at p, n of them (decimal_digit_count(v)); returns
// their end. Stores eight or sixteen bytes at a time: up to max(n, 8) bytes
// from p are written.
char* put_decimal(std::uint64_t v, int n, char* p) {
  if (n <= 8) return put_leading_digits(v, n, p);
  if (n < 16) {
    p = put_leading_digits(v / k1e8, n - 8, p);
    words::store_word(p, eight_digit_bytes(v % k1e8));
    return p + 8;
  }
  if (n > 16) {
    p = put_leading_digits(v / (k1e8 * k1e8), n - 16, p);
    v %= k1e8 * k1e8;
  }
  put_sixteen_digits(v, p);
  return p + 16;
}

char* put_decimal(std::uint64_t v, char* p) { return put_decimal(v, decimal_digit_count(v), p); }

// A signed integer's digits, with its sign when negative.
char* put_signed_decimal(std::int64_t v, char* p) {
  if (v >= 0) return put_decimal(static_cast<std::uint64_t>(v), p);
  *p = '-';
  return put_decimal(~static_cast<std::uint64_t>(v) + 1, p + 1);
}

// Every integer write has kMaxIntegerText bytes of room, which holds the
// eight-byte stores of put_decimal after a sign.
static_assert(kMaxIntegerText >= 8 + 1);

template <class Out>
void put_int(std::uint64_t v, Out& out) {
  if constexpr (std::is_same_v<Out, CountOut>) {
    out.fill(static_cast<std::size_t>(decimal_digit_count(v)), '0');  // a measure needs only the count
    return;
  }
  // Straight into the output: a copy from a buffer of unknown length is a
  // library call per number.
  out.put_at_most(kMaxIntegerText, [&](char* p) { return put_decimal(v, p); });
}

template <class Out>
void put_int(std::int64_t v, Out& out) {
  if constexpr (std::is_same_v<Out, CountOut>) {
    const std::uint64_t magnitude = v >= 0 ? static_cast<std::uint64_t>(v) : ~static_cast<std::uint64_t>(v) + 1;
    out.fill(static_cast<std::size_t>(decimal_digit_count(magnitude)) + (v < 0 ? 1 : 0), '0');
    return;
  }
  out.put_at_most(kMaxIntegerText, [&](char* p) { return put_signed_decimal(v, p); });
}

template <class Out>
void put_escape(unsigned char c, Out& out) {
  switch (c) {
    case '"': out.put("\\\"", 2); return;
    case '\\': out.put("\\\\", 2); return;
    case '\b': out.put("\\b", 2); return;
    case '\t': out.put("\\t", 2); return;
    case '\n': out.put("\\n", 2); return;
    case '\f': out.put("\\f", 2); return;
    case '\r': out.put("\\r", 2); return;
    default: {
      const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.put(u, 6);
    }
  }
}

// The shortest decimal of a float whose exponent the parse kept (see
// Value::float_with_short_decimal): its digits, under 10^15, are the
// magnitude scaled by an exact power of ten. The literal's rounding to a
// double and the scaling's own each move the product by at most 2^-53 of
// it, together well under half a unit, so the nearest integer is exact.
ShortestDecimal short_decimal(double magnitude, int exponent) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  static_assert(std::size(kExact) == Value::kMaxShortExponent + 1);
  const double scaled = exponent <= 0 ? magnitude * kExact[-exponent] : magnitude / kExact[exponent];
  return {static_cast<std::uint64_t>(scaled + 0.5), exponent};
}

// The shortest decimal of a float value (not a big integer) whose double,
// `value`, is finite.
ShortestDecimal decimal_of(const Value& v, double value) {
  return v.has_short_decimal() ? short_decimal(std::fabs(value), v.short_decimal_exponent())
                               : shortest_decimal(value);
}

// Room for a float's layout below: its longest text, and what the
// fixed-width stores that build it may write past the text's end.
constexpr std::size_t kFloatScratch = 48;

// digits x 10^exponent laid out at p (see the header), the sign excluded.
// Pieces go in as whole words, digits and zeros alike, and are then cut to
// length; the scratch room takes what lands past the end.
char* put_float_layout(ShortestDecimal decimal, char* p, bool plus_exponent) {
  constexpr std::uint64_t kZeroBytes = words::kOnes<std::uint64_t> * '0';
  const int n = decimal_digit_count(decimal.digits);
  const int e = decimal.exponent + n - 1;
  const bool positional = e >= kPositionalMin && e <= kPositionalMax;
  if (positional && e < 0) {
    // "0." then -e - 1 zeros (at most four), then the digits.
    words::store_word(p, kZeroBytes);
    p[1] = '.';
  }
  // The digits are written once, where the layout wants them: after those
  // zeros, at the start, or one place on for the exponent form.
  char* const end = put_decimal(decimal.digits, n, !positional ? p + 1 : e < 0 ? p + 1 - e : p);
  if (positional) {
    if (e < 0) return end;
    const int whole = e + 1;
    if (n <= whole) {
      // Up to fifteen zeros, then ".0".
      words::store_word(p + n, kZeroBytes);
      words::store_word(p + n + 8, kZeroBytes);
      p[whole] = '.';
      p[whole + 1] = '0';
      return p + whole + 2;
    }
    // The fraction's digits (at most sixteen) move one place on for the point.
    unsigned char fraction[16];
    std::memcpy(fraction, p + whole, sizeof fraction);
    std::memcpy(p + whole + 1, fraction, sizeof fraction);
    p[whole] = '.';
    return p + n + 1;
  }
  // The first digit pulled in front of the point.
  p[0] = p[1];
  char* q = p + 1;
  if (n > 1) {
    *q = '.';
    q = p + n + 1;
  }
  *q++ = 'e';
  if (e < 0) {
    *q++ = '-';
  } else if (plus_exponent) {
    *q++ = '+';
  }
  const int magnitude = std::abs(e);
  if (magnitude >= 100) *q++ = static_cast<char>('0' + magnitude / 100);
  if (magnitude >= 10) *q++ = static_cast<char>('0' + magnitude / 10 % 10);
  *q++ = static_cast<char>('0' + magnitude % 10);
  return q;
}

// Writes at a pointer like RawOut, with kNumberRoom bytes free there.
class NumberOut : public RawOut {
 public:
  using RawOut::RawOut;
};
static_assert(kNumberRoom >= 1 + kFloatScratch && kNumberRoom >= kMaxIntegerText);

// A finite double with its shortest decimal: the layout is built in
// scratch room and copied out in two fixed-width moves, or in place where
// the output has the room.
template <class Out>
void put_float_text(double value, ShortestDecimal decimal, Out& out, bool plus_exponent) {
  if constexpr (std::is_same_v<Out, NumberOut>) {
    out.put_at_most(kNumberRoom, [&](char* p) {
      if (std::signbit(value)) *p++ = '-';
      return put_float_layout(decimal, p, plus_exponent);
    });
    return;
  }
  char text[kFloatScratch];
  char* p = text;
  if (std::signbit(value)) *p++ = '-';
  const auto length = static_cast<std::size_t>(put_float_layout(decimal, p, plus_exponent) - text);
  out.put_at_most(kMaxFloatText, [&](char* at) {
    words::copy_short(at, text, length);
    return at + length;
  });
}

template <class Out>
void put_float(double value, Out& out, bool plus_exponent) {
  if (!std::isfinite(value)) {
    out.put(kNullText.data(), kNullText.size());
    return;
  }
  put_float_text(value, shortest_decimal(value), out, plus_exponent);
}

// Strings this long with an escape are measured before they are written, so
// an appended text grows once, and its pieces go in without a check each.
constexpr std::size_t kMeasuredString = 4096;

// The second byte of the two-byte escape of `c`, or 0 where it takes \u00XX.
constexpr std::array<char, 256> kEscapeLetters = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  return t;
}();

// The escape of the special byte `c` at `out`; returns its end.
char* put_escape_at(unsigned char c, char* out) {
  const char letter = kEscapeLetters[c];
  out[0] = '\\';
  if (letter != 0) {
    out[1] = letter;
    return out + 2;
  }
  std::memcpy(out + 1, "u00", 3);
  out[4] = kHex[c >> 4];
  out[5] = kHex[c & 0xF];
  return out + 6;
}

// The length of the literal of the text from its first escape on, quotes
// excluded.
std::size_t escaped_length(const char* stop, const char* end) {
  std::size_t n = static_cast<std::size_t>(end - stop);
  const auto add = [&](unsigned char c) { n += kEscapeLetters[c] != 0 ? 1 : 5; };
#if defined(__SSE2__)
  for (; end - stop >= 16; stop += 16) {
    for (unsigned mask = detail::special_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stop))); mask != 0;
         mask &= mask - 1) {
      add(static_cast<unsigned char>(stop[std::countr_zero(mask)]));
    }
  }
#endif
  for (; stop != end; ++stop) {
    if (detail::byte_is_special(static_cast<unsigned char>(*stop))) add(static_cast<unsigned char>(*stop));
  }
  return n;
}

// The literal of the text from `p`, its first escape at `stop`, at `out`;
// returns its end. Sixteen bytes a step: each step stores all sixteen and
// moves on past the plain ones, so texts with many escapes (the crushers'
// tables have a line break per row) pay no search and no copy call per
// escape. The sixteen stay within the literal: every byte left of the text
// writes at least one.
char* put_escaped_at(const char* p, const char* stop, const char* end, char* out) {
  *out++ = '"';
  std::memcpy(out, p, static_cast<std::size_t>(stop - p));
  out += stop - p;
  p = stop;
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const unsigned mask = detail::special_lanes(v);
    if (mask == 0) {
      p += 16;
      out += 16;
      continue;
    }
    const int plain = std::countr_zero(mask);
    out = put_escape_at(static_cast<unsigned char>(p[plain]), out + plain);
    p += plain + 1;
  }
#endif
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (detail::byte_is_special(c)) {
      out = put_escape_at(c, out);
    } else {
      *out++ = static_cast<char>(c);
    }
  }
  *out++ = '"';
  return out;
}

template <class Out>
void put_escaped(const char* p, const char* stop, const char* end, Out& out) {
  out.put('"');
  for (;;) {
    out.put(p, static_cast<std::size_t>(stop - p));
    if (stop == end) break;
    put_escape(static_cast<unsigned char>(*stop), out);
    p = stop + 1;
    stop = detail::find_special(p, end);
  }
  out.put('"');
}

template <class Out>
void put_string(std::string_view text, Out& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (text.size() < 16 && !detail::short_needs_escape(p, text.size())) {
    out.put_quoted(p, text.size());
    return;
  }
  const char* stop = detail::find_special(p, end);
  if (stop == end) {
    out.put_quoted(p, text.size());
    return;
  }
  if constexpr (std::is_same_v<Out, StringOut>) {
    if (text.size() >= kMeasuredString) {
      // Room the string has already for the longest literal the text could
      // take (a crusher's table in an output reserved at the input's size)
      // is written into without measuring the literal first.
      const std::size_t most = static_cast<std::size_t>(stop - p) + 6 * static_cast<std::size_t>(end - stop) + 2;
      if (out.spare() >= most) {
        out.put_at_most(most, [&](char* at) { return put_escaped_at(p, stop, end, at); });
        return;
      }
      const std::size_t length = static_cast<std::size_t>(stop - p) + escaped_length(stop, end) + 2;
      out.overwrite(length, [&](char* at) { put_escaped_at(p, stop, end, at); });
      return;
    }
  }
  put_escaped(p, stop, end, out);
}

template <class Out>
void put_scalar(const Value& v, Out& out) {
  switch (v.kind()) {
    case Kind::Null: out.put(kNullText.data(), kNullText.size()); break;
    case Kind::Bool:
      if (v.as_bool()) {
        out.put(kTrueText.data(), kTrueText.size());
      } else {
        out.put(kFalseText.data(), kFalseText.size());
      }
      break;
    case Kind::UInt: put_int(v.as_uint(), out); break;
    case Kind::Int: put_int(v.as_int(), out); break;
    case Kind::Float:
      if (v.is_big_integer()) {
        const std::string_view digits = v.big_integer_text();
        out.put(digits.data(), digits.size());
      } else if (v.has_short_decimal()) {
        const double value = v.as_float();
        put_float_text(value, short_decimal(std::fabs(value), v.short_decimal_exponent()), out, true);
      } else {
        put_float(v.as_float(), out, true);
      }
      break;
    case Kind::String:
      if (v.is_plain_string()) {
        const std::string_view text = v.as_string();
        out.put_quoted(text.data(), text.size());
      } else {
        put_string(v.as_string(), out);
      }
      break;
    case Kind::Array:
    case Kind::Object: break;
  }
}

// An open container of a write: what is left of its members or elements.
// The next one is found by stepping a pointer, not by indexing the
// container anew at every step.
struct Open {
  union {
    const Member* member;
    const Value* element;
  };
  const void* end;
  bool object;
};

// The open containers of a write or a measure. The crushers write many small
// values one by one, and those nest a few levels at most: the first levels
// live here, so such a walk allocates nothing for its stack, and only deep
// values reach the heap.
template <class T>
class SmallStack {
 public:
  SmallStack() = default;
  // `data_` may point into this object's own `inline_`: a copy would share it.
  SmallStack(const SmallStack&) = delete;
  SmallStack& operator=(const SmallStack&) = delete;

  bool empty() const { return size_ == 0; }
  T& back() { return data_[size_ - 1]; }
  void pop_back() { --size_; }
  [[gnu::always_inline]] void push_back(T o) {
    if (size_ == capacity_) [[unlikely]] grow();
    data_[size_++] = o;
  }

 private:
  [[gnu::noinline]] void grow() {
    capacity_ *= 2;
    if (data_ == inline_) {
      heap_.assign(inline_, inline_ + size_);
    }
    heap_.resize(capacity_);
    data_ = heap_.data();
  }

  static constexpr std::size_t kInline = 32;
  T inline_[kInline];
  std::vector<T> heap_;
  T* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInline;
};

// Whether a key of fewer than 16 bytes needs an escape. An inline key's own
// sixteen bytes are one load whatever its length (a test per word or byte
// otherwise, for the shortest).
bool short_key_needs_escape([[maybe_unused]] const Key& key, std::string_view text) {
#if defined(__SSE2__)
  if (const unsigned char* raw = key.inline_bytes()) {
    const unsigned bits = detail::special_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw)));
    return (bits & ((1u << text.size()) - 1)) != 0;
  }
#endif
  return detail::short_needs_escape(text.data(), text.size());
}

// Rows repeat short plain keys: where the writer can take them whole, the
// separator, key and colon are one piece with one room check. Inlined into
// the container walk, which calls it for every member.
template <class Out>
[[gnu::always_inline]] inline void put_member_key(char separator, const Key& key, Out& out) {
  if constexpr (requires { out.put_inline_key(separator, key); }) {
    if (out.put_inline_key(separator, key)) return;
  }
  const std::string_view text = key.view();
  if constexpr (requires { out.put_plain_key(separator, text.data(), text.size()); }) {
    if (text.size() < 16 && !short_key_needs_escape(key, text)) {
      out.put_plain_key(separator, text.data(), text.size());
      return;
    }
  }
  out.put(separator);
  put_string(text, out);
  out.put(':');
}

bool is_container(const Value& v) { return v.is_array() || v.is_object(); }

// Opens a container whose separator (and key) are written: its bracket, and
// for an object its first key, go out and it becomes the innermost level.
// False when it is empty and was written whole.
template <class Out>
bool open_container(const Value& v, SmallStack<Open>& open, Out& out) {
  if (v.is_object()) {
    const ObjectView o = v.as_object();
    if (o.empty()) {
      out.put("{}", 2);
      return false;
    }
    put_member_key('{', o.begin()->first, out);
    open.push_back(Open{.member = o.begin(), .end = o.end(), .object = true});
    return true;
  }
  const std::span<const Value> a = v.as_array();
  if (a.empty()) {
    out.put("[]", 2);
    return false;
  }
  out.put('[');
  open.push_back(Open{.element = a.data(), .end = a.data() + a.size(), .object = false});
  return true;
}

// A scalar member or element of a container being written.
template <class Out>
[[gnu::always_inline]] inline void put_inner_scalar(const Value& v, Out& out) {
  if constexpr (requires { out.put_inline_string(v); }) {
    if (out.put_inline_string(v)) return;
  }
  put_scalar(v, out);
}

// Writes the level's members or elements from the next one, whose separator
// (and key) are written, up to its end (null) or up to a container, which
// is returned unwritten with the level past it.
template <class Out>
const Value* put_until_container(Open& level, Out& out) {
  if (level.object) {
    const Member* const end = static_cast<const Member*>(level.end);
    for (;;) {
      const Value& v = level.member->second;
      ++level.member;
      if (is_container(v)) return &v;
      put_inner_scalar(v, out);
      if (level.member == end) return nullptr;
      put_member_key(',', level.member->first, out);
    }
  }
  const Value* const end = static_cast<const Value*>(level.end);
  for (;;) {
    const Value& v = *level.element;
    ++level.element;
    if (is_container(v)) return &v;
    put_inner_scalar(v, out);
    if (level.element == end) return nullptr;
    out.put(',');
  }
}

template <class Out>
void put_compact(const Value& value, Out& out) {
  // The crushers write long series of numbers and strings one at a time.
  if (!is_container(value)) {
    put_scalar(value, out);
    return;
  }
  // An explicit stack of open containers: no recursion whatever the depth.
  // The scalars of a level are written in one run, up to its next container.
  SmallStack<Open> open;
  const Value* v = &value;
  while (v != nullptr) {
    bool opened = open_container(*v, open, out);
    v = nullptr;
    while (!open.empty()) {
      Open& top = open.back();
      if (!opened) {
        // Back from a container that ended, or from an empty one.
        const bool more = top.object ? top.member != top.end : top.element != top.end;
        if (!more) {
          out.put(top.object ? '}' : ']');
          open.pop_back();
          continue;
        }
        if (top.object) {
          put_member_key(',', top.member->first, out);
        } else {
          out.put(',');
        }
      }
      opened = false;
      v = put_until_container(top, out);
      if (v != nullptr) break;
      out.put(top.object ? '}' : ']');
      open.pop_back();
    }
  }
}

// A scalar's share of a CompactSize.
void measure_scalar(const Value& v, CompactSize& size) {
  switch (v.kind()) {
    case Kind::Null: size.plain += 4; break;
    case Kind::Bool: size.plain += v.as_bool() ? 4 : 5; break;
    case Kind::UInt:
    case Kind::Int: size.plain += kMaxIntegerText; break;
    case Kind::Float: size.plain += v.is_big_integer() ? v.big_integer_text().size() : kMaxFloatText; break;
    case Kind::String:
      size.plain += v.as_string().size() + 2;
      size.string_bytes += v.as_string().size();
      break;
    case Kind::Array:
    case Kind::Object: break;
  }
}

}  // namespace

void append_float_text(double value, std::string& out, bool plus_exponent) {
  StringOut o(out);
  put_float(value, o, plus_exponent);
}

std::string float_text(double value) {
  std::string out;
  append_float_text(value, out);
  return out;
}

void write_string(std::string_view text, std::string& out) {
  StringOut o(out);
  put_string(text, o);
}

std::size_t string_literal_length(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (text.size() < 16 && !detail::short_needs_escape(p, text.size())) return text.size() + 2;
  const char* stop = detail::find_special(p, end);
  return static_cast<std::size_t>(stop - p) + escaped_length(stop, end) + 2;
}

char* write_string_unchecked(std::string_view text, char* out) {
  RawOut o(out);
  put_string(text, o);
  return o.end();
}

char* write_member_key_unchecked(char separator, const Key& key, char* out) {
  RawOut o(out);
  put_member_key(separator, key, o);
  return o.end();
}

void write_compact(const Value& value, std::string& out) {
  StringOut o(out);
  put_compact(value, o);
}

char* write_compact_unchecked(const Value& value, char* out) {
  RawOut o(out);
  put_compact(value, o);
  return o.end();
}

namespace {

// A float's literal that is its text (Value::float_with_literal), `literal`
// its mark, copied from `source` at `out`; null where the source has no such
// literal there.
char* copy_literal(const Value& number, std::uint8_t literal, char* out, std::string_view source) {
  const std::size_t at = number.literal_offset();
  const std::size_t mantissa = literal & ~Number::kLiteralExponent;
  if (at + mantissa > source.size()) return nullptr;
  const char* p = source.data() + at;
  const char* const end = source.data() + source.size();
  static_assert(kNumberRoom >= 32);
  if (end - p >= 32) [[likely]] {
    // The mantissa (at most 22 bytes) as two sixteen-byte moves into room
    // that holds them, and the exponent respelled whether there is one or
    // not: long arrays mix literals with and without one at random, and a
    // branch on it was mispredicted about one literal in three. Its bytes
    // (a sign and at most four digits after the e) lie within the 32 read.
    std::memcpy(out, p, 16);
    std::memcpy(out + 16, p + 16, 16);
    const char* const e = p + mantissa + 1;
    const bool below = *e == '-';
    const std::size_t sign = below || *e == '+' ? 1 : 0;
    const std::uint64_t digits = words::load_word(e + sign);
    // The digits' count, and the zeros before the first one that is not
    // (the exponent has one: it is 6 or more), both kept below eight.
    constexpr std::uint64_t kTopByte = std::uint64_t{0x80} << 56;
    const int length = std::countr_zero(detail::non_digits(digits) | kTopByte) / 8;
    const int zeros = std::countr_zero((digits ^ detail::kZeroBytes) | kTopByte) / 8;
    out[mantissa] = 'e';
    out[mantissa + 1] = below ? '-' : '+';
    words::store_word(out + mantissa + 2, digits >> (8 * zeros));
    // Kept or dropped by a mask: a conditional here compiles to the branch.
    const std::size_t kept = std::size_t{0} - static_cast<std::size_t>(literal >> 7);
    static_assert(Number::kLiteralExponent == 0x80);
    return out + mantissa + ((2 + static_cast<std::size_t>(length - zeros)) & kept);
  }
  words::copy_short(out, p, mantissa);
  out += mantissa;
  if ((literal & Number::kLiteralExponent) == 0) return out;
  // The exponent as the writer spells it: a sign always, no leading zero.
  p += mantissa + 1;
  *out++ = 'e';
  if (*p == '-') {
    *out++ = '-';
    ++p;
  } else {
    *out++ = '+';
    if (*p == '+') ++p;
  }
  while (*p == '0') ++p;
  while (p != end && *p >= '0' && *p <= '9') *out++ = *p++;
  return out;
}

// Any number but an integer, for write_number_unchecked. Kept out of line:
// inlined, the registers the float layout takes were saved and restored on
// every integer's write too.
[[gnu::noinline]] char* put_number_but_integer(const Value& number, char* out) {
  // A finite float, the common case of long number arrays, is laid out here
  // without the dispatch over every kind, which costs each call registers.
  if (number.kind() == Kind::Float && !number.is_big_integer()) {
    const double value = number.as_float();
    if (std::isfinite(value)) [[likely]] {
      if (std::signbit(value)) *out++ = '-';
      return put_float_layout(decimal_of(number, value), out, true);
    }
  }
  NumberOut o(out);
  put_scalar(number, o);
  return o.end();
}

}  // namespace

char* write_number_unchecked(const Value& number, char* out) {
  // An integer, most numbers of object rows, goes straight to its digits.
  if (number.kind() == Kind::UInt) return put_decimal(number.as_uint(), out);
  if (number.kind() == Kind::Int) return put_signed_decimal(number.as_int(), out);
  return put_number_but_integer(number, out);
}

char* write_number_unchecked(const Value& number, char* out, std::string_view source) {
  if (const std::uint8_t literal = number.literal_mark(); literal != 0) {
    if (char* const end = copy_literal(number, literal, out, source)) return end;
  }
  return write_number_unchecked(number, out);
}

char* write_compact_growing(const Value& value, char* at, GrowingText& text) {
  GrowOut o(at, text);
  put_compact(value, o);
  return o.end();
}

std::string write_compact(const Value& value) {
  std::string out;
  write_compact(value, out);
  return out;
}

std::size_t compact_length(const Value& value) {
  CountOut o;
  put_compact(value, o);
  return o.count();
}

CompactSize compact_size(const Value& value) {
  CompactSize size;
  // The writer's walk without its order: a container counts its brackets and
  // the commas between its members, a member its key and colon, and nested
  // containers wait on a stack, so no depth recurses.
  SmallStack<const Value*> pending;
  const Value* v = &value;
  for (;;) {
    if (v->is_array()) {
      const auto a = v->as_array();
      size.plain += 2 + (a.empty() ? 0 : a.size() - 1);
      for (const Value& e : a) {
        if (e.is_array() || e.is_object()) {
          pending.push_back(&e);
        } else {
          measure_scalar(e, size);
        }
      }
    } else if (v->is_object()) {
      const auto o = v->as_object();
      size.plain += 2 + (o.empty() ? 0 : o.size() - 1);
      for (const Member& m : o) {
        size.plain += m.first.size() + 3;
        size.string_bytes += m.first.size();
        if (m.second.is_array() || m.second.is_object()) {
          pending.push_back(&m.second);
        } else {
          measure_scalar(m.second, size);
        }
      }
    } else {
      measure_scalar(*v, size);
    }
    if (pending.empty()) return size;
    v = pending.back();
    pending.pop_back();
  }
}

}  // namespace nolvex::json

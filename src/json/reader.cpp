#include "json/reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "json/bytes.hpp"
#include "json/nearest_double.hpp"
#include "json/shortest.hpp"
#include "support/words.hpp"
#include "text/unicode.hpp"

namespace nolvex::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::uint64_t kZeros = detail::kZeroBytes;
using detail::non_digits;

// The end of the run of digits that starts at `p`, eight bytes a step: the
// word where the run ends says where in it, so the tail takes no byte loop.
const char* skip_digits(const char* p, const char* end) {
  for (; end - p >= 8; p += 8) {
    if (const std::uint64_t stop = non_digits(words::load_word(p))) return p + std::countr_zero(stop) / 8;
  }
  while (p != end && is_digit(*p)) ++p;
  return p;
}

// The value of eight digits of 0 to 9 held one a byte, the first (lowest)
// byte most significant: pairs, then fours, then the whole, each step one multiply.
std::uint64_t digit_bytes_value(std::uint64_t w) {
  w = w * 10 + (w >> 8);
  constexpr std::uint64_t kMask = 0x000000FF000000FFULL;
  constexpr std::uint64_t kMul1 = 100 + (1000000ULL << 32);
  constexpr std::uint64_t kMul2 = 1 + (10000ULL << 32);
  return (((w & kMask) * kMul1) + (((w >> 16) & kMask) * kMul2)) >> 32;
}

// The value of eight ASCII digits, most significant first.
std::uint64_t eight_digits_value(const char* p) { return digit_bytes_value(words::load_word(p) - kZeros); }

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Appends the digits of the word at `p` to `value` (wrapping past 64 bits)
// and their count to `count`, and moves `p` past them: the word where a run
// ends gives its last digits too, shifted to the low end of an eight-digit
// group. True when all eight are digits and the run goes on. The bytes past
// the run borrow only from the bytes after them.
[[gnu::always_inline]] inline bool append_word(const char*& p, std::uint64_t& value, std::ptrdiff_t& count) {
  const std::uint64_t w = words::load_word(p);
  const std::uint64_t stop = non_digits(w);
  if (stop == 0) {
    value = value * 100000000 + digit_bytes_value(w - kZeros);
    count += 8;
    p += 8;
    return true;
  }
  const int n = std::countr_zero(stop) / 8;
  if (n != 0) {
    value = value * kPowersOfTen[n] + digit_bytes_value((w - kZeros) << (64 - 8 * n));
    count += n;
  }
  p += n;
  return false;
}

// The run of digits at `p` appended, one word a step; returns its end, or
// null where fewer than eight bytes are left to load.
[[gnu::always_inline]] inline const char* append_run(const char* p, const char* end, std::uint64_t& value,
                                                     std::ptrdiff_t& count) {
  do {
    if (end - p < 8) return nullptr;
  } while (append_word(p, value, count));
  return p;
}

// The same where the text is known to go on: three words at most, null
// past 24 digits (more than the one-pass reading takes).
[[gnu::always_inline]] inline const char* append_wide_run(const char* p, std::uint64_t& value, std::ptrdiff_t& count) {
  if (append_word(p, value, count) && append_word(p, value, count) && append_word(p, value, count)) return nullptr;
  return p;
}

// Where a literal starts at least this far from the text's end, its one-pass
// reading stays within the text without looking: a sign, two runs of three
// words, a point, an exponent's letter and sign, and one word of its digits
// come to 60 bytes.
constexpr std::ptrdiff_t kWideRoom = 64;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A float literal that std::from_chars reported out of range either
// underflowed (a tiny magnitude, read as zero) or overflowed. The decimal
// exponent of its first significant digit tells which; the literal's grammar
// has been checked already.
bool literal_underflows(const char* p, const char* end) {
  if (*p == '-') ++p;
  long long lead = 0;  // decimal exponent of the first significant digit
  bool found = false;
  for (; p != end && is_digit(*p); ++p) {
    if (!found && *p != '0') { found = true; lead = -1; }
    if (found) ++lead;
  }
  if (p != end && *p == '.') {
    ++p;
    long long frac = 0;
    for (; p != end && is_digit(*p); ++p) {
      ++frac;
      if (!found && *p != '0') { found = true; lead = -frac; }
    }
  }
  long long exp = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    for (; p != end && is_digit(*p); ++p) {
      if (exp < 1'000'000'000) exp = exp * 10 + (*p - '0');
    }
    if (neg) exp = -exp;
  }
  return !found || lead + exp < 0;
}

// `digits` (not zero) without its trailing zeros, each adding one to `scale`.
std::uint64_t without_trailing_zeros(std::uint64_t digits, std::int64_t& scale) {
  while (digits % 10 == 0) {
    digits /= 10;
    ++scale;
  }
  return digits;
}

// The compact writer lays a float out positionally when the exponent of its
// first digit lies within these, in exponent form otherwise.
constexpr int kPositionalMin = -5;
constexpr int kPositionalMax = 15;

constexpr std::uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                   1000000000, 10000000000, 100000000000, 1000000000000,
                                   10000000000000, 100000000000000};

// The literal of a float read in one pass, its shortest digits known, as
// Number::literal tells it: the literal is its compact text when it is laid
// out as the writer lays those digits out. Positionally: a point, no
// exponent, no trailing zero after the point but for the one of "12.0", at
// most sixteen whole digits, and at most four zeros after "0.". In exponent
// form: one whole digit, not 0, no trailing zero after the point, and an
// exponent outside the positional ones (the writer spells it anew). The
// grammar already rules out leading zeros and a plus sign. `count` is the
// number of digits read (the "0" of "0." not among them, the zeros after it
// are), `digits` their value, and `ends_in_digit` says that it ends in no zero.
std::uint8_t literal_mark(bool negative, std::ptrdiff_t count, std::ptrdiff_t fraction, bool has_exponent,
                          std::int64_t exponent, std::uint64_t digits, bool ends_in_digit) {
  constexpr std::ptrdiff_t kMaxWholeDigits = kPositionalMax + 1;
  constexpr std::ptrdiff_t kMaxLeadingZeros = -kPositionalMin - 1;
  const std::ptrdiff_t whole = count - fraction;  // none for "0."
  const std::ptrdiff_t mantissa = (negative ? 1 : 0) + std::max<std::ptrdiff_t>(whole, 1) + (fraction != 0 ? 1 : 0) + fraction;
  if (has_exponent) {
    if (whole != 1 || (fraction != 0 && !ends_in_digit) ||
        (exponent >= kPositionalMin && exponent <= kPositionalMax)) {
      return 0;
    }
    return static_cast<std::uint8_t>(mantissa | Number::kLiteralExponent);
  }
  if (fraction == 0) return 0;
  if (whole == 0) {
    // At most four zeros after the point: the digits are at least 10^(fraction - 5).
    const std::ptrdiff_t least = fraction - kMaxLeadingZeros - 1;
    if (!ends_in_digit || (least > 0 && digits < kTens[least])) return 0;
  } else if (whole > kMaxWholeDigits || (!ends_in_digit && fraction != 1)) {
    return 0;
  }
  return static_cast<std::uint8_t>(mantissa);
}

// The value of the digits [p, end) appended to `digits`, eight a step.
std::uint64_t append_digits(std::uint64_t digits, const char* p, const char* end) {
  for (; end - p >= 8; p += 8) digits = digits * 100000000 + eight_digits_value(p);
  for (; p != end; ++p) digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
  return digits;
}

}  // namespace

// The magnitude of a float literal whose grammar has been checked, when it
// has at most 19 significant digits (so that they fit 64 bits exactly) and
// nearest_double decides it; nothing otherwise, and for a zero. Says in
// `out` whether the literal is short enough to be the double's shortest decimal.
std::optional<double> Reader::short_float_literal(const NumberParts& parts, const char* end, Number& out) {
  // The grammar allows one leading zero, alone; without a whole part, the
  // zeros after the point only scale.
  const char* whole = parts.whole;
  if (*whole == '0') ++whole;
  const char* first = parts.frac;
  if (whole == parts.whole_end) {
    while (first != parts.frac_end && *first == '0') ++first;
    if (first == parts.frac_end) return std::nullopt;
  }
  constexpr std::ptrdiff_t kMaxDigits = 19;
  if ((parts.whole_end - whole) + (parts.frac_end - first) > kMaxDigits) return std::nullopt;
  const std::uint64_t digits = append_digits(append_digits(0, whole, parts.whole_end), first, parts.frac_end);
  std::int64_t scale = -static_cast<std::int64_t>(parts.frac_end - parts.frac);  // of the last digit
  if (const char* p = parts.exponent) {
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::int64_t e = 0;
    constexpr std::int64_t kFar = 100'000;  // far past every exponent the table holds
    for (; p != end && is_digit(*p); ++p) {
      if (e < kFar) e = e * 10 + (*p - '0');
    }
    scale += negative ? -e : e;
  }
  const std::optional<double> magnitude = nearest_double(digits, scale);
  if (magnitude) {
    std::int64_t last = scale;
    const std::uint64_t significant = without_trailing_zeros(digits, last);
    mark_short_decimal(significant, last, out);
  }
  return magnitude;
}

// Fifteen digits are fewer than a double tells apart anywhere in its normal
// range (the range these exponents keep to), so no other decimal of fifteen
// digits or fewer reads as the double of `significant` x 10^last (no
// trailing zero): the literal is the shortest decimal that does.
void Reader::mark_short_decimal(std::uint64_t significant, std::int64_t last, Number& out) {
  constexpr std::uint64_t kShortDigits = 1'000'000'000'000'000;  // 10^15
  out.short_decimal = significant < kShortDigits && last >= -Value::kMaxShortExponent &&
                      last <= Value::kMaxShortExponent;
  out.short_exponent = static_cast<int>(last);
}


ReadError make_error(std::string_view text, std::string_view message, std::size_t after) {
  ReadError e;
  e.message = std::string(message);
  after = std::min(after, text.size());
  const std::string_view before = text.substr(0, after);
  e.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_lf = before.rfind('\n');
  e.column = last_lf == std::string_view::npos ? after : after - (last_lf + 1);
  return e;
}

std::string ReadError::text() const {
  std::string out = message;
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

bool Reader::fail(std::string_view message, std::size_t after) {
  if (!failed_) {
    failed_ = true;
    error_ = make_error(text(), message, after);
  }
  return false;
}

bool Reader::read_hex4(std::uint32_t& value) {
  value = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) return fail_eof(msg::kEofString);
    const int h = hex_value(*cur_);
    if (h < 0) return fail_here(msg::kHexEscapeEnd);
    value = value * 16 + static_cast<std::uint32_t>(h);
    ++cur_;
  }
  return true;
}

// The cursor is just past the backslash.
bool Reader::read_escape(std::string& out) {
  if (at_end()) return fail_eof(msg::kEofString);
  const char c = *cur_;
  switch (c) {
    case '"': out.push_back('"'); break;
    case '\\': out.push_back('\\'); break;
    case '/': out.push_back('/'); break;
    case 'b': out.push_back('\b'); break;
    case 'f': out.push_back('\f'); break;
    case 'n': out.push_back('\n'); break;
    case 'r': out.push_back('\r'); break;
    case 't': out.push_back('\t'); break;
    case 'u': {
      ++cur_;
      std::uint32_t cp = 0;
      if (!read_hex4(cp)) return false;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_last(msg::kInvalidCodePoint);
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (at_end()) return fail_eof(msg::kEofString);
        if (*cur_ != '\\') return fail_here(msg::kLoneSurrogate);
        ++cur_;
        if (at_end()) return fail_eof(msg::kEofString);
        if (*cur_ != 'u') return fail_here(msg::kLoneSurrogate);
        ++cur_;
        std::uint32_t low = 0;
        if (!read_hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail_last(msg::kLoneSurrogate);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      text::append_utf8(out, static_cast<char32_t>(cp));
      return true;
    }
    default: return fail_here(msg::kInvalidEscape);
  }
  ++cur_;
  return true;
}

bool Reader::read_string(std::string& out) {
  out.clear();
  ++cur_;  // the opening quote
  const char* run = cur_;
  for (;;) {
    cur_ = detail::find_special(cur_, end_);
    if (cur_ == end_) return fail_eof(msg::kEofString);
    const char c = *cur_;
    if (c == '"') {
      out.append(run, static_cast<std::size_t>(cur_ - run));
      ++cur_;
      return true;
    }
    if (c != '\\') return fail_here(msg::kControlCharacter);
    out.append(run, static_cast<std::size_t>(cur_ - run));
    ++cur_;
    if (!read_escape(out)) return false;
    run = cur_;
  }
}

// The cursor is on the opening quote of a string that holds an escape or a
// control byte, or does not end.
bool Reader::read_string_view_slow(std::string_view& out, std::string& scratch) {
  ++cur_;  // the opening quote
  const char* const run = cur_;
  cur_ = detail::find_special(cur_, end_);
  if (cur_ == end_) return fail_eof(msg::kEofString);
  if (*cur_ == '"') {
    out = std::string_view(run, static_cast<std::size_t>(cur_ - run));
    ++cur_;
    return true;
  }
  // An escape or a control byte: from here on the text is decoded.
  cur_ = run - 1;
  if (!read_string(scratch)) return false;
  out = scratch;
  return true;
}

// Syntax only: escapes must be well formed, surrogate pairing is not checked.
bool Reader::skip_string() {
  ++cur_;
  for (;;) {
    cur_ = detail::find_special(cur_, end_);
    if (cur_ == end_) return fail_eof(msg::kEofString);
    const char c = *cur_;
    if (c == '"') {
      ++cur_;
      return true;
    }
    if (c != '\\') return fail_here(msg::kControlCharacter);
    ++cur_;
    if (at_end()) return fail_eof(msg::kEofString);
    switch (*cur_) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        ++cur_;
        break;
      case 'u': {
        ++cur_;
        std::uint32_t ignored = 0;
        if (!read_hex4(ignored)) return false;
        break;
      }
      default: return fail_here(msg::kInvalidEscape);
    }
  }
}

bool Reader::scan_number(NumberParts& parts) {
  if (*cur_ == '-') {
    ++cur_;
    if (at_end()) return fail_eof(msg::kEofValue);
  }
  parts.whole = cur_;
  if (*cur_ == '0') {
    ++cur_;
    if (!at_end() && is_digit(*cur_)) return fail_here(msg::kInvalidNumber);
  } else if (is_digit(*cur_)) {
    cur_ = skip_digits(cur_, end_);
  } else {
    return fail_here(msg::kInvalidNumber);
  }
  parts.whole_end = parts.frac = parts.frac_end = cur_;
  parts.exponent = nullptr;
  if (!at_end() && *cur_ == '.') {
    ++cur_;
    if (at_end()) return fail_eof(msg::kEofValue);
    if (!is_digit(*cur_)) return fail_here(msg::kInvalidNumber);
    parts.frac = cur_;
    cur_ = skip_digits(cur_, end_);
    parts.frac_end = cur_;
  }
  if (!at_end() && (*cur_ == 'e' || *cur_ == 'E')) {
    ++cur_;
    parts.exponent = cur_;
    if (!at_end() && (*cur_ == '+' || *cur_ == '-')) ++cur_;
    if (at_end()) return fail_eof(msg::kEofValue);
    if (!is_digit(*cur_)) return fail_here(msg::kInvalidNumber);
    cur_ = skip_digits(cur_, end_);
  }
  return true;
}

// Literals of at most nineteen digits, well formed, with eight bytes left
// to load at every step, are checked and converted in one pass; anything
// else is left to the reading below, which places the errors. The results
// are the same either way. Most literals lie far from the text's end and
// take the reading that does not look for it.
bool Reader::read_short_number(Number& out) {
  if (end_ - cur_ >= kWideRoom) [[likely]] return read_short_number_at<true>(out);
  return read_short_number_at<false>(out);
}

template <bool kWide>
bool Reader::read_short_number_at(Number& out) {
  const auto run = [&](const char* p, std::uint64_t& value, std::ptrdiff_t& count) {
    if constexpr (kWide) {
      return append_wide_run(p, value, count);
    } else {
      return append_run(p, end_, value, count);
    }
  };
  const auto at_end = [&](const char* p) { return !kWide && p == end_; };
  const char* p = cur_;
  const bool negative = *p == '-';
  p += negative ? 1 : 0;
  if (at_end(p) || !is_digit(*p)) return false;
  std::uint64_t digits = 0;
  std::ptrdiff_t count = 0;  // digits read, the zeros before the first significant one included
  if (*p == '0') {
    ++p;
    if (at_end(p) || is_digit(*p)) return false;
  } else if ((p = run(p, digits, count)) == nullptr) {
    return false;
  }
  std::ptrdiff_t fraction = 0;
  if (*p == '.') {
    const char* const first = ++p;
    if ((p = run(p, digits, count)) == nullptr || p == first) return false;
    fraction = p - first;
  }
  const bool ends_in_zero = p[-1] == '0';  // the last digit read
  std::int64_t exponent = 0;
  const bool has_exponent = (*p | 0x20) == 'e';
  if (has_exponent) {
    if (at_end(++p)) return false;
    const bool below = *p == '-';
    if (below || *p == '+') ++p;
    std::uint64_t e = 0;
    std::ptrdiff_t length = 0;
    constexpr std::ptrdiff_t kMaxExponentDigits = 4;  // far inside what the scale may reach
    if constexpr (kWide) {
      append_word(p, e, length);  // eight digits are too many
    } else if ((p = append_run(p, end_, e, length)) == nullptr) {
      return false;
    }
    if (length == 0 || length > kMaxExponentDigits) return false;
    exponent = below ? -static_cast<std::int64_t>(e) : static_cast<std::int64_t>(e);
  }
  constexpr std::ptrdiff_t kMaxDigits = 19;  // always fit 64 bits
  if (count > kMaxDigits) return false;
  out.big_integer = {};
  out.short_decimal = false;
  if (fraction == 0 && !has_exponent) {
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (!negative) {
      out.kind = Number::Kind::UInt;
      out.u = digits;
    } else if (digits != 0 && digits <= kMinMagnitude) {
      out.kind = Number::Kind::Int;
      out.i = digits == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(digits);
    } else {
      return false;  // -0 is a float
    }
    cur_ = p;
    return true;
  }
  if (digits == 0) return false;
  const std::int64_t scale = exponent - fraction;  // of the last digit
  const std::optional<double> magnitude = nearest_double(digits, scale);
  if (!magnitude) return false;
  // Most literals end in another digit: their digits are their significant ones.
  std::int64_t last = scale;
  const std::uint64_t significant = ends_in_zero ? without_trailing_zeros(digits, last) : digits;
  mark_short_decimal(significant, last, out);
  const std::uint8_t literal = literal_mark(negative, count, fraction, has_exponent, exponent, digits, !ends_in_zero);
  out.literal = literal != 0 && (out.short_decimal || literal_is_shortest(*magnitude, significant, static_cast<int>(last)))
                    ? literal
                    : 0;
  out.literal_at = offset();
  out.kind = Number::Kind::Float;
  // The sign set without a branch: signs fall at random in long arrays.
  out.d = std::bit_cast<double>(std::bit_cast<std::uint64_t>(*magnitude) | std::uint64_t{negative} << 63);
  cur_ = p;
  return true;
}

bool Reader::read_number_checked(Number& out, bool keep_big_integers) {
  const char* start = cur_;
  NumberParts parts;
  if (!scan_number(parts)) return false;
  out.big_integer = {};
  out.short_decimal = false;
  out.literal = 0;
  bool big = false;
  if (parts.is_integer()) {
    const bool negative = *start == '-';
    const char* p = parts.whole;
    std::uint64_t u = 0;
    bool fits = true;
    // Nineteen digits always fit in 64 bits; only longer ones are checked
    // digit by digit.
    constexpr std::ptrdiff_t kAlwaysFits = 19;
    const char* unchecked = cur_ - p > kAlwaysFits ? p + kAlwaysFits : cur_;
    for (; unchecked - p >= 8; p += 8) u = u * 100000000 + eight_digits_value(p);
    for (; p != unchecked; ++p) u = u * 10 + static_cast<std::uint64_t>(*p - '0');
    for (; p != cur_ && fits; ++p) {
      fits = !__builtin_mul_overflow(u, std::uint64_t{10}, &u) &&
             !__builtin_add_overflow(u, static_cast<std::uint64_t>(*p - '0'), &u);
    }
    if (fits) {
      if (!negative) {
        out.kind = Number::Kind::UInt;
        out.u = u;
        return true;
      }
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (u != 0 && u <= kMinMagnitude) {
        out.kind = Number::Kind::Int;
        out.i = u == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                   : -static_cast<std::int64_t>(u);
        return true;
      }
    }
    // Not -0, which is the float -0.0: an integer that fits no 64 bits.
    big = keep_big_integers && (!fits || u != 0);
  }
  out.kind = Number::Kind::Float;
  if (big) out.big_integer = std::string_view(start, static_cast<std::size_t>(cur_ - start));
  if (!big) {
    if (const std::optional<double> d = short_float_literal(parts, cur_, out)) {
      out.d = *start == '-' ? -*d : *d;
      return true;
    }
  }
  double d = 0.0;
  const auto [ptr, ec] = std::from_chars(start, cur_, d);
  if (ec == std::errc::result_out_of_range) {
    if (big) {
      out.d = *start == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      return true;
    }
    if (!literal_underflows(start, cur_)) return fail_last(msg::kNumberOutOfRange);
    d = *start == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != cur_) {
    return fail_last(msg::kInvalidNumber);  // the grammar above rules this out
  }
  out.d = d;
  return true;
}

bool Reader::read_literal(std::string_view word) {
  ++cur_;
  for (const char c : word.substr(1)) {
    if (at_end()) return fail_eof(msg::kEofValue);
    if (*cur_ != c) return fail_here(msg::kExpectedIdent);
    ++cur_;
  }
  return true;
}

// A member's key and its colon, at the key's first byte.
bool Reader::skip_key() {
  if (*cur_ != '"') return fail_here(msg::kKeyMustBeString);
  if (!skip_string()) return false;
  skip_ws();
  if (at_end()) return fail_eof(msg::kEofObject);
  if (*cur_ != ':') return fail_here(msg::kExpectedColon);
  ++cur_;
  return true;
}

bool Reader::skip_value() {
  // One byte per open bracket, so depth costs memory only, never stack.
  std::string open;
  for (;;) {
    // A value starts here.
    skip_ws();
    if (at_end()) return fail_eof(msg::kEofValue);
    bool value_done = true;
    switch (*cur_) {
      case '[':
        ++cur_;
        skip_ws();
        if (at_end()) return fail_eof(msg::kEofList);
        if (*cur_ == ']') {
          ++cur_;
        } else {
          open.push_back('[');
          value_done = false;
        }
        break;
      case '{':
        ++cur_;
        skip_ws();
        if (at_end()) return fail_eof(msg::kEofObject);
        if (*cur_ == '}') {
          ++cur_;
        } else {
          if (!skip_key()) return false;
          open.push_back('{');
          value_done = false;
        }
        break;
      case '"':
        if (!skip_string()) return false;
        break;
      case 't':
        if (!read_literal("true")) return false;
        break;
      case 'f':
        if (!read_literal("false")) return false;
        break;
      case 'n':
        if (!read_literal("null")) return false;
        break;
      default: {
        if (*cur_ != '-' && !is_digit(*cur_)) return fail_here(msg::kExpectedValue);
        NumberParts parts;
        if (!scan_number(parts)) return false;
        break;
      }
    }
    if (!value_done) continue;
    // After a value: close brackets until another value is due.
    for (;;) {
      if (open.empty()) return true;
      const bool list = open.back() == '[';
      skip_ws();
      if (at_end()) return fail_eof(list ? msg::kEofList : msg::kEofObject);
      const char c = *cur_;
      if (c == ',') {
        ++cur_;
        skip_ws();
        if (list) {
          if (!at_end() && *cur_ == ']') return fail_here(msg::kTrailingComma);
        } else {
          if (at_end()) return fail_eof(msg::kEofValue);
          if (*cur_ == '}') return fail_here(msg::kTrailingComma);
          if (!skip_key()) return false;
        }
        break;
      }
      if (c == (list ? ']' : '}')) {
        ++cur_;
        open.pop_back();
        continue;
      }
      return fail_here(list ? msg::kExpectedListComma : msg::kExpectedObjectComma);
    }
  }
}

bool Reader::finish() {
  skip_ws();
  if (!at_end()) return fail_here(msg::kTrailingCharacters);
  return true;
}

}  // namespace nolvex::json

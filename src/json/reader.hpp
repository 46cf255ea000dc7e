// The byte cursor and tokenizer under every JSON reader: the generic parse
// and the declaration-driven record readers both pull strings, numbers,
// literals and skipped values from here, so they share one set of syntax
// messages and one position model. The first failure is kept and stops reading.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "json/bytes.hpp"
#include "json/parse.hpp"

namespace nolvex::json {

// The reader's message texts, each once.
namespace msg {
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListComma = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectComma = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kHexEscapeEnd = "unexpected end of hex escape";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace msg

// A number literal as the grammar read it. Integers without fraction or
// exponent that fit stay integers; everything else (and the literal -0) is a
// float. An integer too long for 64 bits is also read as its literal when
// the reader is asked to keep those.
struct Number {
  enum class Kind : std::uint8_t { UInt, Int, Float };
  Kind kind = Kind::UInt;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0.0;
  // A float whose literal has at most fifteen significant digits, the last
  // at 10^short_exponent within Value::kMaxShortExponent: no other decimal
  // that short reads as the same double, so the literal is its shortest.
  bool short_decimal = false;
  int short_exponent = 0;
  // A float whose literal is, byte for byte, its compact text (see
  // Value::float_with_literal) but for the spelling of its exponent: the
  // literal's first `literal` bytes up to its exponent, and kLiteralExponent
  // when it has one. Zero when it is no such literal.
  static constexpr std::uint8_t kLiteralExponent = 0x80;
  std::uint8_t literal = 0;
  std::size_t literal_at = 0;  // the literal's offset in the text, where `literal` is set
  std::string_view big_integer;  // the literal, for a kept integer beyond 64 bits
};

class Reader {
 public:
  explicit Reader(std::string_view text)
      : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()) {}

  // --- cursor
  bool at_end() const { return cur_ == end_; }
  char peek() const { return *cur_; }  // requires !at_end()
  void advance() { ++cur_; }
  std::size_t offset() const { return static_cast<std::size_t>(cur_ - begin_); }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  std::string_view text() const { return {begin_, size()}; }
  const char* end() const { return end_; }

  void skip_ws() {
    // Most calls stop at once: compact texts have no blanks.
    if (cur_ == end_ || !detail::byte_is_blank(*cur_)) return;
    // Nor do most runs of texts written with ", " and ": ": one blank.
    if (end_ - cur_ >= 2 && !detail::byte_is_blank(cur_[1])) {
      ++cur_;
      return;
    }
#if defined(__SSE2__)
    // Pretty-printed texts put a line break and an indent before each member:
    // one step of sixteen bytes finds where most such runs end (measured 12 %
    // fewer instructions in the parse of an indented fixture than eight
    // spaces a step).
    while (end_ - cur_ >= 16) {
      const unsigned blanks = detail::blank_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur_)));
      if (blanks != 0xFFFF) {
        cur_ += std::countr_one(blanks);
        return;
      }
      cur_ += 16;
    }
#endif
    while (cur_ != end_ && detail::byte_is_blank(*cur_)) ++cur_;
  }

  // Past the "," or ", " that writers put between a list's elements, when
  // a value starts right after it (no further blank, and not `close`, which
  // makes a trailing comma): one test for the common layouts in place of a
  // blank skip on each side. False, the cursor unmoved, anywhere else,
  // which the full reading then takes. (Between members it cost more on
  // small objects, whose last member meets the test in vain, than it saved.)
  bool take_separator(char close) {
    if (end_ - cur_ < 3 || *cur_ != ',') return false;
    const char* const next = cur_ + (cur_[1] == ' ' ? 2 : 1);
    if (detail::byte_is_blank(*next) || *next == close) return false;
    cur_ = next;
    return true;
  }

  // --- failures. Every fail_* records the first error and returns false.
  // `after` is the offset just past the byte the error is placed at.
  bool fail(std::string_view message, std::size_t after);
  bool fail_here(std::string_view message) { return fail(message, offset() + 1); }
  bool fail_eof(std::string_view message) { return fail(message, size()); }
  // At the last byte read (the byte before the cursor).
  bool fail_last(std::string_view message) { return fail(message, offset()); }
  bool failed() const { return failed_; }
  ReadError take_error() { return std::move(error_); }

  // --- tokens. Each starts with the cursor on the token's first byte.
  // A string into `out` (cleared first); leaves the cursor past the quote.
  [[nodiscard]] bool read_string(std::string& out);
  // The same, as a view into the text when the string holds no escape, else
  // decoded into `scratch` (the view is then valid until scratch changes).
  // Inline, since most strings of a document end at their first stop.
  [[nodiscard]] bool read_string_view(std::string_view& out, std::string& scratch) {
    const char* const run = cur_ + 1;  // past the opening quote
    const char* const stop = detail::find_special_far(run, end_);
    if (stop != end_ && *stop == '"') [[likely]] {
      out = std::string_view(run, static_cast<std::size_t>(stop - run));
      cur_ = stop + 1;
      return true;
    }
    return read_string_view_slow(out, scratch);
  }
  // A number literal, checked and converted (out of range fails). With
  // `keep_big_integers`, an integer beyond 64 bits keeps its literal and
  // never fails (its double is infinite past the doubles' range).
  [[nodiscard]] bool read_number(Number& out, bool keep_big_integers = false) {
    return read_short_number(out) || read_number_checked(out, keep_big_integers);
  }
  // The rest of `true`, `false` or `null` after its first byte matched.
  [[nodiscard]] bool read_literal(std::string_view word);
  // Any value, read for syntax only and discarded, at any depth without
  // recursion.
  [[nodiscard]] bool skip_value();
  // The whole text after the value: white space, then nothing.
  bool finish();

 private:
  [[nodiscard]] bool read_string_view_slow(std::string_view& out, std::string& scratch);
  // Where a number literal's parts lie: the whole part's digits are
  // [whole, whole_end), the fraction's [frac, frac_end) (empty when it has
  // none), and `exponent` is the first byte after the e (null when none).
  struct NumberParts {
    const char* whole = nullptr;
    const char* whole_end = nullptr;
    const char* frac = nullptr;
    const char* frac_end = nullptr;
    const char* exponent = nullptr;
    bool is_integer() const { return frac == frac_end && exponent == nullptr; }
  };
  bool scan_number(NumberParts& parts);
  static std::optional<double> short_float_literal(const NumberParts& parts, const char* end, Number& out);
  static void mark_short_decimal(std::uint64_t significant, std::int64_t last, Number& out);
  [[nodiscard]] bool read_short_number(Number& out);
  // The same, told whether the literal starts far enough from the text's end
  // to read without looking for it.
  template <bool kWide>
  [[nodiscard]] bool read_short_number_at(Number& out);
  [[nodiscard]] bool read_number_checked(Number& out, bool keep_big_integers);
  [[nodiscard]] bool read_escape(std::string& out);
  [[nodiscard]] bool read_hex4(std::uint32_t& value);
  bool skip_string();
  bool skip_key();

  const char* begin_;
  const char* cur_;
  const char* end_;
  bool failed_ = false;
  ReadError error_;
};

// The position of an error placed just before offset `after` of `text`.
ReadError make_error(std::string_view text, std::string_view message, std::size_t after);

}  // namespace nolvex::json

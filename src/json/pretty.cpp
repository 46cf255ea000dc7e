/*
 * Writes indented JSON text through put helpers that either append to the buffer or, in measuring
 * mode, only add to a byte count, so both passes over the same calls agree on length. Each open
 * container pushes a Level holding whether it is an object and how many members it has;
 * before_value and key use it to place commas and line breaks, and after_key_ keeps a key's value
 * on the key's line. Keys are asserted to appear only inside an object, and closes only on an open
 * container.
 */
#include "json/pretty.hpp"

#include <charconv>

#include "json/write.hpp"
#include "support/panic.hpp"

namespace nolvex::json {

namespace {
constexpr std::size_t kInitialCapacity = 128;
constexpr std::size_t kIndentWidth = 2;

template <class Int>
std::string_view integer_text(char (&buf)[24], Int value) {
  // Twenty-four bytes fit the longest 64-bit integer text (a sign and 19 digits, or 20 digits), so
  // to_chars never runs out of room and its ptr marks the end.
  return {buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf)};
}
}  // namespace

PrettyWriter::PrettyWriter() { out_.reserve(kInitialCapacity); }

PrettyWriter::PrettyWriter(std::size_t capacity) { out_.reserve(capacity); }

PrettyWriter::PrettyWriter(Measure) : measuring_(true) {}

void PrettyWriter::put(char c) {
  if (measuring_) {
    ++measured_;
  } else {
    out_.push_back(c);
  }
}

void PrettyWriter::put(std::string_view text) {
  if (measuring_) {
    measured_ += text.size();
  } else {
    out_ += text;
  }
}

void PrettyWriter::put_literal(std::string_view text) {
  if (measuring_) {
    measured_ += string_literal_length(text);
  } else {
    write_string(text, out_);
  }
}

void PrettyWriter::new_line(std::size_t depth) {
  if (measuring_) {
    // Counts exactly what the real branch writes: at depth 3, one line feed plus 3 * 2 spaces is 7
    // bytes.
    measured_ += 1 + depth * kIndentWidth;
    return;
  }
  out_.push_back('\n');
  out_.append(depth * kIndentWidth, ' ');
}

void PrettyWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  NOLVEX_ASSERT(!level.object, "pretty writer: object member written without a key");
  if (level.count++ > 0) put(',');
  new_line(levels_.size());
}

void PrettyWriter::key(std::string_view name) {
  NOLVEX_ASSERT(!levels_.empty() && levels_.back().object && !after_key_,
                "pretty writer: key outside an object");
  Level& level = levels_.back();
  if (level.count++ > 0) put(',');
  new_line(levels_.size());
  put_literal(name);
  put(": ");
  after_key_ = true;
}

void PrettyWriter::begin_object() {
  before_value();
  put('{');
  levels_.push_back({true, 0});
}

void PrettyWriter::begin_array() {
  before_value();
  put('[');
  levels_.push_back({false, 0});
}

void PrettyWriter::close(char bracket) {
  NOLVEX_ASSERT(!levels_.empty() && !after_key_, "pretty writer: unbalanced close");
  const bool had_members = levels_.back().count > 0;
  levels_.pop_back();
  // An empty container closes on its own line, giving "[]" or "{}"; otherwise the bracket goes on
  // a new line at the parent's depth, read after the pop.
  if (had_members) new_line(levels_.size());
  put(bracket);
}

void PrettyWriter::end_object() { close('}'); }
void PrettyWriter::end_array() { close(']'); }

void PrettyWriter::null() {
  before_value();
  put(kNullText);
}

void PrettyWriter::boolean(bool value) {
  before_value();
  put(value ? kTrueText : kFalseText);
}

void PrettyWriter::uint(std::uint64_t value) {
  before_value();
  char buf[24];
  put(integer_text(buf, value));
}

void PrettyWriter::sint(std::int64_t value) {
  before_value();
  char buf[24];
  put(integer_text(buf, value));
}

void PrettyWriter::string(std::string_view text) {
  before_value();
  put_literal(text);
}

}  // namespace nolvex::json

#include "engines/compression/smart_crusher/row_texts.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "json/write.hpp"
#include "support/words.hpp"

namespace nolvex::compression {

char* RowTexts::room(std::size_t bytes) {
  if (capacity_ - length_ >= bytes) return text_.get() + length_;
  const std::size_t capacity = std::max(length_ + bytes, capacity_ * 2);
  auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
  if (length_ != 0) std::memcpy(bigger.get(), text_.get(), length_);
  const char* const old = text_.get();
  const auto move = [&](std::span<std::string_view> views) {
    for (std::string_view& v : views) v = {bigger.get() + (v.data() - old), v.size()};
  };
  move(rows_);
  move(std::span(values_.get(), values_size_));
  text_ = std::move(bigger);
  capacity_ = capacity;
  return text_.get() + length_;
}

class RowTexts::Growth final : public json::GrowingText {
 public:
  explicit Growth(RowTexts& texts) : texts_(texts) { end = texts_.text_.get() + texts_.capacity_; }
  char* grow(char* at, std::size_t bytes) override {
    texts_.length_ = static_cast<std::size_t>(at - texts_.text_.get());
    char* const p = texts_.room(bytes);
    end = texts_.text_.get() + texts_.capacity_;
    return p;
  }

 private:
  RowTexts& texts_;
};

namespace {

// Rows looked at to size the text, at most one in every kSampleSpacing: a
// short array of big rows would otherwise be measured nearly whole, which
// costs more than the growth a low guess brings.
constexpr std::size_t kSampledRows = 16;
constexpr std::size_t kSampleSpacing = 8;
// The most the first allocation takes on the sample's word (a power of two,
// as allocations are rounded); a longer text grows from there.
constexpr std::size_t kMaxGuessedBytes = std::size_t{1} << 28;

// The text's likely length: evenly spread rows stand for the rest, with an
// eighth on top for the rows between them. Too little costs one growth,
// too much only address space: pages the text never reaches stay untouched.
std::size_t guessed_length(std::span<const json::Value> rows) {
  const std::size_t n = rows.size();
  if (n == 0) return 2;
  const std::size_t step = std::max(kSampleSpacing, n / kSampledRows);
  std::size_t sampled = 0;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n; i += step) {
    bytes += json::compact_size(rows[i]).plain + 1;
    ++sampled;
  }
  const double guess = 2.0 + static_cast<double>(bytes) / static_cast<double>(sampled) * static_cast<double>(n) * 1.125;
  return static_cast<std::size_t>(std::min(guess, static_cast<double>(kMaxGuessedBytes)));
}

// The most a compact write of a value that is no container can take.
std::size_t scalar_room(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null:
    case json::Kind::Bool: return 5;
    case json::Kind::UInt:
    case json::Kind::Int: return json::kMaxIntegerText;
    case json::Kind::Float: return v.is_big_integer() ? v.big_integer_text().size() : json::kMaxFloatText;
    case json::Kind::String: return 6 * v.as_string().size() + 2;
    case json::Kind::Array:
    case json::Kind::Object: break;
  }
  return 0;
}

bool is_container(const json::Value& v) { return v.is_array() || v.is_object(); }

// The longest text words::copy_short takes.
constexpr std::size_t kShortCopy = 32;

}  // namespace

RowTexts::RowTexts(std::span<const json::Value> rows) {
  std::size_t members = 0;
  for (const json::Value& row : rows) members += row.is_object() ? row.as_object().size() : 0;
  // Rounded up to a power of two, a size growth by doubling reaches: the
  // allocator then keeps such blocks for the next array rather than handing
  // their pages back, and each page handed back costs a fault when taken
  // again.
  capacity_ = std::bit_ceil(guessed_length(rows));
  text_ = std::make_unique_for_overwrite<char[]>(capacity_);
  rows_.reserve(rows.size());
  values_.reset(static_cast<std::string_view*>(::operator new(members * sizeof(std::string_view))));
  first_value_.reserve(rows.size() + 1);

  // The write keeps the text's start and end, and the next value slice, in
  // locals: as members, each byte stored would make them be read again (a
  // char store may alias them). They are handed back before the text grows.
  char* base = text_.get();
  char* limit = base + capacity_;
  std::string_view* const slices = values_.get();
  std::size_t value = 0;
  const auto grown = [&] {
    base = text_.get();
    limit = base + capacity_;
  };
  // Room is made before each piece for its longest form, so the pieces
  // themselves are written without a check; the slices made so far move
  // with the text when it grows.
  const auto ensure = [&](char* p, std::size_t bytes) -> char* {
    if (static_cast<std::size_t>(limit - p) >= bytes) [[likely]] return p;
    length_ = static_cast<std::size_t>(p - base);
    values_size_ = value;
    p = room(bytes);
    grown();
    return p;
  };
  // A container is written in place, growing the text as it goes: measuring
  // it first, or writing it elsewhere and copying it in, costs more.
  const auto put_value = [&](char* p, const json::Value& v, std::size_t after) -> char* {
    if (v.is_string()) {
      if (const char* block = v.inline_string_block(); block != nullptr && v.is_plain_string()) {
        // Between its quotes as its whole block, as the writer would, without
        // the calls that take most of a short string's write.
        const std::size_t length = v.as_string().size();
        p = ensure(p, json::Value::kInlineBlock + 2 + after);
        *p = '"';
        std::memcpy(p + 1, block, json::Value::kInlineBlock);
        p[length + 1] = '"';
        return p + length + 2;
      }
      const std::string_view text = v.as_string();
      if (v.is_plain_string()) {
        // Written as it is between its quotes, as the writer would, without
        // the calls that take most of a string's write.
        p = ensure(p, text.size() + 2 + after);
        *p++ = '"';
        if (text.size() <= kShortCopy) {
          words::copy_short(p, text.data(), text.size());
        } else {
          std::memcpy(p, text.data(), text.size());
        }
        p += text.size();
        *p++ = '"';
        return p;
      }
      return json::write_compact_unchecked(v, ensure(p, 6 * text.size() + 2 + after));
    }
    if (v.is_number() && !v.is_big_integer()) {
      return json::write_number_unchecked(v, ensure(p, json::kNumberRoom + after));
    }
    if (!is_container(v)) return json::write_compact_unchecked(v, ensure(p, scalar_room(v) + after));
    values_size_ = value;
    Growth growth(*this);
    p = json::write_compact_growing(v, p, growth);
    grown();
    return ensure(p, after);
  };
  char* p = base;
  *p++ = '[';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    first_value_.push_back(value);
    const json::Value& row = rows[i];
    p = ensure(p, 1);
    if (i > 0) *p++ = ',';
    const std::size_t start = static_cast<std::size_t>(p - base);
    if (row.is_object() && !row.as_object().empty()) {
      char separator = '{';
      for (const auto& [key, member] : row.as_object()) {
        p = json::write_member_key_padded(separator, key, ensure(p, 6 * key.size() + 4 + json::kKeyPadding));
        separator = ',';
        // The value's room holds the closing brace that may follow.
        const std::size_t at = static_cast<std::size_t>(p - base);
        p = put_value(p, member, 1);
        std::construct_at(slices + value++, base + at, static_cast<std::size_t>(p - base) - at);
      }
      *p++ = '}';
    } else {
      p = put_value(p, row, 0);
    }
    rows_.emplace_back(base + start, static_cast<std::size_t>(p - base) - start);
  }
  p = ensure(p, 1);
  *p++ = ']';
  length_ = static_cast<std::size_t>(p - base);
  values_size_ = value;
  first_value_.push_back(value);
}

}  // namespace nolvex::compression

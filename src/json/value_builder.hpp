// Turns elements and members the caller has collected into array and object
// values without the vectors in between: the parse collects on scratch
// stacks shared by all levels and moves each container into its own block.
// An object's subtree is first laid out in the parser's staging bytes, where
// values refer to their data by offsets, and then copied into one frozen block.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/value.hpp"

namespace nolvex::json {

class ValueBuilder {
 public:
  // Moves `items[0..n)` into a new block of exactly n elements.
  static Value array(Value* items, std::size_t n);
  // Takes a block from detail::allocate_block holding n constructed elements
  // (it may have room for more).
  static Value adopt_array(Value* block, std::size_t n);
  // Moves `members[0..n)`, already in key byte order with unique keys.
  static Value object(Member* members, std::size_t n);

  // --- the staged layout of an object's subtree
  // Strings this long and longer are staged; shorter ones stay inline.
  static constexpr std::size_t kStagedString = Value::kMaxInline + 1;
  static constexpr std::size_t kStagedKey = Key::kInline + 1;

  // Makes `out`, which holds nothing (a null value), an array or object
  // whose elements or members lie at `offset` of the staging bytes. It owns
  // nothing and means nothing outside the parse until placed. Made in place:
  // the parse's nested containers hand theirs back so, where an assignment
  // was left a call per container once the parse grew.
  static void set_staged(Value& out, Kind kind, std::size_t offset, std::size_t length) noexcept {
    out.set_block(static_cast<unsigned char>(static_cast<unsigned char>(kind) | Value::kStaged),
                  reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)), length);
  }
  // Strings the parse read; `plain` marks one read with no escape (see
  // Value::is_plain_string).
  static unsigned char string_tag(unsigned char tag, bool plain) noexcept {
    return static_cast<unsigned char>(tag | (plain ? Value::kPlainText : 0));
  }
  static Value staged_string(std::size_t offset, std::size_t length, bool plain) noexcept {
    Value out;
    out.set_block(string_tag(Value::kString | Value::kStaged, plain),
                  reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)), length);
    return out;
  }
  static Value heap_string(std::string_view s, bool plain) {
    Value out(s);
    out.raw_[Value::kTag] = string_tag(out.raw_[Value::kTag], plain);
    return out;
  }
  // A string read with no escape that views its bytes where they lie in
  // the text, which outlives the value.
  static Value viewed_string(std::string_view s) noexcept {
    Value out;
    out.set_block(Value::kString | Value::kViewed | Value::kPlainText, s.data(), s.size());
    return out;
  }
  // A big integer whose literal lies at `offset` of the staging bytes.
  static Value staged_big_integer(std::size_t offset, std::size_t length) noexcept {
    Value out;
    out.set_block(static_cast<unsigned char>(Value::kFloat | Value::kDigits | Value::kStaged),
                  reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)), length);
    return out;
  }
  static void set_staged_key(Key& out, std::size_t offset, std::size_t length) noexcept {
    detail::store_words(out.raw_, static_cast<std::uint64_t>(offset),
                        static_cast<std::uint64_t>(length) | (std::uint64_t{Key::kHeapFlag | Key::kStagedFlag} << 56));
  }

  // Short strings and keys built as their two words. `wide` says that 16
  // bytes from s.data() may be read, so the bytes come in two loads masked to
  // the length instead of a copy of unknown length.
  static Value inline_string(std::string_view s, bool wide, bool plain = false) noexcept {
    std::uint64_t w0 = 0;
    std::uint64_t w1 = 0;
    short_words(s, wide, w0, w1);
    Value out;
    detail::store_words(out.raw_, w0,
                        w1 | (std::uint64_t{s.size()} << 48) |
                            (std::uint64_t{string_tag(Value::kString, plain)} << 56));
    return out;
  }
  static void set_inline_key(Key& out, std::string_view s, bool wide) noexcept {
    std::uint64_t w0 = 0;
    std::uint64_t w1 = 0;
    short_words(s, wide, w0, w1);
    detail::store_words(out.raw_, w0, w1 | (std::uint64_t{s.size()} << 56));
  }
  // The bytes of a key, staged or not, given the staging bytes.
  static std::string_view key_bytes(const Key& k, const unsigned char* staging) noexcept {
    if (k.raw_[Key::kInline] != (Key::kHeapFlag | Key::kStagedFlag)) return k.view();
    return {reinterpret_cast<const char*>(staging) + detail::load_word(k.raw_),
            static_cast<std::size_t>(detail::load_word(k.raw_ + 8) & detail::kLengthMask)};
  }
  // Inline keys are zero-padded with their length last, so byte order is the
  // order of their two words read big-endian.
  static bool is_inline(const Key& k) noexcept { return (k.raw_[Key::kInline] & Key::kHeapFlag) == 0; }
  static std::uint64_t key_word(const Key& k, int i) noexcept { return detail::load_word(k.raw_ + 8 * i); }
  static bool both_inline(const Key& a, const Key& b) noexcept {
    return ((a.raw_[Key::kInline] | b.raw_[Key::kInline]) & Key::kHeapFlag) == 0;
  }
  static bool inline_less(const Key& a, const Key& b) noexcept {
    const std::uint64_t a0 = std::byteswap(detail::load_word(a.raw_));
    const std::uint64_t b0 = std::byteswap(detail::load_word(b.raw_));
    if (a0 != b0) return a0 < b0;
    return std::byteswap(detail::load_word(a.raw_ + 8)) < std::byteswap(detail::load_word(b.raw_ + 8));
  }
  static bool inline_equal(const Key& a, const Key& b) noexcept {
    return detail::load_word(a.raw_) == detail::load_word(b.raw_) &&
           detail::load_word(a.raw_ + 8) == detail::load_word(b.raw_ + 8);
  }

  // Lays out items[0..n) (scalars, inline strings, empty containers or staged
  // values) at offset `at` of `base`; a staged offset s becomes the place
  // data_at + s relative to the value itself. The items keep nothing to free.
  static void place_values(unsigned char* base, std::size_t at, const Value* items, std::size_t n,
                           std::size_t data_at) noexcept;
  // The same for the members members[order[k]] (members[k] when order is null).
  static void place_members(unsigned char* base, std::size_t at, const Member* members,
                            const std::uint32_t* order, std::size_t n, std::size_t data_at) noexcept;
  // A frozen object of the n members placed at header_at + kFrozenHeader of
  // `bytes`, which end its `size` bytes, the subtree they refer to laid out
  // before them. The adopting form takes `bytes` (from std::malloc) and
  // shrinks it to `size`; the other copies.
  static Value adopt_frozen_object(unsigned char* bytes, std::size_t size, std::size_t header_at,
                                   std::size_t n) noexcept;
  static Value copy_frozen_object(const unsigned char* bytes, std::size_t size, std::size_t header_at,
                                  std::size_t n);
  static constexpr std::size_t kFrozenHeader = Value::kFrozenHeader;

 private:
  // The bytes of s (at most 15) as two little-endian words, zero-padded.
  static void short_words(std::string_view s, bool wide, std::uint64_t& w0, std::uint64_t& w1) noexcept {
    const std::size_t n = s.size();
    if (wide) {
      w0 = detail::load_word(reinterpret_cast<const unsigned char*>(s.data()));
      w1 = detail::load_word(reinterpret_cast<const unsigned char*>(s.data()) + 8);
    } else {
      unsigned char bytes[16] = {};
      if (n != 0) std::memcpy(bytes, s.data(), n);
      w0 = detail::load_word(bytes);
      w1 = detail::load_word(bytes + 8);
    }
    if (n < 8) {
      w0 &= n == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * n);
      w1 = 0;
    } else {
      w1 &= n == 8 ? 0 : ~std::uint64_t{0} >> (64 - 8 * (n - 8));
    }
  }
  static std::uint64_t relative(std::size_t data_at, std::uint64_t staged_offset, const unsigned char* base,
                                const unsigned char* at) noexcept {
    return static_cast<std::uint64_t>(data_at) + staged_offset - static_cast<std::uint64_t>(at - base);
  }
  static void place(Value& out, const Value& v, const unsigned char* base, std::size_t data_at) noexcept {
    std::memcpy(out.raw_, v.raw_, sizeof out.raw_);
    if ((v.tag() & Value::kStaged) == 0) return;
    detail::store_word(out.raw_, relative(data_at, v.word0(), base, out.raw_));
    out.raw_[Value::kTag] = static_cast<unsigned char>((v.tag() & ~Value::kStaged) | Value::kRelative);
  }
  static void place(Key& out, const Key& k, const unsigned char* base, std::size_t data_at) noexcept {
    std::memcpy(out.raw_, k.raw_, sizeof out.raw_);
    if (k.raw_[Key::kInline] != (Key::kHeapFlag | Key::kStagedFlag)) return;
    detail::store_word(out.raw_, relative(data_at, detail::load_word(k.raw_), base, out.raw_));
    out.raw_[Key::kInline] = Key::kHeapFlag | Key::kRelativeFlag;
  }
};

}  // namespace nolvex::json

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

  // A string, array or object whose bytes, elements or members lie at
  // `offset` of the staging bytes. It owns nothing and means nothing outside
  // the parse until placed.
  static Value staged(Kind kind, std::size_t offset, std::size_t length) noexcept {
    Value out;
    out.set_block(static_cast<unsigned char>(static_cast<unsigned char>(kind) | Value::kStaged),
                  reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)), length);
    return out;
  }
  static Key staged_key(std::size_t offset, std::size_t length) noexcept {
    Key out;
    detail::store_word(out.raw_, static_cast<std::uint64_t>(offset));
    detail::store_word(out.raw_ + 8, static_cast<std::uint64_t>(length) |
                                         (std::uint64_t{Key::kHeapFlag | Key::kStagedFlag} << 56));
    return out;
  }
  // The bytes of a key, staged or not, given the staging bytes.
  static std::string_view key_bytes(const Key& k, const unsigned char* staging) noexcept {
    if (k.raw_[Key::kInline] != (Key::kHeapFlag | Key::kStagedFlag)) return k.view();
    return {reinterpret_cast<const char*>(staging) + detail::load_word(k.raw_),
            static_cast<std::size_t>(detail::load_word(k.raw_ + 8) & detail::kLengthMask)};
  }
  // Inline keys are zero-padded with their length last, so byte order is the
  // order of their two words read big-endian.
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
  // A frozen object of the n members placed at header_at + 16 of `bytes`,
  // the subtree they refer to laid out before them. The adopting form takes
  // `bytes` (from std::malloc) and shrinks it to `size`; the other copies.
  static Value adopt_frozen_object(unsigned char* bytes, std::size_t size, std::size_t header_at,
                                   std::size_t n) noexcept;
  static Value copy_frozen_object(const unsigned char* bytes, std::size_t size, std::size_t header_at,
                                  std::size_t n);
  static constexpr std::size_t kFrozenHeader = Value::kFrozenHeader;

 private:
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

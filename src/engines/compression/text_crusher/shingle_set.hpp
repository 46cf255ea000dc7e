// The shingles the text crusher has kept: runs of one to three token ids,
// looked up once or twice for every token of every unit the budget reaches.
// On large texts the set outgrows the caches, so it is flat (one probe is
// one cache line, found ahead of time with `prefetch`) and narrow: while
// every id fits in 21 bits a shingle packs into one 64-bit word, and the set
// moves once to 16-byte entries when an id does not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/zeroed_array.hpp"

namespace nolvex::compression {

struct Shingle {
  std::array<std::uint32_t, 3> ids{};
  std::uint32_t len = 0;  // 1 to 3; the ids past it are 0
  friend bool operator==(const Shingle&, const Shingle&) = default;
};

// A slot of a table of `mask + 1` (a power of two) slots for hash `h`:
// multiplicative hashing, folded so the high bits of the product count.
inline std::size_t hash_slot(std::uint64_t h, std::size_t mask) {
  h *= 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(h >> 32 ^ h) & mask;
}

class ShingleSet {
 public:
  // Ids above `narrow_limit` do not pack; below 2^21 - 1 only for tests.
  static constexpr std::uint32_t kNarrowLimit = (1U << 21) - 2;
  explicit ShingleSet(std::uint32_t narrow_limit = kNarrowLimit);

  // Ids up to `max_id` are about to be used; widens the set when they do not pack.
  void admit_ids(std::uint32_t max_id);
  [[nodiscard]] bool contains(const Shingle& s) const;
  void insert(const Shingle& s);
  // Asks for the slots of `shingles` ahead of their probes: on large texts
  // each probe misses the caches, and asked for together the misses overlap.
  void prefetch(std::span<const Shingle> shingles) const;
  // How many of `shingles` the set holds.
  [[nodiscard]] std::size_t count_present(std::span<const Shingle> shingles) const;
  void insert_all(std::span<const Shingle> shingles);
  // Room for `count` shingles in all, so that a set whose final size can be
  // foreseen is not rebuilt at every doubling; at most four times the
  // present room at once, as the foresight may be wrong.
  void reserve(std::size_t count);
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool wide() const { return wide_; }

 private:
  struct Wide {
    std::uint64_t lo = 0;  // ids[0] | ids[1] << 32
    std::uint64_t hi = 0;  // ids[2] | len << 32, never 0 for a shingle
    friend bool operator==(const Wide&, const Wide&) = default;
  };
  [[nodiscard]] static std::uint64_t pack(const Shingle& s);
  [[nodiscard]] static Wide widen(const Shingle& s);
  [[nodiscard]] Shingle unpack(std::uint64_t key) const;
  void rehash(std::size_t capacity);

  std::uint32_t narrow_limit_;
  bool wide_ = false;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
  support::ZeroedArray<std::uint64_t> narrow_;  // 0 is an empty slot
  support::ZeroedArray<Wide> wide_slots_;       // hi == 0 is an empty slot
};

}  // namespace nolvex::compression

// The shingles the text crusher has kept: runs of one to three token ids,
// looked up once or twice for every token of every unit the budget reaches.
// On large texts the set outgrows the caches, so it is flat (one probe is
// one cache line, found ahead of time with `prefetch`) and narrow: while
// every id fits in 21 bits a shingle packs into one 64-bit word, and the set
// moves once to 16-byte entries when an id does not. Ids are handed out in
// order of first sight, so a text's common words have the smallest; runs of
// three ids that are all small are bits of a table with a place for each
// such run, small enough to stay in the caches where the hash table would
// not: on prose it holds most shingles, and the hash table few.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

// A shingle as the set stores it, made once by ShingleSet::key_of and then
// hashed and compared as two words: while the set is narrow `lo` packs the
// whole shingle and `hi` is 0. Equal keys are equal shingles.
struct ShingleKey {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  friend bool operator==(const ShingleKey&, const ShingleKey&) = default;
  friend bool operator<(const ShingleKey& a, const ShingleKey& b) { return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi; }
};

class ShingleSet {
 public:
  // Ids above `narrow_limit` do not pack; below 2^21 - 1 only for tests.
  static constexpr std::uint32_t kNarrowLimit = (1U << 21) - 2;
  // Runs of three ids below 2^dense_bits go to the table of bits, of
  // 2^(3 dense_bits) bits: 2 MB at most, less for short texts.
  static constexpr unsigned kDenseBits = 8;
  explicit ShingleSet(std::uint32_t narrow_limit = kNarrowLimit, unsigned dense_bits = kDenseBits);

  // Ids up to `max_id` are about to be used; widens the set when they do not
  // pack. Keys made before it widens are no longer valid.
  void admit_ids(std::uint32_t max_id);
  [[nodiscard]] ShingleKey key_of(const Shingle& s) const {
    if (wide_) {
      return {std::uint64_t{s.ids[0]} | std::uint64_t{s.ids[1]} << 32, std::uint64_t{s.ids[2]} | std::uint64_t{s.len} << 32};
    }
    return {pack(s), 0};
  }
  [[nodiscard]] bool contains(const ShingleKey& key) const;
  [[nodiscard]] bool contains(const Shingle& s) const { return contains(key_of(s)); }
  void insert(const ShingleKey& key);
  void insert(const Shingle& s) { insert(key_of(s)); }
  // Where `probe` looks a key of key_of up: its place in the table of bits,
  // or kHashed. Found ahead by the threads that make the keys, it is work
  // the one thread that judges them does not do.
  static constexpr std::uint32_t kHashed = ~std::uint32_t{0};
  [[nodiscard]] std::uint32_t place_of(const ShingleKey& key) const {
    const std::size_t place = dense_place(key);
    return place == kNotDense ? kHashed : static_cast<std::uint32_t>(place);
  }
  // Asks for the lines of `keys`, at `places`, ahead of their probes: on
  // large texts each probe misses the caches, and asked for together the
  // misses overlap.
  void prefetch(std::span<const ShingleKey> keys, std::span<const std::uint32_t> places) const;
  // How many of `keys` the set holds.
  [[nodiscard]] std::size_t count_present(std::span<const ShingleKey> keys) const;
  void insert_all(std::span<const ShingleKey> keys);
  // count_present and insert_all with one probe per key, for keys that are
  // distinct, at their `places`: `probe` makes room for all of them, counts
  // those present and leaves in `slots` where each is or would go;
  // `insert_probed` then puts the absent ones there, before any other
  // change to the set.
  std::size_t probe(std::span<const ShingleKey> keys, std::span<const std::uint32_t> places,
                    std::vector<std::size_t>& slots);
  void insert_probed(std::span<const ShingleKey> keys, std::span<const std::size_t> slots);
  // Room for `count` shingles in all, so that a set whose final size can be
  // foreseen is not rebuilt at every doubling; at most four times the
  // present room at once, as the foresight may be wrong.
  void reserve(std::size_t count);
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool wide() const { return wide_; }

 private:
  static constexpr unsigned kFieldBits = 21;
  // A slot of `probe` with this bit is a place in the table of bits.
  static constexpr std::size_t kDenseSlot = std::size_t{1} << (8 * sizeof(std::size_t) - 1);
  static constexpr std::size_t kNotDense = ~std::size_t{0};
  // The place of a run of three small ids in the table of bits, else kNotDense.
  [[nodiscard]] std::size_t dense_place(const ShingleKey& key) const {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;
    if (wide_) {
      if (key.hi >> 32 != 3) return kNotDense;
      a = key.lo & 0xFFFFFFFF;
      b = key.lo >> 32;
      c = key.hi & 0xFFFFFFFF;
    } else {
      // A field of 0 (a shorter shingle) wraps below, and so is no small id.
      const std::uint64_t ids = key.lo - (1 | std::uint64_t{1} << kFieldBits | std::uint64_t{1} << (2 * kFieldBits));
      a = ids & kIdMask;
      b = ids >> kFieldBits & kIdMask;
      c = ids >> (2 * kFieldBits);
    }
    if ((a | b | c) >> dense_bits_ != 0) return kNotDense;
    return a << (2 * dense_bits_) | b << dense_bits_ | c;
  }
  [[nodiscard]] bool dense_has(std::size_t place) const { return (dense_[place >> 6] >> (place & 63) & 1) != 0; }
  void dense_add(std::size_t place) {
    std::uint64_t& word = dense_[place >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (place & 63);
    size_ += (word & bit) == 0 ? 1 : 0;
    word |= bit;
  }
  static constexpr std::uint64_t kIdMask = (std::uint64_t{1} << kFieldBits) - 1;
  // Each field holds an id plus one, so a shorter shingle leaves zero fields
  // and no two shingles share a key; 0 itself is no shingle.
  [[nodiscard]] static std::uint64_t pack(const Shingle& s) {
    std::uint64_t key = std::uint64_t{s.ids[0]} + 1;
    if (s.len > 1) key |= (std::uint64_t{s.ids[1]} + 1) << kFieldBits;
    if (s.len > 2) key |= (std::uint64_t{s.ids[2]} + 1) << (2 * kFieldBits);
    return key;
  }
  [[nodiscard]] Shingle unpack(std::uint64_t key) const;
  void rehash(std::size_t capacity);

  std::uint32_t narrow_limit_;
  unsigned dense_bits_;
  bool wide_ = false;
  std::size_t size_ = 0;    // shingles in all
  std::size_t hashed_ = 0;  // of which in the hash table
  std::size_t mask_ = 0;
  support::ZeroedArray<std::uint64_t> narrow_;      // 0 is an empty slot
  support::ZeroedArray<ShingleKey> wide_slots_;     // hi == 0 is an empty slot
  support::ZeroedArray<std::uint64_t> dense_;       // the table of bits
};

}  // namespace nolvex::compression

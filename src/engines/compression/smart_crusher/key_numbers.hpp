// Numbers for the distinct keys of an array's object rows, given in order of
// first appearance, from one open-addressed table of key numbers. Rows of
// many key sets meet hundreds of keys, and an ordered map of them compares
// key bytes at every level of every lookup; here a lookup is a hash and,
// nearly always, one comparison. The keys are views into the rows, which
// must outlive the table.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "hash/table_hash.hpp"
#include "support/panic.hpp"
#include "support/words.hpp"

namespace nolvex::compression {

class KeyNumbers {
 public:
  // Sized for `expected` keys; the table grows past them.
  explicit KeyNumbers(std::size_t expected = 16)
      : slots_(std::bit_ceil(std::clamp<std::size_t>(2 * expected, 16, 4096))), mask_(slots_.size() - 1) {}

  // The key's number, and whether the key is new.
  std::pair<std::uint32_t, bool> add(std::string_view key) {
    const std::uint64_t hash = nolvex::hash::table_hash(key);
    const std::size_t i = slot_of(key, hash);
    if (slots_[i] != 0) return {slots_[i] - 1, false};
    NOLVEX_ASSERT(keys_.size() < std::numeric_limits<std::uint32_t>::max(), "too many distinct keys");
    keys_.push_back(key);
    hashes_.push_back(hash);
    slots_[i] = static_cast<std::uint32_t>(keys_.size());
    if (2 * keys_.size() > slots_.size()) grow();
    return {static_cast<std::uint32_t>(keys_.size() - 1), true};
  }
  std::optional<std::uint32_t> find(std::string_view key) const {
    const std::uint32_t slot = slots_[slot_of(key, nolvex::hash::table_hash(key))];
    if (slot == 0) return std::nullopt;
    return slot - 1;
  }

  // The key numbers in the keys' byte order. A key's first sixteen bytes as
  // two big-endian numbers order it as far as they go, and most keys differ
  // there (many share their first eight: "request_1", "request_2"), so a
  // sort of many keys rarely compares their bytes.
  std::vector<std::uint32_t> byte_order() const {
    // Sorted with their numbers beside them, so a comparison reads the two
    // entries it compares and no table elsewhere.
    struct Prefix {
      std::uint64_t high, low;
      std::uint32_t n;
    };
    const auto word_at = [](std::string_view key, std::size_t from) {
      if (from + 8 <= key.size()) {
        const auto word = words::load<std::uint64_t>(key.data() + from);
        return std::endian::native == std::endian::little ? std::byteswap(word) : word;
      }
      std::uint64_t word = 0;
      for (std::size_t i = from; i < key.size(); ++i) {
        word |= std::uint64_t{static_cast<unsigned char>(key[i])} << (8 * (from + 7 - i));
      }
      return word;
    };
    std::vector<Prefix> prefixes(keys_.size());
    for (std::uint32_t n = 0; n < keys_.size(); ++n) prefixes[n] = Prefix{word_at(keys_[n], 0), word_at(keys_[n], 8), n};
    std::sort(prefixes.begin(), prefixes.end(), [&](const Prefix& a, const Prefix& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      return keys_[a.n] < keys_[b.n];
    });
    std::vector<std::uint32_t> order(keys_.size());
    for (std::size_t i = 0; i < prefixes.size(); ++i) order[i] = prefixes[i].n;
    return order;
  }

  std::size_t size() const { return keys_.size(); }
  std::string_view key(std::uint32_t n) const { return keys_[n]; }
  // Every key, by number.
  std::span<const std::string_view> keys() const { return keys_; }

 private:
  // The key's slot, or the empty slot where it would go.
  std::size_t slot_of(std::string_view key, std::uint64_t hash) const {
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0 || (hashes_[slot - 1] == hash && words::same_text(keys_[slot - 1], key))) return i;
    }
  }
  void grow() {
    slots_.assign(2 * slots_.size(), 0);
    mask_ = slots_.size() - 1;
    for (std::uint32_t n = 0; n < keys_.size(); ++n) {
      std::size_t i = hashes_[n] & mask_;
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = n + 1;
    }
  }

  std::vector<std::uint32_t> slots_;  // 0: empty, else key number + 1
  std::size_t mask_;
  std::vector<std::string_view> keys_;
  std::vector<std::uint64_t> hashes_;
};

}  // namespace nolvex::compression

#include "engines/compression/text_crusher/shingle_set.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace nolvex::compression {

namespace {

constexpr std::uint64_t kFieldMask = (std::uint64_t{1} << 21) - 1;
constexpr std::size_t kFirstCapacity = 1024;

std::size_t wide_slot_hash(const ShingleKey& key, std::size_t mask) {
  return hash_slot(key.lo ^ std::rotl(key.hi, 29), mask);
}

// Calls `place` with each key of `old`. Half the slots are empty, and a
// branch on each would be mispredicted as often as not, so a stretch's keys
// are gathered first, each slot copied and counted only when it holds one.
template <class Slot, class IsKey, class Place>
void move_keys(const support::ZeroedArray<Slot>& old, IsKey is_key, Place place) {
  constexpr std::size_t kStretch = 256;
  std::array<Slot, kStretch> keys{};
  for (std::size_t from = 0; from < old.size(); from += kStretch) {
    const std::size_t to = std::min(old.size(), from + kStretch);
    std::size_t count = 0;
    for (std::size_t i = from; i < to; ++i) {
      keys[count] = old[i];
      count += is_key(old[i]) ? 1 : 0;
    }
    for (std::size_t k = 0; k < count; ++k) place(keys[k]);
  }
}

}  // namespace

ShingleSet::ShingleSet(std::uint32_t narrow_limit, unsigned dense_bits)
    : narrow_limit_(std::min(narrow_limit, kNarrowLimit)),
      dense_bits_(std::min(dense_bits, kDenseBits)),
      mask_(kFirstCapacity - 1),
      narrow_(kFirstCapacity),
      dense_(((std::size_t{1} << (3 * dense_bits_)) + 63) / 64) {}

Shingle ShingleSet::unpack(std::uint64_t key) const {
  Shingle s;
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::uint64_t field = key >> (kFieldBits * k) & kFieldMask;
    if (field == 0) break;
    s.ids[k] = static_cast<std::uint32_t>(field - 1);
    s.len = k + 1;
  }
  return s;
}

void ShingleSet::admit_ids(std::uint32_t max_id) {
  if (wide_ || max_id <= narrow_limit_) return;
  const support::ZeroedArray<std::uint64_t> old = std::move(narrow_);
  wide_ = true;
  size_ -= hashed_;
  hashed_ = 0;
  wide_slots_ = support::ZeroedArray<ShingleKey>(mask_ + 1);
  for (const std::uint64_t key : old) {
    if (key != 0) insert(key_of(unpack(key)));
  }
}

// On prose most keys are bits, and the table of bits outgrows a core's own
// cache too, so each key's own line is asked for: a hash slot asked for a
// bit's key would only bring a line of the table that no probe reads.
void ShingleSet::prefetch(std::span<const ShingleKey> keys, std::span<const std::uint32_t> places) const {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (places[k] != kHashed) {
      __builtin_prefetch(&dense_[places[k] >> 6]);
    } else if (wide_) {
      __builtin_prefetch(&wide_slots_[wide_slot_hash(keys[k], mask_)]);
    } else {
      __builtin_prefetch(&narrow_[hash_slot(keys[k].lo, mask_)]);
    }
  }
}

std::size_t ShingleSet::count_present(std::span<const ShingleKey> keys) const {
  std::size_t present = 0;
  for (const ShingleKey& key : keys) present += contains(key) ? 1 : 0;
  return present;
}

void ShingleSet::insert_all(std::span<const ShingleKey> keys) {
  for (const ShingleKey& key : keys) insert(key);
}

std::size_t ShingleSet::probe(std::span<const ShingleKey> keys, std::span<const std::uint32_t> places,
                              std::vector<std::size_t>& slots) {
  while (2 * (hashed_ + keys.size()) > mask_ + 1) rehash(2 * (mask_ + 1));
  slots.resize(keys.size());
  std::size_t present = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const ShingleKey& key = keys[k];
    if (places[k] != kHashed) {
      present += dense_has(places[k]) ? 1 : 0;
      slots[k] = places[k] | kDenseSlot;
      continue;
    }
    std::size_t i = 0;
    if (wide_) {
      for (i = wide_slot_hash(key, mask_); wide_slots_[i].hi != 0 && wide_slots_[i] != key; i = (i + 1) & mask_) {
      }
      present += wide_slots_[i].hi != 0 ? 1 : 0;
    } else {
      for (i = hash_slot(key.lo, mask_); narrow_[i] != 0 && narrow_[i] != key.lo; i = (i + 1) & mask_) {
      }
      present += narrow_[i] != 0 ? 1 : 0;
    }
    slots[k] = i;
  }
  return present;
}

// A slot left for an absent key may since have taken another of the keys;
// then the next free one is the key's, as no key is there twice.
void ShingleSet::insert_probed(std::span<const ShingleKey> keys, std::span<const std::size_t> slots) {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::size_t i = slots[k];
    if ((i & kDenseSlot) != 0) {
      dense_add(i & ~kDenseSlot);
      continue;
    }
    if (wide_) {
      if (wide_slots_[i] == keys[k]) continue;
      while (wide_slots_[i].hi != 0) i = (i + 1) & mask_;
      wide_slots_[i] = keys[k];
    } else {
      if (narrow_[i] == keys[k].lo) continue;
      while (narrow_[i] != 0) i = (i + 1) & mask_;
      narrow_[i] = keys[k].lo;
    }
    ++size_;
    ++hashed_;
  }
}

bool ShingleSet::contains(const ShingleKey& key) const {
  if (const std::size_t place = dense_place(key); place != kNotDense) return dense_has(place);
  if (wide_) {
    for (std::size_t i = wide_slot_hash(key, mask_);; i = (i + 1) & mask_) {
      if (wide_slots_[i] == key) return true;
      if (wide_slots_[i].hi == 0) return false;
    }
  }
  for (std::size_t i = hash_slot(key.lo, mask_);; i = (i + 1) & mask_) {
    if (narrow_[i] == key.lo) return true;
    if (narrow_[i] == 0) return false;
  }
}

void ShingleSet::insert(const ShingleKey& key) {
  if (const std::size_t place = dense_place(key); place != kNotDense) return dense_add(place);
  // At most half full, so a probe ends after a few slots.
  if (2 * (hashed_ + 1) > mask_ + 1) rehash(2 * (mask_ + 1));
  if (wide_) {
    for (std::size_t i = wide_slot_hash(key, mask_);; i = (i + 1) & mask_) {
      if (wide_slots_[i] == key) return;
      if (wide_slots_[i].hi == 0) {
        wide_slots_[i] = key;
        ++size_;
        ++hashed_;
        return;
      }
    }
  }
  for (std::size_t i = hash_slot(key.lo, mask_);; i = (i + 1) & mask_) {
    if (narrow_[i] == key.lo) return;
    if (narrow_[i] == 0) {
      narrow_[i] = key.lo;
      ++size_;
      ++hashed_;
      return;
    }
  }
}

// The count foreseen is of all shingles; the hash table's share of it is
// foreseen to stay what it is.
void ShingleSet::reserve(std::size_t count) {
  const std::size_t capacity = mask_ + 1;
  if (size_ > 0) count = static_cast<std::size_t>(static_cast<double>(count) * static_cast<double>(hashed_) / static_cast<double>(size_));
  if (count <= capacity / 2) return;
  rehash(std::min(std::bit_ceil(2 * count), 4 * capacity));
}

// The keys move as they are, so the size stays.
void ShingleSet::rehash(std::size_t capacity) {
  mask_ = capacity - 1;
  if (wide_) {
    const support::ZeroedArray<ShingleKey> old = std::exchange(wide_slots_, support::ZeroedArray<ShingleKey>(capacity));
    move_keys(old, [](const ShingleKey& key) { return key.hi != 0; }, [&](const ShingleKey& key) {
      std::size_t i = wide_slot_hash(key, mask_);
      while (wide_slots_[i].hi != 0) i = (i + 1) & mask_;
      wide_slots_[i] = key;
    });
  } else {
    const support::ZeroedArray<std::uint64_t> old =
        std::exchange(narrow_, support::ZeroedArray<std::uint64_t>(capacity));
    move_keys(old, [](std::uint64_t key) { return key != 0; }, [&](std::uint64_t key) {
      std::size_t i = hash_slot(key, mask_);
      while (narrow_[i] != 0) i = (i + 1) & mask_;
      narrow_[i] = key;
    });
  }
}

}  // namespace nolvex::compression

#include "engines/compression/smart_crusher/key_shapes.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "hash/table_hash.hpp"
#include "support/panic.hpp"
#include "support/words.hpp"

namespace nolvex::compression {

namespace {

// The first size of the table of key lists met, in slots; it grows to hold
// twice as many slots as lists.
constexpr std::size_t kMinLists = 16, kMaxFirstLists = 1024;
constexpr std::size_t kPresizedKeys = 512;

// A key's share of its list's slot. The slot is only a guess that the lists
// are then compared on, so an inline key's sixteen bytes serve as they are.
std::uint64_t key_hash(const json::Key& key) {
  if (const unsigned char* raw = key.inline_bytes()) {
    return hash::detail::block(words::load<std::uint64_t>(raw), words::load<std::uint64_t>(raw + 8));
  }
  return hash::table_hash(key.view());
}

}  // namespace

// Sized for a key per row, up to a few hundred: arrays of many key sets meet
// that many keys, and a table grown to them from the smallest size rehashes
// every key several times.
KeyShapes::KeyShapes(RowList rows) : numbers_(std::min(rows.size(), kPresizedKeys)) {
  // Rows of many key sets often take them in turn, so a new run's key list
  // is mostly one an earlier run had: found here by its first and last keys
  // and length, it is compared key with key, two words each, instead of each
  // key being looked up. Every list met stays found: rows that take many
  // lists in turn would otherwise push each other's out.
  std::vector<std::uint32_t> table(std::bit_ceil(std::clamp(rows.size(), kMinLists, kMaxFirstLists)), 0);  // list + 1
  std::size_t mask = table.size() - 1;
  std::vector<std::span<const json::Member>> firsts;  // each list's first row
  std::vector<std::uint64_t> hashes;  // each list's
  // The rows of each list, added to its keys' counts once at the end.
  std::vector<std::size_t> list_rows;
  const auto grow = [&] {
    table.assign(2 * table.size(), 0);
    mask = table.size() - 1;
    for (std::size_t list = 0; list < hashes.size(); ++list) {
      std::size_t i = hashes[list] & mask;
      while (table[i] != 0) i = (i + 1) & mask;
      table[i] = static_cast<std::uint32_t>(list + 1);
    }
  };
  const auto open = [&](std::span<const json::Member> row) {
    const std::uint64_t hash =
        (row.empty() ? 0 : key_hash(row.front().first) ^ std::rotl(key_hash(row.back().first), 17)) +
        row.size() * hash::detail::kMulA;
    std::size_t i = hash & mask;
    for (; table[i] != 0; i = (i + 1) & mask) {
      const std::uint32_t list = table[i] - 1;
      if (hashes[list] == hash && same_keys(row, firsts[list])) {
        run_list_.push_back(list);
        return;
      }
    }
    for (const json::Member& member : row) {
      const auto [at, is_new] = numbers_.add(member.first);
      if (is_new) members_.push_back(0);
      list_keys_.push_back(at);
    }
    NOLVEX_ASSERT(firsts.size() < std::numeric_limits<std::uint32_t>::max(), "too many key lists");
    table[i] = static_cast<std::uint32_t>(firsts.size() + 1);
    run_list_.push_back(firsts.size());
    firsts.push_back(row);
    hashes.push_back(hash);
    list_rows.push_back(0);
    list_start_.push_back(list_keys_.size());
    if (2 * firsts.size() > table.size()) grow();
  };
  const auto close = [&](std::size_t rows_in_run) {
    list_rows[run_list_.back()] += rows_in_run;
    runs_.push_back(rows_in_run);
  };

  // A run per row at most; rows of many key sets that take them in turn come
  // near that, and growing to it copies each list several times.
  runs_.reserve(rows.size());
  run_list_.reserve(rows.size());
  list_start_.push_back(0);
  std::span<const json::Member> shape;
  std::size_t run = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r + kPrefetchRows < rows.size()) prefetch_members(rows[r + kPrefetchRows]);
    const std::span<const json::Member> row = members_of(rows[r]);
    if (run > 0 && same_keys(row, shape)) {
      ++run;
      continue;
    }
    if (run > 0) close(run);
    open(row);
    shape = row;
    run = 1;
  }
  if (run > 0) close(run);
  for (std::size_t list = 0; list < list_rows.size(); ++list) {
    for (std::size_t i = list_start_[list]; i < list_start_[list + 1]; ++i) members_[list_keys_[i]] += list_rows[list];
  }
}

void KeyShapes::order() const {
  if (ordered_) return;
  order_ = numbers_.byte_order();
  census_.reserve(order_.size());
  for (const std::uint32_t n : order_) census_.emplace_back(numbers_.key(n), members_[n]);
  ordered_ = true;
}

}  // namespace nolvex::compression

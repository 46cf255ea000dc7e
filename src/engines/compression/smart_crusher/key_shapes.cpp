#include "engines/compression/smart_crusher/key_shapes.hpp"

#include <algorithm>
#include <bit>

#include "hash/table_hash.hpp"
#include "support/words.hpp"

namespace nolvex::compression {

namespace {

// Key lists remembered by their first and last keys and length, one a slot.
constexpr std::size_t kMinRecent = 16, kMaxRecent = 1024;

// A key's share of its list's slot. The slot is only a guess that the lists
// are then compared on, so an inline key's sixteen bytes serve as they are.
std::uint64_t key_hash(const json::Key& key) {
  if (const unsigned char* raw = key.inline_bytes()) {
    return hash::detail::block(words::load<std::uint64_t>(raw), words::load<std::uint64_t>(raw + 8));
  }
  return hash::table_hash(key.view());
}

}  // namespace

KeyShapes::KeyShapes(RowList rows) {
  // Rows of many key sets often take them in turn, so a new run's key list
  // is mostly one an earlier run had: found here, it is compared key with
  // key, two words each, instead of each key being looked up.
  std::vector<std::uint32_t> recent(std::bit_ceil(std::clamp(rows.size(), kMinRecent, kMaxRecent)), 0);  // list + 1
  const std::size_t mask = recent.size() - 1;
  std::vector<std::span<const json::Member>> firsts;  // each list's first row
  // The rows of each list, added to its keys' counts once at the end.
  std::vector<std::size_t> list_rows;
  const auto open = [&](std::span<const json::Member> row) {
    const std::uint64_t hash = row.empty() ? 0 : key_hash(row.front().first) ^ std::rotl(key_hash(row.back().first), 17);
    std::uint32_t& slot = recent[(hash + row.size() * hash::detail::kMulA) & mask];
    if (slot != 0 && same_keys(row, firsts[slot - 1])) {
      run_list_.push_back(slot - 1);
      return;
    }
    for (const json::Member& member : row) {
      const auto [at, is_new] = numbers_.add(member.first);
      if (is_new) members_.push_back(0);
      list_keys_.push_back(at);
    }
    slot = static_cast<std::uint32_t>(firsts.size() + 1);
    run_list_.push_back(firsts.size());
    firsts.push_back(row);
    list_rows.push_back(0);
    list_start_.push_back(list_keys_.size());
  };
  const auto close = [&](std::size_t rows_in_run) {
    list_rows[run_list_.back()] += rows_in_run;
    runs_.push_back(rows_in_run);
  };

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
  order_ = numbers_.byte_order();
  census_.reserve(order_.size());
  for (const std::uint32_t n : order_) census_.emplace_back(numbers_.key(n), members_[n]);
}

}  // namespace nolvex::compression

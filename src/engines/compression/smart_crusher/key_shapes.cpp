#include "engines/compression/smart_crusher/key_shapes.hpp"

#include <algorithm>
#include <bit>

#include "hash/table_hash.hpp"

namespace nolvex::compression {

namespace {

// Runs remembered by their first and last keys and length, one run a slot.
constexpr std::size_t kMinRecent = 16, kMaxRecent = 1024;

}  // namespace

KeyShapes::KeyShapes(RowList rows) {
  // Rows of many key sets often take them in turn, so a new run's key list
  // is mostly one an earlier run had: found here, it is compared key with
  // key, two words each, instead of each key being looked up.
  std::vector<std::uint32_t> recent(std::bit_ceil(std::clamp(rows.size(), kMinRecent, kMaxRecent)), 0);  // run + 1
  const std::size_t mask = recent.size() - 1;
  std::vector<std::span<const json::Member>> firsts;  // each run's first row
  const auto open = [&](std::span<const json::Member> row) {
    const std::uint64_t hash =
        row.empty() ? 0
                    : hash::table_hash(row.front().first.view()) ^ std::rotl(hash::table_hash(row.back().first.view()), 17);
    std::uint32_t& slot = recent[(hash + row.size() * hash::detail::kMulA) & mask];
    if (slot != 0 && same_keys(row, firsts[slot - 1])) {
      // Each key pushed is read before the push, so a growth moves nothing unread.
      for (std::size_t i = run_start_[slot - 1], to = run_start_[slot]; i < to; ++i) {
        const std::uint32_t key = run_keys_[i];
        run_keys_.push_back(key);
      }
    } else {
      for (const json::Member& member : row) {
        const auto [at, is_new] = numbers_.add(member.first);
        if (is_new) members_.push_back(0);
        run_keys_.push_back(at);
      }
      slot = static_cast<std::uint32_t>(firsts.size() + 1);
    }
    firsts.push_back(row);
    run_start_.push_back(run_keys_.size());
  };
  const auto close = [&](std::size_t rows_in_run) {
    for (const std::uint32_t key : run_keys(runs_.size())) members_[key] += rows_in_run;
    runs_.push_back(rows_in_run);
  };

  run_start_.push_back(0);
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
  order_ = numbers_.byte_order();
  census_.reserve(order_.size());
  for (const std::uint32_t n : order_) census_.emplace_back(numbers_.key(n), members_[n]);
}

}  // namespace nolvex::compression

// What the compactor and its text bounds both read of the rows they are
// given: the rows themselves, their key lists, and whether those lists agree
// enough for one table.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

using RowRefs = std::vector<const json::Value*>;

// The rows a compaction reads: the elements of an array, or a chosen few of
// them (a bucket's), either one without a copy.
class RowList {
 public:
  RowList(std::span<const json::Value> values) : values_(values.data()), size_(values.size()) {}
  RowList(const RowRefs& refs) : refs_(refs.data()), size_(refs.size()) {}

  std::size_t size() const { return size_; }
  const json::Value& operator[](std::size_t i) const { return values_ != nullptr ? values_[i] : *refs_[i]; }

 private:
  const json::Value* values_ = nullptr;
  const json::Value* const* refs_ = nullptr;
  std::size_t size_ = 0;
};

// An array needs this many objects before a nested table can pay for its header.
inline constexpr std::size_t kMinNestedRows = 2;

inline bool all_objects(RowList rows) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!rows[r].is_object()) return false;
  }
  return true;
}

// Whether the elements of an array field become a nested compaction.
inline bool nests(std::span<const json::Value> items) {
  return items.size() >= kMinNestedRows && all_objects(items);
}

inline std::span<const json::Member> members_of(const json::Value& row) {
  const auto& object = row.as_object();
  return object.members();
}

// Rows of one array mostly list the same keys in the same order, so a row is
// first compared with the row before it: a plain scan instead of a map search
// per member, a key's two words at a time.
inline bool same_keys(std::span<const json::Member> a, std::span<const json::Member> b) {
  if (a.size() != b.size()) return false;
  if (a.data() == b.data()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first) return false;
  }
  return true;
}

// How many rows hold each key, in key byte order.
using Census = std::vector<std::pair<std::string_view, std::uint64_t>>;

// Each row's members lie somewhere else in the parsed input: asking for a
// later row's members while this one is read hides most of the wait
// (over three bench/ runs, 1-12 % faster on 10 MB of HDFS rows).
inline constexpr std::size_t kPrefetchRows = 4;
inline constexpr std::size_t kCacheLine = 64;

inline void prefetch_members(const json::Value& row) {
  const std::span<const json::Member> members = members_of(row);
  const char* begin = reinterpret_cast<const char*>(members.data());
  const std::size_t bytes = members.size_bytes();
  for (std::size_t at = 0; at < bytes; at += kCacheLine) __builtin_prefetch(begin + at);
}

// Whether enough keys are common to the rows for a table to be built without
// looking for a discriminator: `keys` hold how many rows hold each key, in
// any order, and `count_of` reads that from one of them.
template <typename Keys, typename CountOf = std::identity>
bool keys_uniform(const CompactionConfig& config, const Keys& keys, std::size_t rows, CountOf count_of = {}) {
  const double common_floor = std::ceil(config.key_presence * static_cast<double>(rows));
  std::uint64_t common = 0;
  for (const auto& key : keys) {
    if (static_cast<double>(count_of(key)) >= common_floor) ++common;
  }
  const double uniform = std::empty(keys) ? 1.0 : static_cast<double>(common) / static_cast<double>(std::size(keys));
  return uniform >= config.min_uniform_ratio;
}

}  // namespace nolvex::compression

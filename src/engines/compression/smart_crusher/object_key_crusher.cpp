/*
 * Thins a large object down to a chosen subset of its members, or hands it back whole. An object
 * passes through unchanged, with the passthrough label, in three cases: it has few members, its
 * byte-based token estimate is small, or the adaptive keep count reaches its member count.
 * Otherwise members are kept in layers: first those whose value mentions an error word, then those
 * under 13 estimated tokens, then a head share and a tail share of the keep count, and finally
 * evenly spaced ones until the count is met. The result stays in key order and records the first
 * dropped index.
 */
#include "engines/compression/smart_crusher/object_key_crusher.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "engines/compression/adaptive_sizer.hpp"
#include "engines/compression/smart_crusher/index_set.hpp"
#include "engines/compression/smart_crusher/error_words.hpp"
#include "engines/compression/smart_crusher/number_crusher.hpp"
#include "json/write.hpp"

namespace nolvex::compression {
namespace {

constexpr std::size_t kMaxPassthrough = 8;
constexpr std::uint64_t kMinKeep = 3;
// A member this cheap costs less to keep than to argue about.
constexpr std::uint64_t kSmallMemberTokens = 13;

// Counts about four bytes a token, plus two for the member's punctuation: an 8-byte key with a
// 40-byte value gives 10 + 2 + 2 = 14, just above the small-member threshold.
std::uint64_t token_estimate(std::size_t key_bytes, std::size_t value_bytes) {
  return value_bytes / 4 + key_bytes / 4 + 2;
}

}  // namespace

ObjectCrush crush_object_keys(const json::Object& object, const CrushConfig& config) {
  const std::size_t n = object.size();
  auto passthrough = [&] { return ObjectCrush{object, std::string(kObjectPassthrough), n}; };
  if (n <= kMaxPassthrough) return passthrough();

  const auto& members = object.members();
  std::vector<std::string> values;
  std::vector<std::uint64_t> tokens;
  values.reserve(n);
  tokens.reserve(n);
  std::uint64_t total = 0;
  for (const json::Member& m : members) {
    values.push_back(json::write_compact(m.second));
    tokens.push_back(token_estimate(m.first.size(), values.back().size()));
    total += tokens.back();
  }
  if (total < config.min_object_tokens) return passthrough();

  std::vector<std::string> texts;
  texts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) texts.push_back(std::string(members[i].first.view()) + ": " + values[i]);
  const std::uint64_t k = adaptive_keep_count(texts, kMinKeep, keep_cap(config));
  // A keep count of n or more means nothing would be dropped, so the object is returned whole.
  if (k >= n) return passthrough();

  IndexSet kept(n);
  std::size_t errors = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (mentions_error_word(values[i])) {
      kept.add(i);
      ++errors;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (tokens[i] < kSmallMemberTokens) kept.add(i);
  }
  const std::size_t head = std::min<std::uint64_t>(n, rounded_share(config.head_fraction, k));
  for (std::size_t i = 0; i < head; ++i) kept.add(i);
  const std::size_t tail = std::min<std::uint64_t>(n, rounded_share(config.tail_fraction, k));
  // Tail is capped at n, so n - tail cannot wrap below zero; the head and tail ranges may overlap,
  // and the set absorbs the repeats.
  for (std::size_t i = n - tail; i < n; ++i) kept.add(i);

  if (kept.size() < k) {
    const std::uint64_t gap = k - kept.size();
    // Spreads the remaining gap evenly: with n = 20, k = 6 and 4 kept, a gap of 2 gives stride 19
    // / 3 = 6, so indices 0, 6, 12 and 18 are visited. The loop stops once k plus the error count
    // are kept, so error members do not take the place of spread ones, and an index already kept
    // adds nothing.
    const std::size_t stride = std::max<std::size_t>(1, (n - 1) / (gap + 1));
    for (std::size_t i = 0; i < n; i += stride) {
      if (kept.size() >= k + errors) break;
      kept.add(i);
    }
  }

  ObjectCrush result;
  auto& out = result.object.members_unchecked();  // a subset, still in key order
  out.reserve(kept.size());
  kept.for_each([&](std::size_t i) { out.push_back(members[i]); });
  result.first_dropped = kept.first_missing();
  result.label = "object:adaptive(" + std::to_string(n) + "->" + std::to_string(out.size()) + " keys)";
  return result;
}

}  // namespace nolvex::compression

#include "engines/compression/adaptive_sizer.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "hash/deflate_len.hpp"
#include "hash/simhash.hpp"
#include "support/panic.hpp"

namespace nolvex::compression {

namespace {

constexpr std::size_t kAlwaysKeepBelow = 9;
constexpr int kNearDuplicateBits = 4;       // Hamming distance below this: same item
constexpr std::size_t kVariedKinds = 4;     // representatives that make items varied
constexpr std::size_t kMinJoinedBytes = 200;
constexpr double kRatioGap = 0.15;
constexpr double kRaise = 1.2;

// Whether the fingerprints of the texts fall into at least kVariedKinds groups.
// The greedy pass stops at that many representatives: only "fewer or not" is
// asked, and it keeps the cost linear in n.
template <class Texts>
bool has_varied_items(const Texts& texts) {
  std::array<std::uint64_t, kVariedKinds> reps{};
  std::size_t found = 0;
  bool have_prev = false;
  std::string_view prev;
  std::uint64_t prev_fp = 0;
  for (const auto& t : texts) {
    const std::string_view text = t;
    // Repeated lines are common in logs; a repeat has the same fingerprint.
    if (!have_prev || text != prev) {
      prev_fp = hash::simhash64(text);
      prev = text;
      have_prev = true;
    }
    const std::uint64_t fp = prev_fp;
    bool near = false;
    for (std::size_t i = 0; i < found; ++i) {
      if (hash::hamming_distance(fp, reps[i]) < kNearDuplicateBits) {
        near = true;
        break;
      }
    }
    if (near) continue;
    reps[found++] = fp;
    if (found == kVariedKinds) return true;
  }
  return false;
}

// deflate_len of texts[0..count) joined with "\n", without building the join,
// and its byte length.
template <class Texts>
std::pair<std::uint64_t, std::uint64_t> joined_deflate(const Texts& texts, std::size_t count) {
  hash::DeflateLength d;
  std::uint64_t bytes = 0;
  // Small pieces are gathered so that deflate sees large inputs.
  std::string buf;
  constexpr std::size_t kChunk = 1 << 16;
  buf.reserve(kChunk);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view text = texts[i];
    if (i > 0) buf.push_back('\n');
    if (text.size() >= kChunk) {
      d.feed(buf);
      buf.clear();
      d.feed(text);
    } else {
      buf.append(text);
      if (buf.size() >= kChunk) {
        d.feed(buf);
        buf.clear();
      }
    }
    bytes += text.size() + (i > 0 ? 1 : 0);
  }
  d.feed(buf);
  return {d.finish(), bytes};
}

// The count a varied set of items is raised to when its head compresses unlike the whole.
std::uint64_t widened_count(std::uint64_t min_k, std::uint64_t cap) {
  const auto raised = static_cast<std::uint64_t>(static_cast<double>(min_k) * kRaise);
  return std::max(min_k, std::min(cap, raised));
}

// `joined`, when given, is the texts joined with "\n".
template <class Texts>
std::uint64_t keep_count(const Texts& texts, std::uint64_t min_k, std::optional<std::uint64_t> max_k,
                         const std::string_view* joined,
                         const std::function<std::uint64_t()>* joined_deflate_len = nullptr) {
  const std::uint64_t n = texts.size();
  if (const auto known = keep_count_of_size(n, min_k, max_k)) return *known;
  const std::uint64_t cap = max_k.value_or(n);
  const std::uint64_t floor_k = std::min(cap, min_k);
  const std::uint64_t widened = widened_count(min_k, cap);

  if (!has_varied_items(texts)) return floor_k;
  // Returns min_k even when it exceeds cap: callers pass caps above the minimum.
  if (min_k >= cap || floor_k >= n) return min_k;
  if (widened == min_k) return min_k;
  std::uint64_t joined_bytes = n - 1;
  for (const auto& t : texts) joined_bytes += std::string_view(t).size();
  if (joined_bytes < kMinJoinedBytes) return min_k;

  // min_k < n here, so the head is a proper prefix of the items.
  std::pair<std::uint64_t, std::uint64_t> all, head;
  if (joined != nullptr) {
    NOLVEX_ASSERT(joined->size() == joined_bytes, "joined text does not match its items");
    std::uint64_t head_bytes = min_k > 0 ? min_k - 1 : 0;
    for (std::size_t i = 0; i < min_k; ++i) head_bytes += std::string_view(texts[i]).size();
    all = {joined_deflate_len != nullptr ? (*joined_deflate_len)() : hash::deflate_len(*joined), joined_bytes};
    head = {hash::deflate_len(joined->substr(0, head_bytes)), head_bytes};
  } else {
    all = joined_deflate(texts, n);
    head = joined_deflate(texts, static_cast<std::size_t>(min_k));
  }
  const auto [all_z, all_len] = all;
  const auto [head_z, head_len] = head;
  const double r_all = static_cast<double>(all_z) / static_cast<double>(all_len);
  const double r_head = head_len == 0 ? 1.0 : static_cast<double>(head_z) / static_cast<double>(head_len);

  if (std::fabs(r_all - r_head) > kRatioGap) return widened;
  return min_k;
}

}  // namespace

std::optional<std::uint64_t> keep_count_of_size(std::uint64_t n, std::uint64_t min_k,
                                                std::optional<std::uint64_t> max_k) {
  if (n < kAlwaysKeepBelow) return n;
  const std::uint64_t cap = max_k.value_or(n);
  // With a small minimum the raised count equals it, and compressing the
  // texts could not change the answer. Then varied items or not, the answer
  // is the minimum: the fingerprints of every text need not be taken
  // (near-duplicate rows read them all).
  if (min_k <= cap && widened_count(min_k, cap) == min_k) return min_k;
  return std::nullopt;
}

std::uint64_t adaptive_keep_count(std::span<const std::string_view> texts, std::uint64_t min_k,
                                  std::optional<std::uint64_t> max_k) {
  return keep_count(texts, min_k, max_k, nullptr);
}

std::uint64_t adaptive_keep_count(std::span<const std::string> texts, std::uint64_t min_k,
                                  std::optional<std::uint64_t> max_k) {
  return keep_count(texts, min_k, max_k, nullptr);
}

std::uint64_t adaptive_keep_count(const PackedTexts& texts, std::uint64_t min_k, std::optional<std::uint64_t> max_k) {
  return keep_count(texts, min_k, max_k, nullptr);
}

std::uint64_t adaptive_keep_count_joined(std::span<const std::string_view> texts, std::string_view joined,
                                         std::uint64_t min_k, std::optional<std::uint64_t> max_k) {
  return keep_count(texts, min_k, max_k, &joined);
}

std::uint64_t adaptive_keep_count_joined(std::span<const std::string_view> texts, std::string_view joined,
                                         std::uint64_t min_k, std::optional<std::uint64_t> max_k,
                                         const std::function<std::uint64_t()>& joined_deflate_len) {
  return keep_count(texts, min_k, max_k, &joined, &joined_deflate_len);
}

}  // namespace nolvex::compression

// How many of n items a compressor keeps: the minimum when the items are
// near-duplicates of a few kinds, otherwise the minimum or a slightly larger
// count, depending on how differently the whole and its head compress.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nolvex::compression {

// `max_k` absent means n. Texts are one per item, in item order.

// The count for n items when their texts cannot change it (few items, or a
// minimum the widening leaves as it is); nothing when they must be read.
// Callers whose texts cost a write each ask this first.
std::optional<std::uint64_t> keep_count_of_size(std::uint64_t n, std::uint64_t min_k,
                                                std::optional<std::uint64_t> max_k);

std::uint64_t adaptive_keep_count(std::span<const std::string_view> texts, std::uint64_t min_k,
                                  std::optional<std::uint64_t> max_k);
std::uint64_t adaptive_keep_count(std::span<const std::string> texts, std::uint64_t min_k,
                                  std::optional<std::uint64_t> max_k);

// Texts laid end to end in one buffer, each ending at its offset in `ends`:
// long series of small items cost no view apiece.
struct PackedTexts {
  std::string_view buffer;
  std::span<const std::uint64_t> ends;

  std::size_t size() const { return ends.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::uint64_t begin = i == 0 ? 0 : ends[i - 1];
    return buffer.substr(begin, ends[i] - begin);
  }
  struct Iterator {
    const PackedTexts* texts;
    std::size_t index;
    std::string_view operator*() const { return (*texts)[index]; }
    Iterator& operator++() {
      ++index;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index == other.index; }
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }
};

std::uint64_t adaptive_keep_count(const PackedTexts& texts, std::uint64_t min_k, std::optional<std::uint64_t> max_k);

// The same count when the caller already holds the texts joined with "\n" (a
// log's content is the join of its lines), so the join is not built again.
std::uint64_t adaptive_keep_count_joined(std::span<const std::string_view> texts, std::string_view joined,
                                         std::uint64_t min_k, std::optional<std::uint64_t> max_k);
// The same, asking `joined_deflate_len` for the deflate length of the joined
// text when it is needed: a caller may have set it going earlier.
std::uint64_t adaptive_keep_count_joined(std::span<const std::string_view> texts, std::string_view joined,
                                         std::uint64_t min_k, std::optional<std::uint64_t> max_k,
                                         const std::function<std::uint64_t()>& joined_deflate_len);

}  // namespace nolvex::compression

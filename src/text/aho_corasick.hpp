// A multi-pattern byte matcher (Aho-Corasick) built once over a fixed word
// list. It reports the leftmost match and, among the words that start there,
// the longest; comparison is byte for byte, so it is case-sensitive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace nolvex::text {

class AhoCorasick {
 public:
  struct Match {
    std::size_t pattern;  // index into the list the matcher was built from
    std::size_t start;    // byte offsets into the searched text
    std::size_t end;
  };

  // Patterns must be non-empty; a repeated pattern keeps its first index.
  explicit AhoCorasick(std::span<const std::string_view> patterns);

  // The leftmost-longest match that starts at or after `from`. Searching again
  // from the returned end walks the non-overlapping matches left to right.
  std::optional<Match> find(std::string_view text, std::size_t from = 0) const;

 private:
  static constexpr std::uint32_t kNoPattern = UINT32_MAX;

  struct Output {
    std::uint32_t pattern = kNoPattern;  // longest pattern ending in this state
    std::uint32_t length = 0;
  };

  // Dense transitions: one row of 256 next states per state.
  std::vector<std::uint32_t> next_;
  std::vector<std::uint32_t> depth_;
  std::vector<Output> output_;
};

}  // namespace nolvex::text

// A multi-pattern byte matcher (Aho-Corasick) built once over a fixed word
// list. It reports the leftmost match and, among the words that start there,
// the longest; comparison is byte for byte, so it is case-sensitive.
#pragma once

#include <array>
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

  // Bytes that occur in no pattern share class 0, so each state's row of
  // transitions is as wide as the patterns' alphabet and the table stays small.
  std::array<std::uint16_t, 256> class_of_{};
  std::size_t classes_ = 1;
  std::vector<std::uint32_t> next_;  // classes_ next states per state
  std::vector<std::uint32_t> depth_;
  std::vector<Output> output_;
};

}  // namespace nolvex::text

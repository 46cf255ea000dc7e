#include "text/aho_corasick.hpp"

#include <deque>

#include "support/panic.hpp"

namespace nolvex::text {

namespace {
constexpr std::uint32_t kAbsent = UINT32_MAX;
}

AhoCorasick::AhoCorasick(std::span<const std::string_view> patterns) {
  for (const std::string_view word : patterns) {
    for (unsigned char c : word) {
      if (class_of_[c] == 0) class_of_[c] = static_cast<std::uint16_t>(classes_++);
    }
  }
  const std::size_t w = classes_;

  // The trie, with absent edges filled in below to make the automaton dense.
  next_.assign(w, kAbsent);
  depth_.push_back(0);
  output_.emplace_back();
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    const std::string_view word = patterns[p];
    NOLVEX_ASSERT(!word.empty(), "Aho-Corasick pattern is empty");
    std::uint32_t s = 0;
    for (unsigned char c : word) {
      const std::size_t at = std::size_t{s} * w + class_of_[c];
      if (next_[at] == kAbsent) {
        next_[at] = static_cast<std::uint32_t>(depth_.size());
        depth_.push_back(depth_[s] + 1);
        output_.emplace_back();
        next_.resize(next_.size() + w, kAbsent);
      }
      s = next_[at];
    }
    if (output_[s].pattern == kNoPattern) {
      output_[s] = {static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(word.size())};
    }
  }

  // Breadth first: each state's failure state is complete before its children
  // need it. A state's own word is the longest ending there; otherwise it
  // inherits the longest from its failure chain.
  std::vector<std::uint32_t> fail(depth_.size(), 0);
  std::deque<std::uint32_t> queue;
  for (std::size_t c = 0; c < w; ++c) {
    std::uint32_t& edge = next_[c];
    if (edge == kAbsent) {
      edge = 0;
    } else {
      fail[edge] = 0;
      queue.push_back(edge);
    }
  }
  while (!queue.empty()) {
    const std::uint32_t s = queue.front();
    queue.pop_front();
    if (output_[s].pattern == kNoPattern) output_[s] = output_[fail[s]];
    for (std::size_t c = 0; c < w; ++c) {
      std::uint32_t& edge = next_[std::size_t{s} * w + c];
      const std::uint32_t via_fail = next_[std::size_t{fail[s]} * w + c];
      if (edge == kAbsent) {
        edge = via_fail;
      } else {
        fail[edge] = via_fail;
        queue.push_back(edge);
      }
    }
  }
}

std::optional<AhoCorasick::Match> AhoCorasick::find(std::string_view text, std::size_t from) const {
  std::optional<Match> best;
  std::uint32_t s = 0;
  for (std::size_t i = from; i < text.size();) {
    s = next_[std::size_t{s} * classes_ + class_of_[static_cast<unsigned char>(text[i])]];
    ++i;
    const Output& out = output_[s];
    if (out.pattern != kNoPattern) {
      // Of the words ending here the longest starts earliest; a later end with
      // the same start is a longer word.
      const std::size_t start = i - out.length;
      if (!best || start < best->start || (start == best->start && i > best->end)) {
        best = Match{out.pattern, start, i};
      }
    }
    // Any match still in progress started at i - depth or later: once that is
    // past the best start, nothing can beat it.
    if (best && i - depth_[s] > best->start) break;
  }
  return best;
}

}  // namespace nolvex::text

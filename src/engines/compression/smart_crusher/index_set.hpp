// A set of element positions below a known count, read back in ascending
// order: what the number, string and object-key crushers fill.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/words.hpp"

namespace nolvex::compression {

class IndexSet {
 public:
  explicit IndexSet(std::size_t limit) : flags_(limit, 0) {}

  // True when `i` was not held before.
  bool add(std::size_t i) {
    if (flags_[i]) return false;
    flags_[i] = 1;
    ++count_;
    return true;
  }
  // add(i) when `wanted`, without a branch on it: for tests that fall at random.
  void add_if(std::size_t i, bool wanted) {
    const bool held = flags_[i] != 0;
    flags_[i] = static_cast<char>(held || wanted);
    count_ += static_cast<std::size_t>(wanted && !held);
  }
  bool contains(std::size_t i) const { return flags_[i] != 0; }
  std::size_t size() const { return count_; }
  // The lowest position not held; the limit when every one is.
  std::size_t first_missing() const {
    for (std::size_t i = 0; i < flags_.size(); ++i) {
      if (!flags_[i]) return i;
    }
    return flags_.size();
  }

  // Sets hold a few positions of long arrays: eight flags are read at a
  // time, and only the ones set are visited, lowest first (a flag is one
  // bit of its byte), with no test of each flag that falls at random.
  template <typename F>
  void for_each(F&& f) const {
    const std::size_t n = flags_.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      for (std::uint64_t set = words::load_word(flags_.data() + i); set != 0; set &= set - 1) {
        f(i + static_cast<std::size_t>(std::countr_zero(set)) / 8);
      }
    }
    for (; i < n; ++i) {
      if (flags_[i]) f(i);
    }
  }

 private:
  std::vector<char> flags_;
  std::size_t count_ = 0;
};

}  // namespace nolvex::compression

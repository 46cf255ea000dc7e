// A set of element positions below a known count, read back in ascending
// order: what the number, string and object-key crushers fill.
#pragma once

#include <cstddef>
#include <vector>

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
  bool contains(std::size_t i) const { return flags_[i] != 0; }
  std::size_t size() const { return count_; }
  // The lowest position not held; the limit when every one is.
  std::size_t first_missing() const {
    for (std::size_t i = 0; i < flags_.size(); ++i) {
      if (!flags_[i]) return i;
    }
    return flags_.size();
  }

  template <typename F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < flags_.size(); ++i) {
      if (flags_[i]) f(i);
    }
  }

 private:
  std::vector<char> flags_;
  std::size_t count_ = 0;
};

}  // namespace nolvex::compression

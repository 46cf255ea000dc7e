// The growing text a report is appended to: pieces, filled counts, and lists
// joined by a separator.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace nolvex::reports {

class TextOut {
 public:
  TextOut& operator<<(std::string_view piece) {
    text_.append(piece);
    return *this;
  }
  TextOut& operator<<(std::uint64_t count) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    text_.append(digits, end);
    return *this;
  }
  template <class Items>
  TextOut& join(const Items& items, std::string_view separator) {
    bool first = true;
    for (const auto& item : items) {
      if (!first) text_.append(separator);
      first = false;
      *this << item;
    }
    return *this;
  }
  [[nodiscard]] std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace nolvex::reports

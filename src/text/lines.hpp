// Lines of a text: cut at each "\n" only, a "\r" staying part of its line; a
// text ending in "\n" has an empty last line, and the empty text is one empty
// line. The cursor cuts lazily, so a sample of the first N lines costs only
// as much as those lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace nolvex::text {

class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  std::optional<std::string_view> next() {
    if (done_) return std::nullopt;
    const std::size_t nl = text_.find('\n', pos_);
    if (nl == std::string_view::npos) {
      done_ = true;
      return text_.substr(pos_);
    }
    const std::string_view line = text_.substr(pos_, nl - pos_);
    pos_ = nl + 1;
    return line;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

std::vector<std::string_view> split_lines(std::string_view text);

// A line is blank when nothing but Unicode White_Space is in it.
bool is_blank(std::string_view line);

}  // namespace nolvex::text

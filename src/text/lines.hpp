// Lines of a text: cut at each "\n" only, a "\r" staying part of its line; a
// text ending in "\n" has an empty last line, and the empty text is one empty
// line. The cursor cuts lazily, so a sample of the first N lines costs only
// as much as those lines.
#pragma once

#include <bit>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// The same lines found on up to `threads` threads: the text is shared out in
// pieces that end just after a "\n", whose lines are counted and then written
// in place at once.
std::vector<std::string_view> split_lines(std::string_view text, unsigned threads);

// Calls fn(line) on each line that a "\n" ends, in order, for as long as fn
// returns true; returns the bytes of the lines it took, their "\n"s
// included. Line ends are found sixteen bytes a step, which for short lines
// costs far less than a search per line.
template <class Fn>
std::size_t take_lines_while(std::string_view text, Fn&& fn) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* line = p;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), newline)));
    while (mask != 0) {
      const char* nl = p + std::countr_zero(mask);
      if (!fn(std::string_view(line, static_cast<std::size_t>(nl - line)))) return static_cast<std::size_t>(line - text.data());
      line = nl + 1;
      mask &= mask - 1;
    }
  }
#endif
  for (; p < end; ++p) {
    if (*p == '\n') {
      if (!fn(std::string_view(line, static_cast<std::size_t>(p - line)))) return static_cast<std::size_t>(line - text.data());
      line = p + 1;
    }
  }
  return static_cast<std::size_t>(line - text.data());
}

// Calls fn(line, last) on each line as LineCursor cuts them, `last` true for
// the final one.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  const std::size_t ended = take_lines_while(text, [&](std::string_view line) {
    fn(line, false);
    return true;
  });
  fn(text.substr(ended), true);
}

// Lines of a file as source and lock-file readers see them: each ends at "\n",
// dropping a "\r" just before it; a final "\n" ends the last line without
// starting another, and a last line without one keeps its "\r".
class EndedLineCursor {
 public:
  explicit EndedLineCursor(std::string_view text) : text_(text) {}

  std::optional<std::string_view> next() {
    if (pos_ >= text_.size()) return std::nullopt;
    const std::size_t nl = text_.find('\n', pos_);
    if (nl == std::string_view::npos) {
      const std::string_view last = text_.substr(pos_);
      pos_ = text_.size();
      return last;
    }
    std::size_t end = nl;
    if (end > pos_ && text_[end - 1] == '\r') --end;
    const std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = nl + 1;
    return line;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A line is blank when nothing but Unicode White_Space is in it.
bool is_blank(std::string_view line);

}  // namespace nolvex::text

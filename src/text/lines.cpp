#include "text/lines.hpp"

#include <algorithm>

#include "support/parallel.hpp"
#include "text/find.hpp"
#include "text/unicode.hpp"

namespace nolvex::text {

std::vector<std::string_view> split_lines(std::string_view text) {
  // Counting first sizes the table exactly: growing it by doubling would hold
  // the old and the new block at once, and keep up to half of it unused. The
  // lines are then written by index, which keeps the place in a register.
  std::vector<std::string_view> lines(count_byte(text, '\n') + 1);
  std::size_t at = 0;
  for_each_line(text, [&](std::string_view line, bool) { lines[at++] = line; });
  return lines;
}

std::vector<std::string_view> split_lines(std::string_view text, unsigned threads) {
  const std::size_t pieces = std::max(1u, threads);
  if (pieces == 1) return split_lines(text);
  // Piece p is text[cut[p], cut[p + 1]); each cut falls just after a "\n" or
  // at the end. A piece holds the lines its "\n"s end; the last line, which
  // no "\n" ends, is put in after them.
  std::vector<std::size_t> cut(pieces + 1, text.size());
  cut[0] = 0;
  for (std::size_t p = 1; p < pieces; ++p) {
    const std::size_t nl = text.find('\n', text.size() / pieces * p);
    cut[p] = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  auto piece = [&](std::size_t p) { return text.substr(cut[p], cut[p + 1] - cut[p]); };
  std::vector<std::size_t> first(pieces + 1, 0);  // the index of each piece's first line
  support::run_in_parallel(pieces, threads, [&](std::size_t p) { first[p + 1] = count_byte(piece(p), '\n'); });
  for (std::size_t p = 0; p < pieces; ++p) first[p + 1] += first[p];
  std::vector<std::string_view> lines(first[pieces] + 1);
  support::run_in_parallel(pieces, threads, [&](std::size_t p) {
    std::size_t at = first[p];
    for_each_line(piece(p), [&](std::string_view line, bool last) {
      if (!last) lines[at++] = line;
    });
  });
  const std::size_t last_nl = text.rfind('\n');
  lines.back() = last_nl == std::string_view::npos ? text : text.substr(last_nl + 1);
  return lines;
}

bool is_blank(std::string_view line) { return trim_start(line).empty(); }

}  // namespace nolvex::text

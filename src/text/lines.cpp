#include "text/lines.hpp"


#include "text/find.hpp"
#include "text/unicode.hpp"

namespace nolvex::text {

std::vector<std::string_view> split_lines(std::string_view text) {
  // Counting first sizes the table exactly: growing it by doubling would hold
  // the old and the new block at once, and keep up to half of it unused.
  std::vector<std::string_view> lines;
  lines.reserve(count_byte(text, '\n') + 1);
  for_each_line(text, [&](std::string_view line, bool) { lines.push_back(line); });
  return lines;
}

bool is_blank(std::string_view line) { return trim_start(line).empty(); }

}  // namespace nolvex::text

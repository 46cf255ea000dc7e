#include "text/lines.hpp"

#include "text/unicode.hpp"

namespace nolvex::text {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  LineCursor cursor(text);
  while (const auto line = cursor.next()) lines.push_back(*line);
  return lines;
}

bool is_blank(std::string_view line) { return trim_start(line).empty(); }

}  // namespace nolvex::text

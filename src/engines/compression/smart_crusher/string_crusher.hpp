// The string-array crusher: keeps the first and last texts, texts that
// mention an error word, texts of unusual length and a few evenly spaced
// ones, skipping repeats of texts already kept.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"

namespace nolvex::compression {

struct StringCrush {
  std::vector<std::string_view> texts;  // the kept texts, in input order, where they were given
  std::vector<std::size_t> positions;   // of the kept texts
  std::string label;
  std::size_t first_dropped = 0;  // the lowest index left out; the count when none was
};

// `texts` are read in place, and the kept ones point where they lie.
StringCrush crush_string_array(std::span<const std::string_view> texts, const CrushConfig& config);

}  // namespace nolvex::compression

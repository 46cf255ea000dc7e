// Bounds from below of the csv-schema text of a table, taken from the rows
// before their cells are made or while they are: a table that cannot fit the
// text limit is given up before its nested compactions are built or stored.
// Each bound counts only what the writers would surely write, in their own
// length rules (json_form.hpp, formatter.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/compression/smart_crusher/compaction/compactor.hpp"
#include "engines/compression/smart_crusher/compaction/rows.hpp"
#include "engines/compression/smart_crusher/config.hpp"

namespace nolvex::compression {

class RowTexts;

// The shortest text a table of `n` rows with columns of these names (in any
// order) could have: the header with the shortest type names, and one
// separator between neighbouring cells. Spreading only adds columns, and
// nested forms only lengthen cells, so no layout of the same rows is shorter.
std::uint64_t table_text_lower_bound(std::uint64_t n, std::span<const std::string_view> names);

// The fewest bytes a made cell of the outermost table takes in its text.
std::uint64_t top_cell_floor(const Cell& cell);

// Whether the rows' cells, bounded from below before any is made, may leave
// the outermost table (made at `depth`) within `max_text_len` beside `floor`
// (its header and separators). `texts`, when the caller has them, are the
// rows' compact texts.
[[nodiscard]] bool floors_fit(const CompactionConfig& config, RowList rows, std::uint64_t depth, std::uint64_t floor,
                              std::uint64_t max_text_len, const RowTexts* texts = nullptr);

}  // namespace nolvex::compression

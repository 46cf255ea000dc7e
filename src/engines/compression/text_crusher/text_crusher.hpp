// The text crusher: shortens plain text, search results and source code by
// keeping the best-scoring sentence units (later ones and those dense in
// information words first) up to about half of the bytes, skipping units whose
// word shingles the kept ones already cover. Kept units come back in text
// order, one per line, then one line "[{} of {} units omitted]" when any went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolvex::compression {

struct TextCrusherConfig {
  double keep_ratio = 0.5;        // clamped into [0.05, 1.0] when used
  double position_weight = 1.0;
  double base_weight = 2.0;
  double info_weight = 1.5;
  std::uint64_t short_unit_len = 12;  // bytes; shorter units score a quarter
  double dup_threshold = 0.85;        // shingle overlap from which a unit is skipped
  std::uint64_t min_units = 6;        // with fewer units the input is returned
};

// The process-wide settings, built on first use.
const TextCrusherConfig& default_text_crusher_config();

// A unit with everything the algorithm learns about it, as the pieces below
// take it. crush_text itself keeps far less per unit (its place in the
// content and, until the order is known, its score), since texts of many
// short lines would otherwise cost many times their size.
struct TextUnit {
  std::string text;
  std::size_t index = 0;
  std::vector<std::string> tokens;
  double score = 0.0;
  bool selected = false;
};

// How crush_text cuts its work into pieces and spreads them over threads;
// the output never depends on it. Long texts use the helper threads; tests
// choose tiny pieces and batches so that every seam between them is crossed.
struct TextCrusherSplit {
  unsigned pieces = 1;
  unsigned threads = 1;
  std::size_t piece_bytes = std::size_t{64} << 10;  // the least text a thread is given
  std::size_t batch_bytes = std::size_t{4} << 10;   // the most unit bytes tokenized at once
};

std::string crush_text(std::string_view content);
std::string crush_text(std::string_view content, const TextCrusherConfig& config);
std::string crush_text(std::string_view content, const TextCrusherConfig& config, const TextCrusherSplit& split);

// The pieces of the algorithm, for tests and for reuse.
std::vector<std::string> split_units(std::string_view content);
std::vector<std::string> unit_tokens(std::string_view unit);
// The same, reading up to `readable` bytes from the unit's start, as the
// crusher does inside its content (the bytes past the unit never count).
std::vector<std::string> unit_tokens(std::string_view unit, std::size_t readable);
bool is_information_word(std::string_view word);
// Each unit's number of words and of information words, in text order.
std::vector<std::pair<std::size_t, std::size_t>> unit_word_counts(std::string_view content);
// Indices by score, highest first; equal scores keep index order.
std::vector<std::size_t> unit_score_order(std::span<const TextUnit> units);
// One step over the units in index order: the text of the next selected
// unit at or after `cursor`, moving the cursor past it.
std::optional<std::string_view> next_selected_unit(std::span<const TextUnit> units, std::size_t& cursor);

}  // namespace nolvex::compression

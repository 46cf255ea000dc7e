// Which rows of an array of objects survive when only some are kept: the
// sample strategy's whole choice, the rows every strategy must keep (error
// rows and structural outliers), and the budget that turns any candidate set
// into at most k distinct rows, favouring protected rows and the ends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engines/compression/anchor_selector.hpp"
#include "engines/compression/smart_crusher/analyzer.hpp"
#include "engines/compression/smart_crusher/config.hpp"
#include "engines/compression/smart_crusher/outliers.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

// Every result is an ascending list of distinct row indices.
using KeptIndices = std::vector<std::uint64_t>;

// `inputs`, when the caller has them, are the rows' texts and field index.
KeptIndices select_kept_indices(const SmartCrusherConfig& config, const ArrayAnalysis& analysis,
                                std::span<const json::Value> rows, std::uint64_t k, AnchorInputs inputs = {},
                                const KeptIndices* must_keep = nullptr);

KeptIndices must_keep_indices(std::span<const json::Value> rows, std::span<const std::string> row_texts);
// The same from the rows' texts and their field index, built once for every scan.
KeptIndices must_keep_indices(std::span<const json::Value> rows, const RowTexts& texts, const FieldIndex& index);

// must_keep_indices of the rows' texts and field index, found from the front
// only as far as a reader asks: the structural outliers are found at once,
// the error rows by a search of the texts that goes no further than asked.
// The rows and texts must outlive it.
class MustKeepRows {
 public:
  MustKeepRows(std::span<const json::Value> rows, const RowTexts& texts, const FieldIndex& index);
  // `structural` are the rows' structural outliers, found already.
  MustKeepRows(std::span<const json::Value> rows, const RowTexts& texts, KeptIndices structural);
  // The i-th of the rows, when there are more than i.
  std::optional<std::uint64_t> at(std::size_t i);
  // All of them.
  const KeptIndices& all();

 private:
  // Finds one row more; false when all are found.
  bool find_next();

  ErrorItems errors_;
  std::optional<std::uint64_t> next_error_;
  bool errors_done_ = false;
  KeptIndices structural_;
  std::size_t structural_taken_ = 0;
  KeptIndices found_;
};

// `candidates` ascending and distinct. `must_keep`, when the caller has found
// them, are must_keep_indices of the rows, which the trim protects, as it
// protects the numeric outliers (`numeric_outliers`, when found already).
KeptIndices enforce_keep_budget(bool dedupe, const KeptIndices& candidates, std::span<const json::Value> rows,
                                const ArrayAnalysis& analysis, std::uint64_t k, double outlier_z,
                                const KeptIndices* must_keep = nullptr, AnchorInputs inputs = {},
                                const KeptIndices* numeric_outliers = nullptr);

// Rows holding a number further than outlier_z standard deviations from
// the mean of a numeric field. `index`, when given, is the rows' field index.
KeptIndices numeric_outlier_rows(const ArrayAnalysis& analysis, std::span<const json::Value> rows,
                                 double outlier_z, const FieldIndex* index = nullptr);

// The rows kept when the protected rows alone decide them, whichever of the
// time-series, cluster or sampling strategies the analysis would choose: when
// more than `k` of `must_keep` (the error rows and structural outliers) are
// told apart, the trim keeps the first `k` of them and of the numeric outliers,
// and neither the candidates besides nor any statistics but the numeric ones
// matter. Nothing when that is not so, or when the items may be taken for
// search results (whose top-n keeps every protected row). Every row must be an
// object; `shapes` are their key shapes, `index` their field index, built
// with their `texts` only if the statistics are needed.
std::optional<KeptIndices> kept_by_protected_rows(const SmartCrusherConfig& config, std::span<const json::Value> rows,
                                                  const RowTexts& texts, const KeyShapes& shapes,
                                                  FieldIndexOnce& index, MustKeepRows& must_keep, std::uint64_t k);

// The text a row is told apart by: equal for rows of equal content. Rows of
// one text count as identical, as they would by any hash of it. It is the
// row's own text (a string's, or a literal's) or is written into `scratch`.
std::string_view row_identity(const json::Value& value, std::string& scratch);

}  // namespace nolvex::compression

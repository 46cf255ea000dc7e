#include "engines/compression/smart_crusher/kept_rows.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "engines/compression/anchor_selector.hpp"
#include "engines/compression/smart_crusher/outliers.hpp"
#include "json/write.hpp"

namespace nolvex::compression {
namespace {

// The first and last rows a trimmed selection keeps while room is left.
constexpr std::uint64_t kLeadingRows = 3;
constexpr std::uint64_t kTrailingRows = 2;

KeptIndices ascending_union(KeptIndices a, const KeptIndices& b) {
  // The lists are merged, each sorted first only when it is not: the
  // protected rows of a long array (often nearly all of its rows) come
  // ascending, and a short list of anchors beside them should not make
  // them sorted again.
  if (!std::is_sorted(a.begin(), a.end())) std::sort(a.begin(), a.end());
  const auto merged = [&a](const KeptIndices& ascending) {
    KeptIndices out;
    out.reserve(a.size() + ascending.size());
    std::set_union(a.begin(), a.end(), ascending.begin(), ascending.end(), std::back_inserter(out));
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };
  if (std::is_sorted(b.begin(), b.end())) return merged(b);
  KeptIndices sorted = b;
  std::sort(sorted.begin(), sorted.end());
  return merged(sorted);
}

// Takes the row into `seen` unless a row of its identity is there already:
// true when it was not. An object's or array's identity is its text, which
// the caller's texts hold; the other rows' lie in the rows or are copied.
bool see_row(SeenTexts& seen, std::span<const json::Value> rows, std::uint64_t i, const RowTexts* texts,
             std::string& scratch) {
  const json::Value& row = rows[i];
  if (texts != nullptr && (row.is_object() || row.is_array())) return seen.insert(texts->rows()[i]);
  const std::string_view identity = row_identity(row, scratch);
  return identity.data() == scratch.data() ? seen.insert_copy(identity) : seen.insert(identity);
}

// `indices` ascending and distinct: they are every row of n exactly when
// there are n of them and the last is n - 1.
bool keeps_every_row(const KeptIndices& indices, std::uint64_t n) {
  return indices.size() == n && (n == 0 || indices.back() == n - 1);
}

}  // namespace

std::string_view row_identity(const json::Value& value, std::string& scratch) {
  switch (value.kind()) {
    case json::Kind::Null: return "None";
    case json::Kind::Bool: return value.as_bool() ? "true" : "false";
    case json::Kind::String: return value.as_string();
    default:
      // An object's or an array's anchor key is its compact text, as a number's is.
      scratch.clear();
      json::write_compact(value, scratch);
      return scratch;
  }
}

KeptIndices numeric_outlier_rows(const ArrayAnalysis& analysis, std::span<const json::Value> rows,
                                 double outlier_z, const FieldIndex* index) {
  struct Limit {
    std::string_view name;
    double mean, threshold;
    std::size_t field;  // the statistics' position
  };
  // In key order, as the statistics are.
  std::vector<Limit> limits;
  const FieldStatsTable& table = analysis.field_stats;
  for (std::size_t f = 0; f < table.size(); ++f) {
    const FieldStats& stats = table[f];
    if (stats.field_type != FieldType::Numeric || !stats.mean() || !stats.variance() || !(*stats.variance() > 0.0)) {
      continue;
    }
    const double threshold = outlier_z * std::sqrt(*stats.variance());
    // A field whose range lies within the limit has no number past it.
    if (!stats.may_lie_beyond(threshold)) continue;
    limits.push_back(Limit{stats.name, *stats.mean(), threshold, f});
  }
  KeptIndices out;
  if (limits.empty()) return out;
  if (index != nullptr) {
    // Statistics taken from this index list its fields in its order: a
    // field is then found at its own position, not searched for by name.
    const std::span<const IndexedField> fields = index->fields();
    const bool paired = fields.size() == table.size();
    // Only the numeric fields' own occurrences need a look.
    std::vector<bool> far(rows.size(), false);
    for (const Limit& limit : limits) {
      const IndexedField* field =
          paired && fields[limit.field].name == limit.name ? &fields[limit.field] : index->find(limit.name);
      if (field == nullptr) continue;
      for (const FieldOccurrence& o : field->occurrences) {
        if (o.value->is_number() && std::fabs(o.value->as_double() - limit.mean) > limit.threshold) {
          far[o.element] = true;
        }
      }
    }
    for (std::size_t i = 0; i < far.size(); ++i) {
      if (far[i]) out.push_back(i);
    }
    return out;
  }
  // Walk each row's own members: rows with many distinct keys would make a
  // walk over all fields per row quadratic.
  const auto limit_of = [&](std::string_view name) -> const Limit* {
    const auto it = std::lower_bound(limits.begin(), limits.end(), name,
                                     [](const Limit& l, std::string_view n) { return l.name < n; });
    return it != limits.end() && it->name == name ? &*it : nullptr;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].is_object()) continue;
    for (const auto& [name, value] : rows[i].as_object()) {
      const Limit* limit = limit_of(name);
      if (limit == nullptr || !value.is_number()) continue;
      if (std::fabs(value.as_double() - limit->mean) > limit->threshold) {
        out.push_back(i);
        break;
      }
    }
  }
  return out;
}

namespace {

// The structural outliers and the rows `error_rows` finds. When every row is
// an outlier (arrays of many key sets), no error row adds one, and the texts
// are not searched.
template <typename ErrorRows>
KeptIndices outliers_and(KeptIndices outliers, std::size_t n, ErrorRows&& error_rows) {
  if (keeps_every_row(outliers, n)) return outliers;
  return ascending_union(error_rows(), outliers);
}

}  // namespace

KeptIndices must_keep_indices(std::span<const json::Value> rows, std::span<const std::string> row_texts) {
  return outliers_and(find_structural_outliers(rows), rows.size(),
                      [&] { return find_error_items(rows, row_texts); });
}

KeptIndices must_keep_indices(std::span<const json::Value> rows, const RowTexts& texts, const FieldIndex& index) {
  MustKeepRows found(rows, texts, index);
  return found.all();
}

MustKeepRows::MustKeepRows(std::span<const json::Value> rows, const RowTexts& texts, const FieldIndex& index)
    : MustKeepRows(rows, texts, find_structural_outliers(index, rows.size())) {}

MustKeepRows::MustKeepRows(std::span<const json::Value> rows, const RowTexts& texts, KeptIndices structural)
    : errors_(rows, texts), structural_(std::move(structural)) {
  // When every row is an outlier (arrays of many key sets), no error row
  // adds one, and the texts are not searched.
  errors_done_ = keeps_every_row(structural_, rows.size());
}

// The two ascending lists are merged as the error rows come, a row in both
// taken once.
bool MustKeepRows::find_next() {
  if (!next_error_ && !errors_done_) {
    next_error_ = errors_.next();
    errors_done_ = !next_error_;
  }
  const bool structural_left = structural_taken_ < structural_.size();
  if (next_error_ && (!structural_left || *next_error_ <= structural_[structural_taken_])) {
    if (structural_left && *next_error_ == structural_[structural_taken_]) ++structural_taken_;
    found_.push_back(*std::exchange(next_error_, std::nullopt));
    return true;
  }
  if (!structural_left) return false;
  found_.push_back(structural_[structural_taken_++]);
  return true;
}

std::optional<std::uint64_t> MustKeepRows::at(std::size_t i) {
  while (found_.size() <= i) {
    if (!find_next()) return std::nullopt;
  }
  return found_[i];
}

const KeptIndices& MustKeepRows::all() {
  while (find_next()) {
  }
  return found_;
}

KeptIndices enforce_keep_budget(bool dedupe, const KeptIndices& candidates, std::span<const json::Value> rows,
                                const ArrayAnalysis& analysis, std::uint64_t k, double outlier_z,
                                const KeptIndices* must_keep, AnchorInputs inputs,
                                const KeptIndices* numeric_outliers) {
  const std::uint64_t n = rows.size();
  // Repeated rows drop out as the candidates are read, and they are read only
  // until more than k rows are kept: the trim below then decides, and it reads
  // no kept row past the first k (each row it reads is chosen by then or
  // becomes chosen, and it stops at k chosen). So a long list of candidates,
  // most of them protected rows, costs no identity per row.
  KeptIndices kept;
  SeenTexts seen(dedupe ? std::min<std::uint64_t>(candidates.size(), k) : 0);
  std::string scratch;
  if (dedupe) {
    for (std::uint64_t c : candidates) {
      if (kept.size() > k) break;
      if (c < n && see_row(seen, rows, c, inputs.texts, scratch)) kept.push_back(c);
    }
  } else {
    kept = candidates;
  }

  if (kept.size() < k && kept.size() < n) {
    if (!dedupe) {
      for (std::uint64_t c : kept) {
        if (c < n) see_row(seen, rows, c, inputs.texts, scratch);
      }
    }
    const std::unordered_set<std::uint64_t> in_kept(kept.begin(), kept.end());
    std::vector<std::uint64_t> unkept;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!in_kept.contains(i)) unkept.push_back(i);
    }
    const std::uint64_t need = k - kept.size();
    const std::uint64_t step = std::max<std::uint64_t>(1, unkept.size() / (need + 1));
    std::vector<bool> taken(unkept.size(), false);
    std::uint64_t added = 0;
    for (std::uint64_t offset = 0; offset < step && added < need; ++offset) {
      for (std::uint64_t pos = offset; pos < unkept.size() && added < need; pos += step) {
        if (taken[pos]) continue;
        if (!see_row(seen, rows, unkept[pos], inputs.texts, scratch)) continue;
        taken[pos] = true;
        kept.push_back(unkept[pos]);
        ++added;
      }
    }
    std::sort(kept.begin(), kept.end());
  }
  if (kept.size() <= k) return kept;

  KeptIndices protect = must_keep != nullptr
                            ? *must_keep
                            : ascending_union(find_error_items(rows, std::nullopt), find_structural_outliers(rows));
  protect = ascending_union(std::move(protect), numeric_outliers != nullptr
                                                    ? *numeric_outliers
                                                    : numeric_outlier_rows(analysis, rows, outlier_z, inputs.index));
  if (protect.size() >= k) {
    protect.resize(k);
    return protect;
  }
  std::unordered_set<std::uint64_t> chosen(protect.begin(), protect.end());
  std::uint64_t room = k - protect.size();
  auto take = [&](std::uint64_t i) {
    if (room > 0 && chosen.insert(i).second) {
      protect.push_back(i);
      --room;
    }
  };
  for (std::uint64_t i = 0; i < kLeadingRows && i < n; ++i) take(i);
  for (std::uint64_t back = kTrailingRows; back >= 1; --back) {
    if (n >= back) take(n - back);
  }
  for (std::uint64_t i : kept) {
    if (room == 0) break;
    take(i);
  }
  std::sort(protect.begin(), protect.end());
  return protect;
}

KeptIndices select_kept_indices(const SmartCrusherConfig& config, const ArrayAnalysis& analysis,
                                std::span<const json::Value> rows, std::uint64_t k, AnchorInputs inputs,
                                const KeptIndices* must_keep) {
  const std::uint64_t n = rows.size();
  // When every row must be kept (arrays of many key sets make each row a
  // structural outlier), the candidates are every row whatever the anchors,
  // outliers and windows would add, and the trim protects every row: none of
  // them needs looking for.
  if (must_keep != nullptr && keeps_every_row(*must_keep, n)) {
    const KeptIndices none;
    return enforce_keep_budget(config.crush.dedupe_identical_rows, *must_keep, rows, analysis, k,
                               config.crush.outlier_z, must_keep, inputs, &none);
  }
  KeptIndices candidates = select_anchor_indices(config.anchor, rows, k, AnchorMode::SmartSample, inputs);
  KeptIndices found;
  if (must_keep == nullptr) {
    found = inputs.texts != nullptr && inputs.index != nullptr ? must_keep_indices(rows, *inputs.texts, *inputs.index)
                                                              : must_keep_indices(rows, std::span<const std::string>());
  }
  candidates = ascending_union(std::move(candidates), must_keep != nullptr ? *must_keep : found);
  // Found once for the candidates and the trim alike, as the protected rows are.
  const KeptIndices numeric = numeric_outlier_rows(analysis, rows, config.crush.outlier_z, inputs.index);
  candidates = ascending_union(std::move(candidates), numeric);
  if (config.crush.change_point_windows) {
    KeptIndices windows;
    for (std::uint64_t c : analysis.field_stats.change_points()) {
      if (c >= 1 && c - 1 < n) windows.push_back(c - 1);
      if (c < n) windows.push_back(c);
      if (c + 1 < n) windows.push_back(c + 1);
    }
    candidates = ascending_union(std::move(candidates), windows);
  }
  return enforce_keep_budget(config.crush.dedupe_identical_rows, candidates, rows, analysis, k,
                             config.crush.outlier_z, must_keep != nullptr ? must_keep : &found, inputs, &numeric);
}

std::optional<KeptIndices> kept_by_protected_rows(const SmartCrusherConfig& config, std::span<const json::Value> rows,
                                                  const RowTexts& texts, const KeyShapes& shapes,
                                                  FieldIndexOnce& index, MustKeepRows& must_keep, std::uint64_t k) {
  // The budget's first pass stops once more than k rows are kept, and the
  // candidates of every strategy hold the protected rows: with that many of
  // them told apart by their texts (the rows' identities), it gets there.
  // Only the first of them are looked for.
  std::uint64_t apart = 0;
  SeenTexts seen(config.crush.dedupe_identical_rows ? static_cast<std::size_t>(k + 1) : 0);
  std::size_t read = 0;
  for (; apart <= k; ++read) {
    const std::optional<std::uint64_t> row = must_keep.at(read);
    if (!row) return std::nullopt;
    if (!config.crush.dedupe_identical_rows || seen.insert(texts.rows()[*row])) ++apart;
  }
  // More than k of them lie at or before the k-th, so the first k of the
  // whole union are those of its first k and the numeric outliers; when
  // those are the first k rows (arrays of many key sets protect every row),
  // no outlier comes before them.
  KeptIndices first;
  for (std::size_t i = 0; i < k; ++i) first.push_back(*must_keep.at(i));
  const bool leading = first.empty() || first.back() + 1 == first.size();
  // The statistics are taken only where an outlier or a score field may
  // decide; a score field's range is told before them, and where no outlier
  // can, only the fields within such a range are looked at.
  if (!leading) {
    ArrayAnalysis numeric;
    numeric.field_stats = collect_numeric_field_stats(index.get(), config.analyzer.outlier_z);
    if (holds_search_scores(numeric.field_stats, index.get())) return std::nullopt;
    first = ascending_union(std::move(first),
                            numeric_outlier_rows(numeric, rows, config.crush.outlier_z, &index.get()));
    first.resize(static_cast<std::size_t>(k));
  } else if (const std::vector<std::uint32_t> scored = score_range_keys(rows, shapes); !scored.empty()) {
    // Those fields alone are indexed, unless the whole index is at hand.
    std::optional<FieldIndex> of_scored;
    if (index.built() == nullptr) of_scored.emplace(FieldIndex::build(rows, &texts, shapes, scored));
    const FieldIndex& fields = of_scored ? *of_scored : *index.built();
    if (holds_search_scores(collect_numeric_field_stats(fields, config.analyzer.outlier_z), fields)) {
      return std::nullopt;
    }
  }
  return first;
}

}  // namespace nolvex::compression

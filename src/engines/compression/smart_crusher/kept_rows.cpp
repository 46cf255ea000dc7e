#include "engines/compression/smart_crusher/kept_rows.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>
#include <unordered_set>

#include "engines/compression/anchor_selector.hpp"
#include "engines/compression/smart_crusher/canonical.hpp"
#include "engines/compression/smart_crusher/outliers.hpp"
#include "hash/content_hash.hpp"
#include "json/write.hpp"
#include "support/panic.hpp"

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

// Row identities met so far, each as the 64 bits its 16 hex digits spell, in
// one open-addressed table: a node-based set of strings allocates twice for
// every row of a long array. The digits are a hash already, so they place
// themselves.
class IdentitySet {
 public:
  // Room for `expected` identities before the table grows.
  explicit IdentitySet(std::size_t expected) : slots_(std::bit_ceil(std::max<std::size_t>(16, 2 * expected)), 0) {}

  // True when the identity was not held before.
  bool insert(std::string_view identity) {
    std::uint64_t bits = 0;
    const auto [end, ec] = std::from_chars(identity.data(), identity.data() + identity.size(), bits, 16);
    NOLVEX_ASSERT(ec == std::errc() && end == identity.data() + identity.size() && identity.size() == 16,
                  "a row identity is 16 hex digits");
    if (bits == 0) {
      const bool added = !has_zero_;
      has_zero_ = true;
      return added;
    }
    std::size_t i = slot_of(bits);
    if (slots_[i] == bits) return false;
    slots_[i] = bits;
    if (2 * ++size_ > slots_.size()) grow();
    return true;
  }

 private:
  std::size_t slot_of(std::uint64_t bits) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(bits) & mask;
    while (slots_[i] != 0 && slots_[i] != bits) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<std::uint64_t> old(2 * slots_.size(), 0);
    old.swap(slots_);
    for (std::uint64_t bits : old) {
      if (bits != 0) slots_[slot_of(bits)] = bits;
    }
  }

  std::vector<std::uint64_t> slots_;  // 0: empty
  std::size_t size_ = 0;
  bool has_zero_ = false;
};

// row_identity, from the row's text when there is one: an object's or an
// array's anchor key is its compact text.
std::string identity_of(std::span<const json::Value> rows, std::uint64_t i, const RowTexts* texts) {
  if (texts != nullptr && (rows[i].is_object() || rows[i].is_array())) return hash::content_hash16(texts->rows()[i]);
  return row_identity(rows[i]);
}

}  // namespace

std::string row_identity(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Object:
    case json::Kind::Array: return anchor_id(value);
    case json::Kind::Null: return hash::content_hash16("None");
    case json::Kind::Bool: return hash::content_hash16(value.as_bool() ? "true" : "false");
    case json::Kind::String: return hash::content_hash16(value.as_string());
    default: return hash::content_hash16(json::write_compact(value));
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
    limits.push_back(Limit{stats.name, *stats.mean(), outlier_z * std::sqrt(*stats.variance()), f});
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

KeptIndices must_keep_indices(std::span<const json::Value> rows, std::span<const std::string> row_texts) {
  return ascending_union(find_error_items(rows, row_texts), find_structural_outliers(rows));
}

KeptIndices must_keep_indices(std::span<const json::Value> rows, const RowTexts& texts, const FieldIndex& index) {
  return ascending_union(find_error_items(rows, texts.rows()), find_structural_outliers(index, rows.size()));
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
  IdentitySet seen(dedupe ? std::min<std::uint64_t>(candidates.size(), k) : 0);
  if (dedupe) {
    for (std::uint64_t c : candidates) {
      if (kept.size() > k) break;
      if (c < n && seen.insert(identity_of(rows, c, inputs.texts))) kept.push_back(c);
    }
  } else {
    kept = candidates;
  }

  if (kept.size() < k && kept.size() < n) {
    if (!dedupe) {
      for (std::uint64_t c : kept) {
        if (c < n) seen.insert(identity_of(rows, c, inputs.texts));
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
        if (!seen.insert(identity_of(rows, unkept[pos], inputs.texts))) continue;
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

}  // namespace nolvex::compression

#include "engines/compression/text_crusher/text_crusher.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "text/lines.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {

namespace {

using text::Decoded;
using text::decode_utf8;
using text::is_alphabetic;
using text::is_numeric;
using text::is_white_space;

constexpr std::array<std::string_view, 10> kTextKeywords = {
    "error", "exception", "failed", "failure", "fail", "warning", "traceback", "assert", "todo", "fixme",
};

bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }
bool is_token_char(char32_t cp) { return cp == U'_' || is_alphanumeric(cp); }
bool ends_sentence(char32_t cp) { return cp == U'.' || cp == U'!' || cp == U'?'; }

std::string_view strip_non_alphanumeric(std::string_view word) {
  std::size_t start = word.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < word.size();) {
    const Decoded d = decode_utf8(word, i);
    if (is_alphanumeric(d.cp)) {
      start = std::min(start, i);
      end = i + d.len;
    }
    i += d.len;
  }
  if (start >= end) return {};
  return word.substr(start, end - start);
}

bool begins_with_letter_or_underscore(std::string_view s) {
  if (s.empty()) return false;
  const char32_t cp = decode_utf8(s, 0).cp;
  return cp == U'_' || is_alphabetic(cp);
}

// A shingle is its tokens joined with U+0001, which no token holds, so two
// shingles are equal exactly when their token sequences are. Comparing
// sequences of token ids gives the same answers without building the texts.
struct Shingle {
  std::array<std::uint32_t, 3> ids{};
  std::uint32_t len = 0;
  friend bool operator==(const Shingle&, const Shingle&) = default;
  friend auto operator<=>(const Shingle&, const Shingle&) = default;
};

struct ShingleHash {
  std::size_t operator()(const Shingle& s) const noexcept {
    std::uint64_t h = s.len;
    for (const std::uint32_t id : s.ids) {
      h = (h ^ id) * 0x9E3779B97F4A7C15ULL;
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
  }
};

// Ids of token texts, handed out in order of first sight during one call.
// Tokens are made one unit at a time and dropped after it, so the table keeps
// its own copy of each distinct text.
class TokenIds {
 public:
  std::uint32_t id(std::string_view token) {
    if (const auto it = ids_.find(token); it != ids_.end()) return it->second;
    const auto next = static_cast<std::uint32_t>(ids_.size());
    ids_.emplace(std::string(token), next);
    return next;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> ids_;
};

// Runs of one and two tokens for units of one or two tokens, else every run
// of three; each distinct shingle once.
std::vector<Shingle> unit_shingles(const std::vector<std::string>& tokens, TokenIds& ids) {
  std::vector<std::uint32_t> seq;
  seq.reserve(tokens.size());
  for (const std::string& t : tokens) seq.push_back(ids.id(t));
  std::vector<Shingle> out;
  auto add = [&](std::size_t from, std::size_t len) {
    Shingle s;
    s.len = static_cast<std::uint32_t>(len);
    for (std::size_t k = 0; k < len; ++k) s.ids[k] = seq[from + k];
    out.push_back(s);
  };
  const std::size_t n = seq.size();
  if (n >= 3) {
    for (std::size_t i = 0; i + 3 <= n; ++i) add(i, 3);
  } else {
    for (std::size_t len = 1; len <= n; ++len) {
      for (std::size_t i = 0; i + len <= n; ++i) add(i, len);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

double unit_score(std::string_view text, std::size_t index, std::size_t n, const TextCrusherConfig& config) {
  const double position = static_cast<double>(index + 1) / static_cast<double>(n);
  const double relevance = 0.5;
  const std::vector<std::string_view> words = text::split_whitespace(text);
  const auto info = static_cast<double>(std::count_if(words.begin(), words.end(), is_information_word));
  const auto word_count = static_cast<double>(words.size());
  double score = (position * config.position_weight + relevance * config.base_weight) +
                 (info / (word_count + 1.0)) * config.info_weight;
  if (text.size() < config.short_unit_len) score *= 0.25;
  return score;
}

// Calls `fn` with each unit in text order, as a view into the content.
template <class Fn>
void for_each_unit(std::string_view content, Fn fn) {
  auto piece = [&](std::string_view raw) {
    const std::string_view t = text::trim(raw);
    if (!t.empty()) fn(t);
  };
  text::LineCursor lines(content);
  while (const auto raw = lines.next()) {
    const std::string_view line = text::trim(*raw);
    if (line.empty()) continue;
    // A unit ends at the white space that follows ".", "!" or "?"; that one
    // white-space character is dropped, so "3.14" and "a.b" stay whole.
    std::size_t start = 0;
    bool after_end_mark = false;
    for (std::size_t i = 0; i < line.size();) {
      const Decoded d = decode_utf8(line, i);
      if (after_end_mark && is_white_space(d.cp)) {
        piece(line.substr(start, i - start));
        start = i + d.len;
        after_end_mark = false;
      } else {
        after_end_mark = ends_sentence(d.cp);
      }
      i += d.len;
    }
    piece(line.substr(start));
  }
}

// Indices 0..n-1 by `score_of`, highest first; equal scores keep index order.
template <class Index, class ScoreOf>
std::vector<Index> score_order(std::size_t n, ScoreOf score_of) {
  std::vector<Index> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<Index>(i);
  std::stable_sort(order.begin(), order.end(), [&](Index a, Index b) { return score_of(a) > score_of(b); });
  return order;
}

// A unit as its place in the content. Texts of many short lines are what
// this crusher sees most, so a unit costs a few bytes beside its text rather
// than a copy of it: 32-bit places whenever the content allows them, scores
// only until the order is known, and tokens only for the units the
// selection reaches, made one unit at a time.
template <class Pos>
struct UnitSpan {
  Pos begin;
  Pos size;
};

template <class Pos>
std::string crush_units(std::string_view content, const TextCrusherConfig& config) {
  std::vector<UnitSpan<Pos>> units;
  std::uint64_t total = 0;
  for_each_unit(content, [&](std::string_view unit) {
    units.push_back({static_cast<Pos>(unit.data() - content.data()), static_cast<Pos>(unit.size())});
    total += unit.size();
  });
  if (units.size() < config.min_units) return std::string(content);
  units.shrink_to_fit();  // the growth slack would outlive everything below
  const std::size_t n = units.size();
  auto text_of = [&](std::size_t i) { return content.substr(units[i].begin, units[i].size); };

  const double ratio = std::clamp(config.keep_ratio, 0.05, 1.0);
  const auto budget = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(ratio * static_cast<double>(total)));

  std::vector<Pos> order;
  {
    std::vector<double> scores(n);
    for (std::size_t i = 0; i < n; ++i) scores[i] = unit_score(text_of(i), i, n, config);
    order = score_order<Pos>(n, [&](Pos i) { return scores[i]; });
  }

  std::vector<bool> selected(n, false);
  std::size_t selected_count = 0;
  std::uint64_t used = 0;
  std::size_t out_size = 0;
  TokenIds ids;
  std::unordered_set<Shingle, ShingleHash> seen;
  for (const Pos i : order) {
    if (used >= budget) break;
    const std::string_view unit = text_of(i);
    const std::vector<Shingle> shingles = unit_shingles(unit_tokens(unit), ids);
    if (!shingles.empty()) {
      const auto covered = static_cast<double>(
          std::count_if(shingles.begin(), shingles.end(), [&](const Shingle& s) { return seen.contains(s); }));
      if (covered / static_cast<double>(shingles.size()) >= config.dup_threshold) continue;
    }
    selected[i] = true;
    ++selected_count;
    seen.insert(shingles.begin(), shingles.end());
    used += unit.size();
    out_size += (out_size ? 1 : 0) + unit.size();
  }
  // What is kept is known now; the order, the shingles and the token table
  // go before the output is built.
  std::vector<Pos>().swap(order);
  std::unordered_set<Shingle, ShingleHash>().swap(seen);
  ids = TokenIds();

  // Dropped units are named by count, so the shortened text never passes
  // for the whole one.
  std::string marker;
  if (selected_count < n) {
    marker += '[';
    marker += std::to_string(n - selected_count);
    marker += " of ";
    marker += std::to_string(n);
    marker += " units omitted]";
  }
  std::string out;
  out.reserve(out_size + 1 + marker.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!selected[i]) continue;
    if (!out.empty()) out.push_back('\n');
    out += text_of(i);
  }
  if (!marker.empty()) {
    out.push_back('\n');
    out += marker;
  }
  return out;
}

}  // namespace

const TextCrusherConfig& default_text_crusher_config() {
  static const TextCrusherConfig config{};
  return config;
}

std::vector<std::string> split_units(std::string_view content) {
  std::vector<std::string> units;
  for_each_unit(content, [&](std::string_view unit) { units.emplace_back(unit); });
  return units;
}

std::vector<std::string> unit_tokens(std::string_view unit) {
  std::vector<std::string> tokens;
  std::string current;
  bool in_run = false;
  for (std::size_t i = 0; i < unit.size();) {
    const Decoded d = decode_utf8(unit, i);
    i += d.len;
    if (is_token_char(d.cp)) {
      text::append_lower_per_char(current, d.cp);
      in_run = true;
    } else if (in_run) {
      tokens.push_back(std::move(current));
      current.clear();
      in_run = false;
    }
  }
  if (in_run) tokens.push_back(std::move(current));
  return tokens;
}

bool is_information_word(std::string_view word) {
  if (std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;

  const std::string stripped = text::to_lower_per_char(strip_non_alphanumeric(word));
  if (std::find(kTextKeywords.begin(), kTextKeywords.end(), stripped) != kTextKeywords.end()) return true;

  std::size_t pos = 0;
  std::size_t letters = 0;
  bool all_upper = true;
  while (const auto cp = text::next_alphabetic_char(word, pos)) {
    ++letters;
    if (!text::is_uppercase(*cp)) {
      all_upper = false;
      break;
    }
  }
  if (all_upper && letters > 1) return true;

  const std::size_t dot = word.find('.');
  return dot != std::string_view::npos && begins_with_letter_or_underscore(word.substr(0, dot)) &&
         begins_with_letter_or_underscore(word.substr(dot + 1));
}

std::vector<std::size_t> unit_score_order(std::span<const TextUnit> units) {
  return score_order<std::size_t>(units.size(), [&](std::size_t i) { return units[i].score; });
}

std::optional<std::string_view> next_selected_unit(std::span<const TextUnit> units, std::size_t& cursor) {
  while (cursor < units.size()) {
    const TextUnit& unit = units[cursor++];
    if (unit.selected) return unit.text;
  }
  return std::nullopt;
}

std::string crush_text(std::string_view content) {
  return crush_text(content, default_text_crusher_config());
}

std::string crush_text(std::string_view content, const TextCrusherConfig& config) {
  if (content.size() <= std::numeric_limits<std::uint32_t>::max()) return crush_units<std::uint32_t>(content, config);
  return crush_units<std::size_t>(content, config);
}

}  // namespace nolvex::compression

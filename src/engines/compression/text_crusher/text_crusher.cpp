#include "engines/compression/text_crusher/text_crusher.hpp"

#include <algorithm>
#include <array>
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
class TokenIds {
 public:
  std::uint32_t id(std::string_view token) {
    const auto [it, inserted] = ids_.try_emplace(token, static_cast<std::uint32_t>(ids_.size()));
    return it->second;
  }

 private:
  std::unordered_map<std::string_view, std::uint32_t> ids_;  // views into the units' tokens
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

double unit_score(const TextUnit& unit, std::size_t n, const TextCrusherConfig& config) {
  const double position = static_cast<double>(unit.index + 1) / static_cast<double>(n);
  const double relevance = 0.5;
  const std::vector<std::string_view> words = text::split_whitespace(unit.text);
  const auto info = static_cast<double>(std::count_if(words.begin(), words.end(), is_information_word));
  const auto word_count = static_cast<double>(words.size());
  double score = (position * config.position_weight + relevance * config.base_weight) +
                 (info / (word_count + 1.0)) * config.info_weight;
  if (unit.text.size() < config.short_unit_len) score *= 0.25;
  return score;
}

}  // namespace

const TextCrusherConfig& default_text_crusher_config() {
  static const TextCrusherConfig config{};
  return config;
}

std::vector<std::string> split_units(std::string_view content) {
  std::vector<std::string> units;
  auto push = [&](std::string_view piece) {
    const std::string_view t = text::trim(piece);
    if (!t.empty()) units.emplace_back(t);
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
        push(line.substr(start, i - start));
        start = i + d.len;
        after_end_mark = false;
      } else {
        after_end_mark = ends_sentence(d.cp);
      }
      i += d.len;
    }
    push(line.substr(start));
  }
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
  std::vector<std::size_t> order(units.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return units[a].score > units[b].score; });
  return order;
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
  std::vector<std::string> texts = split_units(content);
  if (texts.size() < config.min_units) return std::string(content);
  const std::size_t n = texts.size();

  const double ratio = std::clamp(config.keep_ratio, 0.05, 1.0);
  std::uint64_t total = 0;
  for (const std::string& t : texts) total += t.size();
  const auto budget = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(ratio * static_cast<double>(total)));

  std::vector<TextUnit> units(n);
  for (std::size_t i = 0; i < n; ++i) {
    units[i].text = std::move(texts[i]);
    units[i].index = i;
    units[i].tokens = unit_tokens(units[i].text);
    units[i].score = unit_score(units[i], n, config);
  }

  std::uint64_t used = 0;
  TokenIds ids;  // the units' tokens stay in place from here on
  std::unordered_set<Shingle, ShingleHash> seen;
  for (const std::size_t i : unit_score_order(units)) {
    if (used >= budget) break;
    TextUnit& unit = units[i];
    const std::vector<Shingle> shingles = unit_shingles(unit.tokens, ids);
    if (!shingles.empty()) {
      const auto covered = static_cast<double>(
          std::count_if(shingles.begin(), shingles.end(), [&](const Shingle& s) { return seen.contains(s); }));
      if (covered / static_cast<double>(shingles.size()) >= config.dup_threshold) continue;
    }
    unit.selected = true;
    seen.insert(shingles.begin(), shingles.end());
    used += unit.text.size();
  }

  std::string out;
  std::size_t cursor = 0;
  bool first = true;
  while (const auto t = next_selected_unit(units, cursor)) {
    if (!first) out.push_back('\n');
    out += *t;
    first = false;
  }
  return out;
}

}  // namespace nolvex::compression

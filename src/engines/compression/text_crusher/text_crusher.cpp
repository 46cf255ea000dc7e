#include "engines/compression/text_crusher/text_crusher.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "engines/compression/text_crusher/shingle_set.hpp"
#include "support/words.hpp"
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

// What the scans below need to know of an ASCII byte, looked up once.
enum : std::uint8_t {
  kLetter = 1,
  kLower = 2,
  kDigit = 4,
  kUnderscore = 8,
  kWhite = 16,
  kEndMark = 32,
  kDot = 64,
};

constexpr std::array<std::uint8_t, 128> kAsciiClass = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLetter | kLower;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kLetter;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  t['_'] = kUnderscore;
  for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[static_cast<unsigned char>(c)] = kWhite;
  for (const char c : {'.', '!', '?'}) t[static_cast<unsigned char>(c)] = kEndMark;
  t['.'] |= kDot;
  return t;
}();

bool is_ascii_token_byte(unsigned char c) { return (kAsciiClass[c] & (kLetter | kDigit | kUnderscore)) != 0; }
bool is_ascii_letter_or_underscore(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 && (kAsciiClass[b] & (kLetter | kUnderscore)) != 0;
}
bool is_ascii_letter(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 && (kAsciiClass[b] & kLetter) != 0;
}

// No two keywords share a length and a first letter, so those two name the
// one keyword a word can be.
constexpr std::size_t kLongestKeyword = [] {
  std::size_t longest = 0;
  for (const std::string_view keyword : kTextKeywords) longest = std::max(longest, keyword.size());
  return longest;
}();
constexpr std::array<std::array<std::int8_t, 26>, kLongestKeyword + 1> kKeywordByLengthAndInitial = [] {
  std::array<std::array<std::int8_t, 26>, kLongestKeyword + 1> table{};
  for (auto& row : table) row.fill(-1);
  for (std::size_t k = 0; k < kTextKeywords.size(); ++k) {
    std::int8_t& slot = table[kTextKeywords[k].size()][static_cast<std::size_t>(kTextKeywords[k][0] - 'a')];
    if (slot != -1) throw "two keywords share a length and a first letter";
    slot = static_cast<std::int8_t>(k);
  }
  return table;
}();

// One of the keywords, compared without regard to ASCII case; c | 0x20 is a
// lower-case letter only for that letter and its capital.
bool is_ascii_keyword(std::string_view core) {
  if (core.size() > kLongestKeyword) return false;
  const int initial = (core[0] | 0x20) - 'a';
  if (initial < 0 || initial >= 26) return false;
  const std::int8_t k = kKeywordByLengthAndInitial[core.size()][static_cast<std::size_t>(initial)];
  if (k < 0) return false;
  const std::string_view keyword = kTextKeywords[static_cast<std::size_t>(k)];
  for (std::size_t i = 1; i < keyword.size(); ++i) {
    if ((core[i] | 0x20) != keyword[i]) return false;
  }
  return true;
}

// is_information_word for an ASCII word, given the union of its bytes'
// classes and its number of letters, which the scans gather as they pass;
// the word is read again only for its core of letters and its first dot.
bool is_ascii_information_word(std::string_view word, std::uint8_t classes, std::size_t letters) {
  if ((classes & kDigit) != 0) return true;
  if (letters > 1 && (classes & kLower) == 0) return true;
  if (letters > 0 && word.size() >= 4) {
    // With no digit, the alphanumeric core runs from the first letter to the last.
    std::size_t first = 0;
    while (!is_ascii_letter(word[first])) ++first;
    std::size_t last = word.size() - 1;
    while (!is_ascii_letter(word[last])) --last;
    if (is_ascii_keyword(word.substr(first, last - first + 1))) return true;
  }
  if ((classes & kDot) == 0) return false;
  const std::size_t dot = word.find('.');
  return dot > 0 && dot + 1 < word.size() && is_ascii_letter_or_underscore(word[0]) &&
         is_ascii_letter_or_underscore(word[dot + 1]);
}

bool is_ascii_information_word(std::string_view word) {
  std::uint8_t classes = 0;
  std::size_t letters = 0;
  for (const char c : word) {
    const std::uint8_t cls = kAsciiClass[static_cast<unsigned char>(c)];
    classes |= cls;
    letters += cls & kLetter;
  }
  return is_ascii_information_word(word, classes, letters);
}

// Calls `fn` with each token of a unit, lower-cased one character at a time,
// as a view into `buf` that lives until the next call. ASCII is handled here;
// only other characters reach the character data.
template <class Fn>
void for_each_token(std::string_view unit, std::string& buf, Fn fn) {
  buf.clear();
  bool in_run = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(unit.data());
  for (std::size_t i = 0; i < unit.size();) {
    const unsigned char c = bytes[i];
    bool token_char = false;
    if (c < 0x80) {
      ++i;
      if (is_ascii_token_byte(c)) {
        buf.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        token_char = true;
      }
    } else {
      const Decoded d = text::detail::decode_utf8_multibyte(unit, i);
      i += d.len;
      if (is_token_char(d.cp)) {
        text::append_lower_per_char(buf, d.cp);
        token_char = true;
      }
    }
    if (token_char) {
      in_run = true;
    } else if (in_run) {
      fn(std::string_view(buf));
      buf.clear();
      in_run = false;
    }
  }
  if (in_run) fn(std::string_view(buf));
}

// Ids of token texts, handed out in order of first sight during one call.
// Tokens are made one unit at a time and dropped after it, so the table keeps
// its own copy of each distinct text, all in one buffer.
class TokenIds {
 public:
  TokenIds() : slots_(kFirstCapacity, 0) {}

  std::uint32_t id(std::string_view token) {
    const std::uint64_t h = hash_of(token);
    // The tag is the hash folded to 32 bits, and the slot is taken from the
    // tag alone, so growing needs no text.
    const auto tag = static_cast<std::uint32_t>(h ^ h >> 32);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash_slot(tag, mask);
    for (;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) break;
      const auto id = static_cast<std::uint32_t>(slot) - 1;
      if (static_cast<std::uint32_t>(slot >> 32) == tag && same_bytes(text_of(id), token)) return id;
    }
    const auto next = static_cast<std::uint32_t>(starts_.size());
    starts_.push_back(texts_.size());
    texts_ += token;
    slots_[i] = std::uint64_t{tag} << 32 | (std::uint64_t{next} + 1);
    if (2 * starts_.size() > slots_.size()) grow();
    return next;
  }

  [[nodiscard]] std::size_t size() const { return starts_.size(); }

 private:
  static constexpr std::size_t kFirstCapacity = 1024;

  // Tokens are a few bytes long: eight at a time, with the length mixed in.
  static std::uint64_t hash_of(std::string_view token) {
    auto mix = [](std::uint64_t x) {
      x *= 0x9E3779B97F4A7C15ULL;
      return x ^ x >> 29;
    };
    std::uint64_t h = mix(token.size() + 1);
    std::size_t i = 0;
    for (; i + 8 <= token.size(); i += 8) h = mix(h ^ words::load<std::uint64_t>(token.data() + i));
    // The last bytes in two loads that may overlap, with no call for a
    // copy of a length known only now.
    const std::size_t rest = token.size() - i;
    const char* p = token.data() + i;
    std::uint64_t tail = 0;
    if (rest >= 4) {
      tail = words::load<std::uint32_t>(p) | std::uint64_t{words::load<std::uint32_t>(p + rest - 4)} << 32;
    } else if (rest > 0) {
      tail = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[rest / 2]) << 8 |
             static_cast<unsigned char>(p[rest - 1]) << 16;
    }
    return mix(h ^ tail);
  }

  // Equal texts, without a call for the few bytes a token has.
  static bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 16) return a == b;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }

  std::string_view text_of(std::uint32_t id) const {
    const std::size_t begin = starts_[id];
    const std::size_t end = id + 1 < starts_.size() ? starts_[id + 1] : texts_.size();
    return std::string_view(texts_).substr(begin, end - begin);
  }

  void grow() {
    std::vector<std::uint64_t> old(2 * slots_.size(), 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = hash_slot(slot >> 32, mask);
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<std::uint64_t> slots_;  // tag << 32 | (id + 1); 0 is empty
  std::vector<std::size_t> starts_;   // where each id's text begins in texts_
  std::string texts_;
};

// Runs of one and two tokens for units of one or two tokens, else every run
// of three; each distinct shingle once.
// Without a repeated token no shingle can repeat, and the sort that finds
// repeats is skipped.
void unit_shingles(const std::vector<std::uint32_t>& seq, bool repeated_token, std::vector<Shingle>& out) {
  out.clear();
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
  auto before = [](const Shingle& a, const Shingle& b) {
    if (a.ids[0] != b.ids[0]) return a.ids[0] < b.ids[0];
    if (a.ids[1] != b.ids[1]) return a.ids[1] < b.ids[1];
    if (a.ids[2] != b.ids[2]) return a.ids[2] < b.ids[2];
    return a.len < b.len;
  };
  if (!repeated_token) return;
  std::sort(out.begin(), out.end(), before);
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// The words of a unit (runs between Unicode White_Space) and how many of them
// are information words.
struct WordCounts {
  std::size_t words = 0;
  std::size_t info = 0;
};

// Calls `fn(unit, counts)` with each unit in text order, as a view into the
// content, and its words. A unit ends at the white space that follows ".",
// "!" or "?"; that one white-space character is dropped, so "3.14" and "a.b"
// stay whole. Units and words are found in one pass: the white space that
// ends a unit ends a word too, so no word spans two units.
template <class Fn>
void for_each_unit(std::string_view content, Fn fn) {
  text::LineCursor lines(content);
  while (const auto raw = lines.next()) {
    const std::string_view line = text::trim(*raw);
    if (line.empty()) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t n = line.size();
    std::size_t unit_start = 0;
    WordCounts counts;
    std::size_t i = 0;
    for (;;) {
      while (i < n) {
        if (bytes[i] < 0x80) {
          if ((kAsciiClass[bytes[i]] & kWhite) == 0) break;
          ++i;
        } else {
          const Decoded d = text::detail::decode_utf8_multibyte(line, i);
          if (!is_white_space(d.cp)) break;
          i += d.len;
        }
      }
      if (i == n) break;
      // A word: runs of ASCII read a byte at a time through the class
      // table, other characters decoded, up to the white space after it.
      const std::size_t start = i;
      std::uint8_t classes = 0;
      std::size_t letters = 0;
      bool ascii = true;
      std::size_t white_len = 0;
      while (i < n) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
          const std::uint8_t cls = kAsciiClass[c];
          if ((cls & kWhite) != 0) {
            white_len = 1;
            break;
          }
          classes |= cls;
          letters += cls & kLetter;
          ++i;
        } else {
          const Decoded d = text::detail::decode_utf8_multibyte(line, i);
          if (is_white_space(d.cp)) {
            white_len = d.len;
            break;
          }
          ascii = false;
          i += d.len;
        }
      }
      const std::string_view word = line.substr(start, i - start);
      ++counts.words;
      counts.info += (ascii ? is_ascii_information_word(word, classes, letters) : is_information_word(word)) ? 1 : 0;
      if (white_len == 0) break;
      // The white space ends the unit when the word's last character is
      // an end mark (a byte of a longer character never is one).
      if (bytes[i - 1] < 0x80 && (kAsciiClass[bytes[i - 1]] & kEndMark) != 0) {
        fn(text::trim(line.substr(unit_start, i - unit_start)), counts);
        counts = {};
        unit_start = i + white_len;
      }
      i += white_len;
    }
    // Only white space lies around the words, so a unit without words is empty.
    if (counts.words > 0) fn(text::trim(line.substr(unit_start)), counts);
  }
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
struct ScoredUnit {
  double score;
  Pos index;
};

template <class Pos>
std::string crush_units(std::string_view content, const TextCrusherConfig& config) {
  std::vector<UnitSpan<Pos>> units;
  // Each unit's information density until the number of units is known,
  // then its score, beside its index, so the sort reads no second array.
  std::vector<ScoredUnit<Pos>> order;
  std::uint64_t total = 0;
  for_each_unit(content, [&](std::string_view unit, const WordCounts& counts) {
    const auto info = static_cast<double>(counts.info);
    const auto word_count = static_cast<double>(counts.words);
    order.push_back({info / (word_count + 1.0), static_cast<Pos>(units.size())});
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

  for (std::size_t i = 0; i < n; ++i) {
    const double position = static_cast<double>(i + 1) / static_cast<double>(n);
    const double relevance = 0.5;
    double score = (position * config.position_weight + relevance * config.base_weight) +
                   order[i].score * config.info_weight;
    if (units[i].size < config.short_unit_len) score *= 0.25;
    order[i].score = score;
  }
  // Stable: equal scores keep index order.
  std::stable_sort(order.begin(), order.end(),
                   [](const ScoredUnit<Pos>& a, const ScoredUnit<Pos>& b) { return a.score > b.score; });

  std::vector<bool> selected(n, false);
  std::size_t selected_count = 0;
  std::uint64_t used = 0;
  std::size_t out_size = 0;
  {
    TokenIds ids;
    ShingleSet seen;
    std::string token;
    std::vector<std::uint32_t> seq;
    // A unit's distinct shingles are made one unit ahead of its judgement,
    // and their slots asked for then: on large texts every probe misses the
    // caches, and the next unit's tokens are made while the lines arrive.
    // Units come in score order, from anywhere in the content, so their
    // places and texts are asked for a few units ahead too.
    struct Pending {
      std::size_t index = 0;
      std::vector<Shingle> shingles;
    };
    Pending current;
    Pending next;
    // The last unit each token id was seen in, numbered from 1.
    std::vector<std::uint64_t> last_seen;
    std::uint64_t unit_number = 0;
    auto prepare = [&](std::size_t k, Pending& p) {
      p.index = order[k].index;
      seq.clear();
      ++unit_number;
      bool repeated = false;
      for_each_token(text_of(p.index), token, [&](std::string_view t) {
        const std::uint32_t id = ids.id(t);
        if (id >= last_seen.size()) last_seen.resize(std::max<std::size_t>(2 * last_seen.size(), id + 1));
        repeated = repeated || last_seen[id] == unit_number;
        last_seen[id] = unit_number;
        seq.push_back(id);
      });
      unit_shingles(seq, repeated, p.shingles);
      if (!p.shingles.empty()) {
        seen.admit_ids(static_cast<std::uint32_t>(ids.size() - 1));
        seen.prefetch(p.shingles);
      }
    };
    constexpr std::size_t kAhead = 8;
    for (std::size_t k = 0; k < n && k < 2 * kAhead; ++k) __builtin_prefetch(&units[order[k].index]);
    for (std::size_t k = 0; k < n && k < kAhead; ++k) __builtin_prefetch(content.data() + units[order[k].index].begin);
    prepare(0, current);
    std::uint64_t checkpoint = budget / 16;
    for (std::size_t k = 0; k < n; ++k) {
      if (used >= budget) break;
      if (k + 2 * kAhead < n) __builtin_prefetch(&units[order[k + 2 * kAhead].index]);
      if (k + kAhead < n) __builtin_prefetch(content.data() + units[order[k + kAhead].index].begin);
      if (k + 1 < n) prepare(k + 1, next);
      const std::size_t i = current.index;
      const std::vector<Shingle>& shingles = current.shingles;
      bool keep = true;
      if (!shingles.empty()) {
        const auto covered = static_cast<double>(seen.count_present(shingles));
        keep = covered / static_cast<double>(shingles.size()) < config.dup_threshold;
      }
      if (keep) {
        selected[i] = true;
        ++selected_count;
        seen.insert_all(shingles);
        used += units[i].size;
        // A sixteenth and a quarter of the way through the budget, the
        // shingles per kept byte so far foretell the set's final size.
        if (used >= checkpoint && checkpoint < budget) {
          const double foreseen = static_cast<double>(seen.size()) * static_cast<double>(budget) / static_cast<double>(used);
          seen.reserve(static_cast<std::size_t>(foreseen));
          checkpoint = checkpoint < budget / 4 ? budget / 4 : budget;
        }
        out_size += (out_size ? 1 : 0) + units[i].size;
      }
      std::swap(current, next);
    }
    // What is kept is known now; the order, the shingles and the token table
    // go before the output is built.
    std::vector<ScoredUnit<Pos>>().swap(order);
  }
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
  for_each_unit(content, [&](std::string_view unit, const WordCounts&) { units.emplace_back(unit); });
  return units;
}

std::vector<std::string> unit_tokens(std::string_view unit) {
  std::vector<std::string> tokens;
  std::string buf;
  for_each_token(unit, buf, [&](std::string_view t) { tokens.emplace_back(t); });
  return tokens;
}

bool is_information_word(std::string_view word) {
  if (text::is_ascii(word)) return is_ascii_information_word(word);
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
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return units[a].score > units[b].score; });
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
  if (content.size() <= std::numeric_limits<std::uint32_t>::max()) return crush_units<std::uint32_t>(content, config);
  return crush_units<std::size_t>(content, config);
}

}  // namespace nolvex::compression

#include "engines/compression/text_crusher/text_crusher.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "engines/compression/text_crusher/shingle_set.hpp"
#include "support/parallel.hpp"
#include "support/words.hpp"
#include "text/lines.hpp"
#include "text/unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nolvex::compression {

namespace {

using text::Decoded;
using text::decode_utf8;
using text::is_alphabetic;
using text::is_numeric;
using text::is_white_space;

// From this size on the crusher's work is spread over the helper threads,
// started once for the call. Below it a call is over in a few ms, too
// soon for helpers woken at every step to pay for themselves.
constexpr std::size_t kThreadedBytes = std::size_t{512} << 10;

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

// A byte's letter, 0 to 25 for 'a' to 'z' in either case, or 26 for a
// byte that is no ASCII letter.
constexpr std::size_t kNoLetter = 26;
constexpr std::size_t letter_of(unsigned char b) {
  const auto lower = static_cast<unsigned>(b | 0x20) - 'a';
  return b < 0x80 && lower < 26 ? lower : kNoLetter;
}

// Bit s (sizes from 63 on count as 63) of kKeywordSizes[first][last], by
// the letters of a word's first and last bytes, is set when a word of s
// bytes may hold a keyword as its alphanumeric core, and so needs the
// keyword test. A word with letters at both ends is its core, which must
// then be a keyword of that size and those letters; one that begins with
// no letter, or ends with none, may be longer than its core. The last
// letter matters: common words such as "that" and "this" share a first
// letter and a size with a keyword, but not its last letter.
constexpr std::array<std::array<std::uint64_t, kNoLetter + 1>, kNoLetter + 1> kKeywordSizes = [] {
  constexpr std::uint64_t kFourOrMore = ~std::uint64_t{0} << 4;
  std::array<std::array<std::uint64_t, kNoLetter + 1>, kNoLetter + 1> table{};
  table[kNoLetter].fill(kFourOrMore);
  for (const std::string_view keyword : kTextKeywords) {
    const std::size_t first = letter_of(static_cast<unsigned char>(keyword.front()));
    table[first][kNoLetter] = kFourOrMore;
    table[first][letter_of(static_cast<unsigned char>(keyword.back()))] |= std::uint64_t{1} << keyword.size();
  }
  return table;
}();

// The keyword and dot tests of is_ascii_information_word.
[[gnu::noinline]] bool is_ascii_keyword_or_dotted(std::string_view word, std::uint8_t classes, std::size_t letters) {
  if (letters > 0 && word.size() >= 4) {
    // With no digit, the alphanumeric core runs from the first letter to the last.
    std::size_t first = 0;
    while (!is_ascii_letter(word[first])) ++first;
    std::size_t last = word.size() - 1;
    while (!is_ascii_letter(word[last])) --last;
    if (is_ascii_keyword(std::string_view(word.data() + first, last - first + 1))) return true;
  }
  if ((classes & kDot) == 0) return false;
  const std::size_t dot = word.find('.');
  return dot > 0 && dot + 1 < word.size() && is_ascii_letter_or_underscore(word[0]) &&
         is_ascii_letter_or_underscore(word[dot + 1]);
}

// is_information_word for an ASCII word, given the union of its bytes'
// classes and its number of letters, which the scans gather as they pass;
// the word is read again only for its core of letters and its first dot.
[[gnu::always_inline]] inline bool is_ascii_information_word(std::string_view word, std::uint8_t classes,
                                                             std::size_t letters) {
  if ((classes & kDigit) != 0) return true;
  if (letters > 1 && (classes & kLower) == 0) return true;
  // Most words hold no dot and, by their size and their first and last
  // bytes, no keyword: one table lookup settles them, with no branch on
  // their size or letters, which vary from word to word.
  const std::uint64_t sizes =
      kKeywordSizes[letter_of(static_cast<unsigned char>(word[0]))][letter_of(static_cast<unsigned char>(word.back()))];
  const bool may_be_keyword = (sizes >> std::min<std::size_t>(word.size(), 63) & 1) != 0;
  if (!may_be_keyword && (classes & kDot) == 0) return false;
  return is_ascii_keyword_or_dotted(word, classes, letters);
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

// Ids of token texts, handed out in order of first sight during one call.
// Tokens are made one unit at a time and dropped after it. Most are at most
// eight bytes, and those are their own key: no token holds a zero byte, so
// one load of a token followed by zeros names it, and finding it compares one
// word and reads no text. Longer tokens are kept, all in one buffer, and
// compared as texts.
class TokenIds {
 public:
  TokenIds() : short_slots_(kFirstCapacity), long_slots_(kFirstCapacity) {}

  // `token` is followed by eight readable zero bytes.
  std::uint32_t id(std::string_view token) {
    if (token.size() <= 8) return short_id(words::load<std::uint64_t>(token.data()));
    return long_id(token);
  }

  [[nodiscard]] std::size_t size() const { return count_; }

 private:
  static constexpr std::size_t kFirstCapacity = 1024;

  struct ShortSlot {
    std::uint64_t key = 0;  // 0 is an empty slot
    std::uint32_t id = 0;
  };
  struct LongSlot {
    std::uint32_t tag = 0;
    std::uint32_t id = 0;
    std::size_t begin = 0;
    std::size_t size = 0;  // 0 is an empty slot
  };

  std::uint32_t short_id(std::uint64_t key) {
    const std::size_t mask = short_slots_.size() - 1;
    std::size_t i = hash_slot(key, mask);
    for (;; i = (i + 1) & mask) {
      const ShortSlot& slot = short_slots_[i];
      if (slot.key == key) return slot.id;
      if (slot.key == 0) break;
    }
    const std::uint32_t next = count_++;
    short_slots_[i] = {key, next};
    if (2 * ++short_count_ > short_slots_.size()) {
      grow(short_slots_, [](const ShortSlot& s) { return s.key == 0; }, [](const ShortSlot& s) { return s.key; });
    }
    return next;
  }

  [[gnu::noinline]] std::uint32_t long_id(std::string_view token) {
    const std::uint64_t h = hash_of(token);
    // The tag is the hash folded to 32 bits, and the slot is taken from the
    // tag alone, so growing needs no text.
    const auto tag = static_cast<std::uint32_t>(h ^ h >> 32);
    const std::size_t mask = long_slots_.size() - 1;
    std::size_t i = hash_slot(tag, mask);
    for (;; i = (i + 1) & mask) {
      const LongSlot& slot = long_slots_[i];
      if (slot.size == 0) break;
      if (slot.tag == tag && std::string_view(texts_).substr(slot.begin, slot.size) == token) return slot.id;
    }
    const std::uint32_t next = count_++;
    long_slots_[i] = {tag, next, texts_.size(), token.size()};
    texts_ += token;
    if (2 * ++long_count_ > long_slots_.size()) {
      grow(long_slots_, [](const LongSlot& s) { return s.size == 0; }, [](const LongSlot& s) { return s.tag; });
    }
    return next;
  }

  // Tokens longer than eight bytes: eight at a time, with the length mixed in.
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

  // Doubles a table, each slot moved to the first free one from where `home` places it.
  template <class Slot, class IsFree, class Home>
  static void grow(std::vector<Slot>& slots, IsFree is_free, Home home) {
    std::vector<Slot> old(2 * slots.size());
    old.swap(slots);
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (is_free(slot)) continue;
      std::size_t i = hash_slot(home(slot), mask);
      while (!is_free(slots[i])) i = (i + 1) & mask;
      slots[i] = slot;
    }
  }

  std::vector<ShortSlot> short_slots_;
  std::vector<LongSlot> long_slots_;
  std::size_t short_count_ = 0;
  std::size_t long_count_ = 0;
  std::uint32_t count_ = 0;
  std::string texts_;  // the long tokens' texts
};

// Appends the keys of a unit's shingles to `out`: runs of one and two tokens
// for units of one or two tokens, else every run of three; each distinct
// shingle once. Without a repeated token no shingle can repeat, and the
// search for repeats is skipped.
void unit_shingles(std::span<const std::uint32_t> seq, bool repeated_token, const ShingleSet& set,
                   std::vector<ShingleKey>& out) {
  const auto first = static_cast<std::ptrdiff_t>(out.size());
  auto add = [&](std::size_t from, std::size_t len) {
    Shingle s;
    s.len = static_cast<std::uint32_t>(len);
    for (std::size_t k = 0; k < len; ++k) s.ids[k] = seq[from + k];
    out.push_back(set.key_of(s));
  };
  const std::size_t n = seq.size();
  if (n >= 3) {
    for (std::size_t i = 0; i + 3 <= n; ++i) add(i, 3);
  } else {
    for (std::size_t len = 1; len <= n; ++len) {
      for (std::size_t i = 0; i + len <= n; ++i) add(i, len);
    }
  }
  if (!repeated_token) return;
  // Even then a shingle seldom repeats. In a unit of a sentence's length a
  // filter of 128 bits, one for each key by its hash, passes most keys at
  // once, and only a key whose bit is taken is compared with the ones kept
  // before it: sorting the unit's keys instead cost a few mispredicted
  // branches a key. A longer unit, where the filter fills, is sorted.
  constexpr std::ptrdiff_t kFiltered = 64;
  if (static_cast<std::ptrdiff_t>(out.size()) - first > kFiltered) {
    // A narrow key is its low word alone.
    if (set.wide()) {
      std::sort(out.begin() + first, out.end());
    } else {
      std::sort(out.begin() + first, out.end(), [](const ShingleKey& a, const ShingleKey& b) { return a.lo < b.lo; });
    }
    out.erase(std::unique(out.begin() + first, out.end()), out.end());
    return;
  }
  std::array<std::uint64_t, 2> taken{};
  auto kept = out.begin() + first;
  for (auto k = kept; k != out.end(); ++k) {
    const ShingleKey key = *k;
    const std::uint64_t h = (key.lo ^ key.hi) * 0x9E3779B97F4A7C15ULL >> 57;
    std::uint64_t& word = taken[h >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (h & 63);
    if ((word & bit) != 0 && std::find(out.begin() + first, kept, key) != kept) continue;
    word |= bit;
    *kept++ = key;
  }
  out.erase(kept, out.end());
}

// The words of a unit (runs between Unicode White_Space) and how many of them
// are information words.
struct WordCounts {
  std::size_t words = 0;
  std::size_t info = 0;
};

// Pairs of letters of which every keyword holds one, a letter and one of
// the letters that may follow it (0 for none): a word that holds none, in
// either case, has no keyword for its core.
constexpr std::array<std::array<char, 3>, 6> kKeywordPairs = {{
    {'r', 'r', 'n'}, {'x', 'c', 'm'}, {'f', 'a', 0}, {'e', 'b', 0}, {'s', 's', 0}, {'o', 'd', 0},
}};
constexpr bool is_keyword_pair(char first, char second) {
  for (const auto& [a, b, c] : kKeywordPairs) {
    if (first == a && (second == b || (c != 0 && second == c))) return true;
  }
  return false;
}
static_assert([] {
  for (const std::string_view keyword : kTextKeywords) {
    bool held = false;
    for (std::size_t i = 0; i + 1 < keyword.size(); ++i) held = held || is_keyword_pair(keyword[i], keyword[i + 1]);
    if (!held) return false;
  }
  return true;
}());

// Bit i of each mask tells a class of byte i of a block of 64 bytes of
// ASCII; bytes past the end of the line count as white space. `pair` tells
// that bytes i and i + 1 are one of kKeywordPairs.
struct BlockMasks {
  std::uint64_t white = 0;
  std::uint64_t lower = 0;
  std::uint64_t digit = 0;
  std::uint64_t dot = 0;
  std::uint64_t end_mark = 0;
  std::uint64_t pair = 0;
};

// Thirty-two bytes a step.
bool all_ascii(std::string_view s) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 32 <= s.size(); i += 32) {
    high |= words::load<std::uint64_t>(s.data() + i) | words::load<std::uint64_t>(s.data() + i + 8) |
            words::load<std::uint64_t>(s.data() + i + 16) | words::load<std::uint64_t>(s.data() + i + 24);
  }
  for (; i + 8 <= s.size(); i += 8) high |= words::load<std::uint64_t>(s.data() + i);
  for (; i < s.size(); ++i) high |= static_cast<unsigned char>(s[i]);
  return (high & words::kHighs<std::uint64_t>) == 0;
}

#if defined(__SSE2__)
// 0xFF in each byte of `v` from `lo` to `hi`, unsigned.
__m128i bytes_in(__m128i v, char lo, char hi) {
  return _mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(v, _mm_set1_epi8(lo)), _mm_set1_epi8(hi)), v);
}

// SIMD, 16 bytes a step, so that a block's words, their classes and the
// units' ends are sums and unions of bits, not branches per byte. Reads the
// 65 bytes from `p`.
[[gnu::always_inline]] inline BlockMasks classify_block(const char* p) {
  BlockMasks m;
  auto bits = [](__m128i v, unsigned shift) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << shift;
  };
  const __m128i fold = _mm_set1_epi8(0x20);
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i white = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), bytes_in(v, '\t', '\r'));
    m.white |= bits(white, 16 * k);
    m.lower |= bits(bytes_in(v, 'a', 'z'), 16 * k);
    m.digit |= bits(bytes_in(v, '0', '9'), 16 * k);
    const __m128i dot = _mm_cmpeq_epi8(v, _mm_set1_epi8('.'));
    m.dot |= bits(dot, 16 * k);
    const __m128i bang_or_question =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('!')), _mm_cmpeq_epi8(v, _mm_set1_epi8('?')));
    m.end_mark |= bits(_mm_or_si128(dot, bang_or_question), 16 * k);
    const __m128i first = _mm_or_si128(v, fold);
    const __m128i second = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1)), fold);
    __m128i pair = _mm_setzero_si128();
    for (const auto& [a, b, c] : kKeywordPairs) {
      __m128i follows = _mm_cmpeq_epi8(second, _mm_set1_epi8(b));
      if (c != 0) follows = _mm_or_si128(follows, _mm_cmpeq_epi8(second, _mm_set1_epi8(c)));
      pair = _mm_or_si128(pair, _mm_and_si128(_mm_cmpeq_epi8(first, _mm_set1_epi8(a)), follows));
    }
    m.pair |= bits(pair, 16 * k);
  }
  return m;
}
#else
BlockMasks classify_block(const char* p) {
  BlockMasks m;
  for (unsigned k = 0; k < 64; ++k) {
    const std::uint8_t cls = kAsciiClass[static_cast<unsigned char>(p[k])];
    const std::uint64_t bit = std::uint64_t{1} << k;
    if ((cls & kWhite) != 0) m.white |= bit;
    if ((cls & kLower) != 0) m.lower |= bit;
    if ((cls & kDigit) != 0) m.digit |= bit;
    if ((cls & kDot) != 0) m.dot |= bit;
    if ((cls & kEndMark) != 0) m.end_mark |= bit;
    if (is_keyword_pair(static_cast<char>(p[k] | 0x20), static_cast<char>(p[k + 1] | 0x20))) m.pair |= bit;
  }
  return m;
}
#endif

// The masks of the block of `line` at `at`; a block whose 65 bytes pass the
// line's end is read from a copy filled out with spaces.
BlockMasks classify_at(std::string_view line, std::size_t at) {
  if (line.size() - at > 64) return classify_block(line.data() + at);
  std::array<char, 80> tail;
  tail.fill(' ');
  std::memcpy(tail.data(), line.data() + at, line.size() - at);
  return classify_block(tail.data());
}

#if defined(__SSE2__)
// Bit i tells whether byte i of the 64 at `p` is an ASCII letter, digit or "_".
std::uint64_t token_bits(const char* p) {
  std::uint64_t bits = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i token = _mm_or_si128(_mm_or_si128(bytes_in(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'),
                                                    bytes_in(v, '0', '9')),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(token))} << (16 * k);
  }
  return bits;
}
#else
std::uint64_t token_bits(const char* p) {
  std::uint64_t bits = 0;
  for (unsigned k = 0; k < 64; ++k) {
    const auto c = static_cast<unsigned char>(p[k]);
    if (c < 0x80 && is_ascii_token_byte(c)) bits |= std::uint64_t{1} << k;
  }
  return bits;
}
#endif

// The ASCII capitals of a word of bytes lower-cased at once: a byte gets 0x20
// when it lies in 'A'..'Z'. A byte above 0x7F carries into the bytes after it
// only, which callers never use.
std::uint64_t lower_ascii_word(std::uint64_t w) {
  constexpr std::uint64_t kOnes = words::kOnes<std::uint64_t>;
  const std::uint64_t from_a = w + kOnes * (0x80 - 'A');
  const std::uint64_t past_z = w + kOnes * (0x80 - 'Z' - 1);
  return w | ((from_a & ~past_z & words::kHighs<std::uint64_t>) >> 2);
}

// for_each_token for a unit of ASCII: the runs of token bytes come from the
// bits of 64 bytes at a time, and a token of at most eight bytes is loaded,
// cut and lower-cased as one word, never copied byte by byte. `readable`
// bytes from the unit's start may be read (at least its size), so that loads
// may pass its end.
template <class Fn>
void for_each_ascii_token(std::string_view unit, std::size_t readable, std::string& buf, Fn& fn) {
  const std::size_t n = unit.size();
  // Eight bytes from `i`, zeros past what may be read.
  auto load_at = [&](std::size_t i) {
    if (readable - i >= 8) return words::load<std::uint64_t>(unit.data() + i);
    std::uint64_t w = 0;
    std::memcpy(&w, unit.data() + i, readable - i);
    return w;
  };
  std::array<char, 16> small{};
  auto emit = [&](std::size_t from, std::size_t to) {
    const std::size_t len = to - from;
    if (len <= 8) {
      const std::uint64_t keep = len == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * len)) - 1;
      words::store_word(small.data(), lower_ascii_word(load_at(from) & keep));
      fn(std::string_view(small.data(), len));
      return;
    }
    buf.resize((len + 7) / 8 * 8 + 8);
    for (std::size_t k = 0; k < len; k += 8) words::store_word(buf.data() + k, lower_ascii_word(load_at(from + k)));
    std::memset(buf.data() + len, 0, 8);
    fn(std::string_view(buf.data(), len));
  };
  bool in_run = false;
  std::size_t start = 0;
  for (std::size_t at = 0; at < n; at += 64) {
    std::uint64_t token = 0;
    if (readable - at >= 64) {
      token = token_bits(unit.data() + at);
    } else {
      std::array<char, 64> tail{};
      std::memcpy(tail.data(), unit.data() + at, readable - at);
      token = token_bits(tail.data());
    }
    if (n - at < 64) token &= (std::uint64_t{1} << (n - at)) - 1;
    // A run starts or ends wherever a byte's kind differs from the one before.
    std::uint64_t events = token ^ (token << 1 | (in_run ? 1 : 0));
    while (events != 0) {
      const auto b = static_cast<std::size_t>(std::countr_zero(events));
      events &= events - 1;
      if (!in_run) {
        start = at + b;
      } else {
        emit(start, at + b);
      }
      in_run = !in_run;
    }
  }
  if (in_run) emit(start, n);
}

// Calls `fn` with each token of a unit, lower-cased, as a view that lives
// until the next call and is followed there by eight zero bytes, so that a
// short token reads as one word. Units of ASCII take the path above; in
// others, ASCII is handled here a byte at a time and only other characters
// reach the character data. `readable` is as above; `ascii` says that the
// unit is known to be ASCII.
template <class Fn>
void for_each_token(std::string_view unit, std::string& buf, Fn fn, std::size_t readable = 0, bool ascii = false) {
  if (ascii || all_ascii(unit)) return for_each_ascii_token(unit, std::max(readable, unit.size()), buf, fn);
  auto emit_token = [&] {
    const std::size_t size = buf.size();
    buf.append(8, '\0');
    fn(std::string_view(buf.data(), size));
  };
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
      emit_token();
      buf.clear();
      in_run = false;
    }
  }
  if (in_run) emit_token();
}

// for_each_unit's walk over one trimmed line of ASCII, 64 bytes a step:
// `unit(begin, end, counts)` with each unit's bytes of the line, untrimmed,
// in order. A block's words, their last bytes, the units' ends and the words
// with a digit are bits of its masks; only a word that may be an information
// word for another reason (no lower-case letter, a dot inside, a pair of a
// keyword's letters), seldom met in prose, is read again.
template <class Unit>
void for_each_ascii_unit(std::string_view line, Unit unit) {
  const std::size_t n = line.size();
  auto is_white = [&](std::size_t i) { return (kAsciiClass[static_cast<unsigned char>(line[i])] & kWhite) != 0; };
  std::size_t unit_start = 0;
  WordCounts counts;
  bool in_word = false;  // the byte before the block is no white space
  // The carries of the sums below, from one block to the next.
  bool digit_carry = false;
  bool lower_carry = false;
  bool doubt_carry = false;
  for (std::size_t at = 0; at < n; at += 64) {
    const BlockMasks m = classify_at(line, at);
    const std::uint64_t inside = ~m.white;
    const bool white_after = at + 64 >= n || is_white(at + 64);
    const std::uint64_t white_next = m.white >> 1 | std::uint64_t{white_after} << 63;  // byte i + 1 is
    const std::uint64_t starts = inside & ~(inside << 1 | std::uint64_t{in_word});
    const std::uint64_t last = inside & white_next;  // a word's last byte
    in_word = (inside >> 63) != 0;
    // Whether a word holds a byte of `x`, at its last byte. Each word's
    // start, added to its bytes outside `x`, carries through them up to
    // its first byte of `x`, or past its end (into the next block's sum)
    // when it holds none.
    auto holds = [&](std::uint64_t x, bool& carry) {
      std::uint64_t sum = 0;
      const bool over = __builtin_add_overflow(inside & ~x, starts, &sum);
      const bool over_again = __builtin_add_overflow(sum, std::uint64_t{carry}, &sum);
      carry = over || over_again;
      return (sum | x) & last;
    };
    const std::uint64_t with_digit = holds(m.digit, digit_carry);
    const std::uint64_t with_lower = holds(m.lower, lower_carry);
    const std::uint64_t with_doubt = holds((m.dot & ~white_next) | m.pair, doubt_carry);
    std::uint64_t info = with_digit;
    for (std::uint64_t doubtful = last & ~with_digit & (~with_lower | with_doubt); doubtful != 0;
         doubtful &= doubtful - 1) {
      const auto b = static_cast<unsigned>(std::countr_zero(doubtful));
      const std::size_t end = at + b + 1;
      std::size_t start = end - 1;
      while (start > 0 && !is_white(start - 1)) --start;
      if (is_ascii_information_word(line.substr(start, end - start))) info |= std::uint64_t{1} << b;
    }
    // A unit ends at the white space after an end mark that ends a word,
    // and the line's end ends the last one.
    std::uint64_t unit_ends = last & m.end_mark;
    if (n - at <= 64) unit_ends &= ~(std::uint64_t{1} << (n - at - 1));
    std::uint64_t words = last;
    for (; unit_ends != 0; unit_ends &= unit_ends - 1) {
      const auto b = static_cast<unsigned>(std::countr_zero(unit_ends));
      const std::uint64_t upto = (std::uint64_t{2} << b) - 1;  // bits 0 to b
      counts.words += static_cast<std::size_t>(std::popcount(words & upto));
      words &= ~upto;
      if (info != 0) {
        counts.info += static_cast<std::size_t>(std::popcount(info & upto));
        info &= ~upto;
      }
      unit(unit_start, at + b + 1, counts);
      counts = {};
      unit_start = at + b + 2;
    }
    counts.words += static_cast<std::size_t>(std::popcount(words));
    if (info != 0) counts.info += static_cast<std::size_t>(std::popcount(info));
  }
  if (counts.words > 0) unit(unit_start, n, counts);
}

// text::trim for ASCII, where White_Space is the class table's.
std::string_view trim_ascii(std::string_view s) {
  std::size_t from = 0;
  std::size_t to = s.size();
  while (from < to && (kAsciiClass[static_cast<unsigned char>(s[from])] & kWhite) != 0) ++from;
  while (to > from && (kAsciiClass[static_cast<unsigned char>(s[to - 1])] & kWhite) != 0) --to;
  return std::string_view(s.data() + from, to - from);
}

// Calls `fn(unit, counts)` with each unit in text order, as a view into the
// content, and its words. A unit ends at the white space that follows ".",
// "!" or "?"; that one white-space character is dropped, so "3.14" and "a.b"
// stay whole. Units and words are found in one pass: the white space that
// ends a unit ends a word too, so no word spans two units. Tells whether the
// content is all ASCII.
template <class Fn>
bool for_each_unit(std::string_view content, Fn fn) {
  // Most texts are ASCII throughout, and then no line needs its own test.
  const bool ascii = all_ascii(content);
  text::LineCursor lines(content);
  while (const auto raw = lines.next()) {
    const std::string_view line = ascii ? trim_ascii(*raw) : text::trim(*raw);
    if (line.empty()) continue;
    if (ascii || all_ascii(line)) {
      for_each_ascii_unit(line, [&](std::size_t begin, std::size_t end, const WordCounts& counts) {
        fn(trim_ascii(line.substr(begin, end - begin)), counts);
      });
      continue;
    }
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
  return ascii;
}

// A unit as its place in the content. Texts of many short lines are what
// this crusher sees most, so a unit costs a few bytes beside its text rather
// than a copy of it: 32-bit places whenever the content allows them, scores
// only until the order is known, and tokens only for the units the
// selection reaches.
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

// Where `content` is cut into `pieces` for the unit scan: after a "\n", so
// each piece holds whole lines and the pieces' units, one after another,
// are the content's.
std::vector<std::size_t> line_cuts(std::string_view content, std::size_t pieces) {
  std::vector<std::size_t> cuts{0};
  for (std::size_t p = 1; p < pieces; ++p) {
    const std::size_t nl = content.find('\n', std::max(cuts.back(), content.size() / pieces * p));
    if (nl == std::string_view::npos) break;
    cuts.push_back(nl + 1);
  }
  cuts.push_back(content.size());
  return cuts;
}

// The units of the pieces of the content that one thread scans.
template <class Pos>
struct ScannedPiece {
  std::vector<UnitSpan<Pos>> units;
  std::vector<ScoredUnit<Pos>> density;  // information words per word plus one, and the index in the piece
  std::uint64_t total = 0;
  bool ascii = false;  // the piece is
};

// The tokens of the units of one stretch of the score order, made on one
// thread. Ids are the piece's own until they are traded for the shared ones;
// only equality of tokens counts, so any numbering that keeps it gives the
// same shingles tests. Each starts on its own cache line, since the threads
// of neighbouring pieces write beside each other.
struct alignas(64) TokenPiece {
  TokenIds local;
  std::string buf;
  std::vector<std::uint64_t> last_seen;  // the last unit each local id was in, from 1
  std::uint64_t unit_number = 0;
  std::vector<std::uint32_t> ids;          // the stretch's tokens, unit after unit
  std::vector<std::size_t> token_ends;     // where each unit's tokens end in `ids`
  std::vector<std::uint8_t> repeated;      // whether a unit holds a token twice
  std::string fresh;                       // tokens new to `local`, each followed by eight zeros
  std::vector<std::size_t> fresh_sizes;
  std::vector<std::uint32_t> shared_id;    // local id to shared id
  std::vector<ShingleKey> shingles;        // the stretch's shingles, unit after unit
  std::vector<std::uint32_t> places;       // where each is looked up in the seen set
  std::vector<std::size_t> shingle_ends;
};

// Sorts `items` stably by `before` as `runs` runs sorted side by side, then
// merged pairwise; a merge puts the earlier run's equal items first, so the
// result is the one stable sort's.
template <class T, class Before>
void stable_sort_in_runs(std::vector<T>& items, std::size_t runs, support::Helpers& helpers, Before before) {
  std::vector<std::size_t> cuts(runs + 1);
  for (std::size_t r = 0; r <= runs; ++r) cuts[r] = items.size() * r / runs;
  helpers.run(runs, [&](std::size_t r) {
    std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(cuts[r]),
                     items.begin() + static_cast<std::ptrdiff_t>(cuts[r + 1]), before);
  });
  if (runs < 2) return;
  std::vector<T> other(items.size());
  std::vector<T>* from = &items;
  std::vector<T>* to = &other;
  while (cuts.size() > 2) {
    const std::size_t count = cuts.size() - 1;
    const std::size_t pairs = (count + 1) / 2;
    helpers.run(pairs, [&](std::size_t m) {
      const auto a = static_cast<std::ptrdiff_t>(cuts[2 * m]);
      const auto b = static_cast<std::ptrdiff_t>(cuts[std::min(2 * m + 1, count)]);
      const auto c = static_cast<std::ptrdiff_t>(cuts[std::min(2 * m + 2, count)]);
      std::merge(from->begin() + a, from->begin() + b, from->begin() + b, from->begin() + c, to->begin() + a, before);
    });
    std::vector<std::size_t> merged{0};
    for (std::size_t m = 0; m < pairs; ++m) merged.push_back(cuts[std::min(2 * m + 2, count)]);
    cuts.swap(merged);
    std::swap(from, to);
  }
  if (from != &items) items.swap(*from);
}

template <class Pos>
std::string crush_units(std::string_view content, const TextCrusherConfig& config, const TextCrusherSplit& split) {
  // One set of helpers for every parallel step of the call.
  support::Helpers helpers(std::max(1u, split.threads));
  const unsigned most_pieces = std::max(1u, split.pieces);
  const std::size_t piece_bytes = std::max<std::size_t>(1, split.piece_bytes);
  std::vector<UnitSpan<Pos>> units;
  // Each unit's information density until the number of units is known,
  // then its score, beside its index, so the sort reads no second array.
  std::vector<ScoredUnit<Pos>> order;
  std::uint64_t total = 0;
  bool content_ascii = true;
  std::size_t scan_pieces = 1;
  {
    const std::vector<std::size_t> cuts =
        line_cuts(content, std::min<std::size_t>(most_pieces, std::max<std::size_t>(1, content.size() / piece_bytes)));
    scan_pieces = cuts.size() - 1;
    // The first piece's units go straight into the lists; the others'
    // follow them once all are scanned.
    std::vector<ScannedPiece<Pos>> scanned(cuts.size() - 1);
    helpers.run(scanned.size(), [&](std::size_t p) {
      std::vector<UnitSpan<Pos>>& spans = p == 0 ? units : scanned[p].units;
      std::vector<ScoredUnit<Pos>>& densities = p == 0 ? order : scanned[p].density;
      std::uint64_t& bytes = p == 0 ? total : scanned[p].total;
      const std::string_view piece = content.substr(cuts[p], cuts[p + 1] - cuts[p]);
      scanned[p].ascii = for_each_unit(piece, [&](std::string_view unit, const WordCounts& counts) {
        const auto info = static_cast<double>(counts.info);
        const auto word_count = static_cast<double>(counts.words);
        densities.push_back({info / (word_count + 1.0), static_cast<Pos>(densities.size())});
        spans.push_back({static_cast<Pos>(unit.data() - content.data()), static_cast<Pos>(unit.size())});
        bytes += unit.size();
      });
    });
    std::size_t count = units.size();
    for (const ScannedPiece<Pos>& piece : scanned) {
      count += piece.units.size();
      content_ascii = content_ascii && piece.ascii;
    }
    if (count < config.min_units) return std::string(content);
    units.reserve(count);
    order.reserve(count);
    for (const ScannedPiece<Pos>& piece : scanned) {
      const auto first = static_cast<Pos>(order.size());
      for (const ScoredUnit<Pos>& unit : piece.density) order.push_back({unit.score, static_cast<Pos>(first + unit.index)});
      units.insert(units.end(), piece.units.begin(), piece.units.end());
      total += piece.total;
    }
    units.shrink_to_fit();  // the growth slack would outlive everything below
  }
  const std::size_t n = units.size();
  auto text_of = [&](std::size_t i) { return std::string_view(content.data() + units[i].begin, units[i].size); };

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
  stable_sort_in_runs(order, scan_pieces, helpers,
                      [](const ScoredUnit<Pos>& a, const ScoredUnit<Pos>& b) { return a.score > b.score; });

  std::vector<bool> selected(n, false);
  // The judging below writes these, and the seen set, as it goes, beside
  // the threads that make the next batch's tokens and read the call's other
  // locals all the time; so they are kept on cache lines of their own.
  struct alignas(64) Tally {
    std::size_t kept = 0;
    std::uint64_t used = 0;
    std::size_t out_size = 0;
  } tally;
  std::size_t& selected_count = tally.kept;
  std::uint64_t& used = tally.used;
  std::size_t& out_size = tally.out_size;
  {
    TokenIds ids;
    // A table of bits of at most two bits for every byte of text, so that
    // a short text does not pay for zeroing what it cannot fill.
    unsigned dense_bits = 1;
    while (dense_bits < ShingleSet::kDenseBits && std::uint64_t{1} << (3 * (dense_bits + 1)) <= 2 * content.size()) ++dense_bits;
    struct alignas(64) Judging {
      ShingleSet seen;
      std::vector<std::size_t> slots;  // where a judged unit's shingles are in the seen set, or would go
    } judging_state{ShingleSet(ShingleSet::kNarrowLimit, dense_bits), {}};
    ShingleSet& seen = judging_state.seen;
    std::vector<std::size_t>& slots = judging_state.slots;
    std::vector<TokenPiece> pieces(most_pieces);
    // Units come in score order, from anywhere in the content, so their
    // texts are asked for a few units ahead.
    constexpr std::size_t kAhead = 8;
    // The units of the score order are judged in batches. A batch holds
    // units that are sure to be judged (those whose bytes stay below what
    // the budget still lacks, since skipped units use none) and at least a
    // few, within `batch_bytes`. Its tokens and shingles are made on the
    // threads, one stretch each. The judging, which depends on every unit
    // before, runs on one thread while the next batch's tokens are made,
    // when that batch is sure to be needed whatever the judging keeps.
    struct Batch {
      std::size_t begin = 0;  // in the score order
      std::size_t end = 0;
      std::size_t stretches = 0;
      std::uint64_t bytes = 0;
      std::size_t stretch_begin(std::size_t p) const { return begin + (end - begin) * p / stretches; }
    };
    constexpr std::size_t kFewestInBatch = 64;
    std::uint64_t checkpoint = budget / 16;

    // With one piece, its ids are the shared ones from the start.
    const bool one_piece = most_pieces == 1;
    auto tokenize = [&](const Batch& batch, std::size_t p) {
      TokenPiece& piece = pieces[p];
      TokenIds& dictionary = one_piece ? ids : piece.local;
      piece.ids.clear();
      piece.token_ends.clear();
      piece.repeated.clear();
      const std::size_t end = batch.stretch_begin(p + 1);
      for (std::size_t k = batch.stretch_begin(p); k < end; ++k) {
        if (k + kAhead < end) __builtin_prefetch(content.data() + units[order[k + kAhead].index].begin);
        ++piece.unit_number;
        bool repeated = false;
        const std::string_view unit = text_of(order[k].index);
        const std::size_t readable = content.size() - static_cast<std::size_t>(unit.data() - content.data());
        for_each_token(unit, piece.buf, [&](std::string_view t) {
          const std::size_t known = dictionary.size();
          const std::uint32_t id = dictionary.id(t);
          if (dictionary.size() > known) {
            if (!one_piece) {
              piece.fresh.append(t.data(), t.size() + 8);
              piece.fresh_sizes.push_back(t.size());
            }
            piece.last_seen.push_back(0);
          }
          repeated = repeated || piece.last_seen[id] == piece.unit_number;
          piece.last_seen[id] = piece.unit_number;
          piece.ids.push_back(id);
        }, readable, content_ascii);
        piece.token_ends.push_back(piece.ids.size());
        piece.repeated.push_back(repeated ? 1 : 0);
      }
    };
    // The stretches' new tokens take their shared ids, stretch by stretch.
    auto share_ids = [&](const Batch& batch) {
      for (std::size_t p = 0; p < batch.stretches; ++p) {
        TokenPiece& piece = pieces[p];
        std::size_t at = 0;
        for (const std::size_t size : piece.fresh_sizes) {
          piece.shared_id.push_back(ids.id(std::string_view(piece.fresh).substr(at, size)));
          at += size + 8;
        }
        piece.fresh.clear();
        piece.fresh_sizes.clear();
      }
    };
    auto make_shingles = [&](std::size_t p) {
      TokenPiece& piece = pieces[p];
      piece.shingles.clear();
      piece.places.clear();
      piece.shingle_ends.clear();
      std::vector<std::uint32_t> shared;
      std::size_t from = 0;
      for (std::size_t u = 0; u < piece.token_ends.size(); ++u) {
        const auto own = std::span<const std::uint32_t>(piece.ids).subspan(from, piece.token_ends[u] - from);
        from = piece.token_ends[u];
        if (!one_piece) {
          shared.clear();
          for (const std::uint32_t id : own) shared.push_back(piece.shared_id[id]);
        }
        unit_shingles(one_piece ? own : std::span<const std::uint32_t>(shared), piece.repeated[u] != 0, seen,
                      piece.shingles);
        for (std::size_t k = piece.places.size(); k < piece.shingles.size(); ++k) {
          piece.places.push_back(seen.place_of(piece.shingles[k]));
        }
        piece.shingle_ends.push_back(piece.shingles.size());
      }
    };
    auto judge = [&](const Batch& batch) {
      // On large texts every probe of the seen set misses the caches, so
      // each unit's slots are asked for a few units before it is judged.
      constexpr std::size_t kProbeAhead = 2;
      for (std::size_t p = 0; p < batch.stretches && used < budget; ++p) {
        const std::span<const ShingleKey> all(pieces[p].shingles);
        const std::span<const std::uint32_t> all_places(pieces[p].places);
        const std::span<const std::size_t> ends(pieces[p].shingle_ends);
        auto from = [&](std::size_t u) { return u == 0 ? 0 : ends[u - 1]; };
        auto of_unit = [&](std::size_t u) { return all.subspan(from(u), ends[u] - from(u)); };
        auto places_of = [&](std::size_t u) { return all_places.subspan(from(u), ends[u] - from(u)); };
        const std::size_t count = ends.size();
        for (std::size_t u = 0; u < count && u < kProbeAhead; ++u) seen.prefetch(of_unit(u), places_of(u));
        for (std::size_t u = 0; u < count; ++u) {
          if (used >= budget) break;
          if (u + kProbeAhead < count) seen.prefetch(of_unit(u + kProbeAhead), places_of(u + kProbeAhead));
          const std::size_t i = order[batch.stretch_begin(p) + u].index;
          const std::span<const ShingleKey> shingles = of_unit(u);
          bool keep = true;
          if (!shingles.empty()) {
            const auto covered = static_cast<double>(seen.probe(shingles, places_of(u), slots));
            keep = covered / static_cast<double>(shingles.size()) < config.dup_threshold;
          }
          if (!keep) continue;
          selected[i] = true;
          ++selected_count;
          seen.insert_probed(shingles, slots);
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
      }
    };

    std::optional<Batch> waiting;  // tokens and shingles made, not yet judged
    std::size_t next = 0;          // the first unit of the score order in no batch
    while (used < budget) {
      // What the waiting batch could use at most, and so what is sure to
      // be lacking after it.
      const std::uint64_t ahead = waiting ? waiting->bytes : 0;
      std::optional<Batch> batch;
      if (next < n && ahead < budget - used) {
        const std::uint64_t lacking = budget - used - ahead;
        Batch b{.begin = next, .end = next};
        while (b.end < n && (b.bytes < lacking || b.end - b.begin < kFewestInBatch) &&
               (b.end == b.begin || b.bytes < split.batch_bytes)) {
          b.bytes += units[order[b.end].index].size;
          ++b.end;
        }
        b.stretches = std::min<std::size_t>(most_pieces, std::max<std::size_t>(1, b.bytes / piece_bytes));
        next = b.end;
        batch = b;
      }
      if (!batch && !waiting) break;
      const std::size_t judging = waiting ? 1 : 0;
      helpers.run(judging + (batch ? batch->stretches : 0), [&](std::size_t task) {
        if (task < judging) return judge(*waiting);
        tokenize(*batch, task - judging);
      });
      waiting.reset();
      if (!batch) continue;
      share_ids(*batch);
      if (ids.size() > 0) seen.admit_ids(static_cast<std::uint32_t>(ids.size() - 1));
      helpers.run(batch->stretches, make_shingles);
      waiting = batch;
    }
    // What is kept is known now; the order, the shingles and the token tables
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
  // The kept units are copied in as many stretches as the content was
  // scanned in, each from where the ones before it end.
  const std::size_t size = out_size + (marker.empty() ? 0 : (out_size ? 1 : 0) + marker.size());
  std::vector<std::size_t> stretch_unit(scan_pieces + 1, n);
  std::vector<std::size_t> stretch_at(scan_pieces + 1, out_size);
  {
    std::size_t at = 0;
    std::size_t p = 0;
    for (std::size_t i = 0; i < n && p < scan_pieces; ++i) {
      if (i == n * p / scan_pieces) {
        stretch_unit[p] = i;
        stretch_at[p] = at;
        ++p;
      }
      if (selected[i]) at += (at ? 1 : 0) + units[i].size;
    }
  }
  std::string out;
  out.resize_and_overwrite(size, [&](char* data, std::size_t) {
    helpers.run(scan_pieces, [&](std::size_t p) {
      std::size_t at = stretch_at[p];
      for (std::size_t i = stretch_unit[p]; i < stretch_unit[p + 1]; ++i) {
        if (!selected[i]) continue;
        if (at != 0) data[at++] = '\n';
        std::memcpy(data + at, content.data() + units[i].begin, units[i].size);
        at += units[i].size;
      }
    });
    if (!marker.empty()) {
      std::size_t at = out_size;
      if (at != 0) data[at++] = '\n';
      std::memcpy(data + at, marker.data(), marker.size());
    }
    return size;
  });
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

std::vector<std::pair<std::size_t, std::size_t>> unit_word_counts(std::string_view content) {
  std::vector<std::pair<std::size_t, std::size_t>> counts;
  for_each_unit(content, [&](std::string_view, const WordCounts& c) { counts.emplace_back(c.words, c.info); });
  return counts;
}

std::vector<std::string> unit_tokens(std::string_view unit) { return unit_tokens(unit, unit.size()); }

std::vector<std::string> unit_tokens(std::string_view unit, std::size_t readable) {
  std::vector<std::string> tokens;
  std::string buf;
  for_each_token(unit, buf, [&](std::string_view t) { tokens.emplace_back(t); }, readable);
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
  TextCrusherSplit split;
  // A batch's tokens and shingles stay in the caches until it is judged; on
  // threads a batch holds a stretch for each, and small batches keep
  // the judging, which runs beside the next batch, from waiting long for it.
  if (content.size() >= kThreadedBytes) {
    split.pieces = split.threads = support::helper_threads();
    split.batch_bytes = std::size_t{256} << 10;
  }
  return crush_text(content, config, split);
}

std::string crush_text(std::string_view content, const TextCrusherConfig& config, const TextCrusherSplit& split) {
  if (content.size() <= std::numeric_limits<std::uint32_t>::max()) return crush_units<std::uint32_t>(content, config, split);
  return crush_units<std::size_t>(content, config, split);
}

}  // namespace nolvex::compression

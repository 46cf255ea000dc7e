#include "engines/compression/smart_crusher/error_words.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "engines/compression/smart_crusher/error_words_scan.hpp"
#include "support/words.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if NOLVEX_ERROR_SCAN_WIDE
#include <immintrin.h>
#endif

namespace nolvex::compression {
namespace {

// The crushers ask about every row's text of long arrays, so the search reads
// the text once, a block of letter pairs at a time (16, or 32 with AVX2), and
// compares words only where one of a few rare letter pairs stands; no lowered
// copy is made.
//
// Lowering with the full Unicode mapping turns ASCII letters into their lower
// case and turns no other character into an ASCII letter except KELVIN SIGN
// (into "k") and CAPITAL I WITH DOT ABOVE (into "i" and a combining dot). So a
// word stands in the lowered text exactly where it stands in the text with
// ASCII letters folded and every other byte a non-letter, as long as no word
// holds a "k" and none ends in "i" (after that "i" comes the dot).
constexpr bool words_survive_lowering() {
  for (std::string_view word : ERROR_WORDS) {
    if (word.size() < 2 || word.back() == 'i') return false;
    for (char c : word) {
      if (c < 'a' || c > 'z' || c == 'k') return false;
    }
  }
  return true;
}
static_assert(words_survive_lowering());
static_assert(ERROR_WORDS.size() <= 16);

// One letter pair per word, the rarest of its pairs in real JSON and logs;
// several words share one. `at` is where the pair starts in the word.
struct Pair {
  char first, second;
};
struct WordPair {
  Pair pair;
  std::uint8_t at;
};
constexpr std::array<WordPair, ERROR_WORDS.size()> kWordPairs = {{
    {{'r', 'r'}, 1},  // error
    {{'x', 'c'}, 1},  // exception
    {{'f', 'a'}, 0},  // failed
    {{'f', 'a'}, 0},  // failure
    {{'c', 'r'}, 0},  // critical
    {{'f', 'a'}, 0},  // fatal
    {{'c', 'r'}, 0},  // crash
    {{'n', 'i'}, 2},  // panic
    {{'a', 'b'}, 0},  // abort
    {{'e', 'o'}, 3},  // timeout
    {{'n', 'i'}, 2},  // denied
    {{'e', 'j'}, 1},  // rejected
}};
static_assert([] {
  for (std::size_t w = 0; w < ERROR_WORDS.size(); ++w) {
    const WordPair& p = kWordPairs[w];
    const std::string_view word = ERROR_WORDS[w];
    if (p.at + 1u >= word.size() || word[p.at] != p.pair.first || word[p.at + 1u] != p.pair.second) return false;
  }
  return true;
}());

// The distinct pairs, each tested once per position.
struct DistinctPairs {
  std::array<Pair, ERROR_WORDS.size()> pairs{};
  std::size_t size = 0;
};
constexpr DistinctPairs kPairs = [] {
  DistinctPairs out;
  for (const WordPair& w : kWordPairs) {
    bool seen = false;
    for (std::size_t i = 0; i < out.size; ++i) {
      seen = seen || (out.pairs[i].first == w.pair.first && out.pairs[i].second == w.pair.second);
    }
    if (!seen) out.pairs[out.size++] = w.pair;
  }
  return out;
}();

// A letter's place in the alphabet, either case; 0 for every other byte,
// which no word holds.
constexpr std::array<std::uint8_t, 256> kLetter = [] {
  std::array<std::uint8_t, 256> out{};
  for (int c = 'a'; c <= 'z'; ++c) {
    out[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 1);
    out[static_cast<std::size_t>(c - 'a' + 'A')] = static_cast<std::uint8_t>(c - 'a' + 1);
  }
  return out;
}();

constexpr std::size_t pair_of(std::uint8_t first, std::uint8_t second) {
  return static_cast<std::size_t>(first) * 32 + second;
}

// The words whose chosen pair is a given pair of letters.
constexpr std::array<std::uint16_t, 32 * 32> kWordsOfPair = [] {
  std::array<std::uint16_t, 32 * 32> out{};
  for (std::size_t w = 0; w < ERROR_WORDS.size(); ++w) {
    const Pair p = kWordPairs[w].pair;
    const std::size_t i = pair_of(kLetter[static_cast<unsigned char>(p.first)],
                                  kLetter[static_cast<unsigned char>(p.second)]);
    out[i] = static_cast<std::uint16_t>(out[i] | (1u << w));
  }
  return out;
}();

// A byte is a word's letter c, in either case, exactly when the byte with
// the case bit set is c, as c is a lower-case ASCII letter: each word is
// compared as its first and last four bytes (eight for the longer words)
// with that bit set, two loads where a letter at a time took a step each.
struct WordBytes {
  std::uint64_t first = 0, last = 0;
  std::size_t size = 0;
};
static_assert(std::endian::native == std::endian::little);
constexpr std::array<WordBytes, ERROR_WORDS.size()> kWordBytes = [] {
  std::array<WordBytes, ERROR_WORDS.size()> out{};
  for (std::size_t w = 0; w < ERROR_WORDS.size(); ++w) {
    const std::string_view word = ERROR_WORDS[w];
    const std::size_t width = word.size() >= 8 ? 8 : 4;
    for (std::size_t k = 0; k < width; ++k) {
      out[w].first |= std::uint64_t{static_cast<unsigned char>(word[k])} << (8 * k);
      out[w].last |= std::uint64_t{static_cast<unsigned char>(word[word.size() - width + k])} << (8 * k);
    }
    out[w].size = word.size();
  }
  return out;
}();
static_assert([] {
  for (std::string_view word : ERROR_WORDS) {
    if (word.size() < 4 || word.size() > 16) return false;
  }
  return true;
}());

bool word_at(const unsigned char* bytes, std::size_t size, std::size_t at, std::size_t w) {
  const WordBytes& word = kWordBytes[w];
  if (size - at < word.size) return false;
  const unsigned char* const p = bytes + at;
  if (word.size >= 8) {
    constexpr std::uint64_t kCase = words::kOnes<std::uint64_t> * 0x20;
    return (words::load<std::uint64_t>(p) | kCase) == word.first &&
           (words::load<std::uint64_t>(p + word.size - 8) | kCase) == word.last;
  }
  constexpr std::uint32_t kCase = words::kOnes<std::uint32_t> * 0x20;
  return (words::load<std::uint32_t>(p) | kCase) == word.first &&
         (words::load<std::uint32_t>(p + word.size - 4) | kCase) == word.last;
}

// Whether a word whose chosen pair stands at `pair_at` is there.
bool word_with_pair_at(const unsigned char* bytes, std::size_t size, std::size_t pair_at) {
  const std::uint16_t words = kWordsOfPair[pair_of(kLetter[bytes[pair_at]], kLetter[bytes[pair_at + 1]])];
  for (std::uint16_t w = words; w != 0; w = static_cast<std::uint16_t>(w & (w - 1))) {
    const auto i = static_cast<std::size_t>(std::countr_zero(w));
    const std::size_t at = kWordPairs[i].at;
    if (pair_at >= at && word_at(bytes, size, pair_at - at, i)) return true;
  }
  return false;
}

#if NOLVEX_ERROR_SCAN_WIDE
// The bit of each distinct pair, and the pairs' letters split into the low
// and high halves of their bytes: a byte is a pair's letter, in either case,
// exactly when both halves carry the pair's bit, as each pair has a bit of
// its own and an upper-case letter is its lower-case one less 0x20 (the same
// low half, a high half less 2). Each table is written twice, once for each
// half of a 32-byte register.
struct NibbleTables {
  std::array<std::uint8_t, 32> first_low{}, first_high{}, second_low{}, second_high{};
};
static_assert(kPairs.size <= 8);
constexpr NibbleTables kNibbles = [] {
  NibbleTables out;
  for (std::size_t i = 0; i < kPairs.size; ++i) {
    const auto bit = static_cast<std::uint8_t>(1u << i);
    const auto first = static_cast<unsigned char>(kPairs.pairs[i].first);
    const auto second = static_cast<unsigned char>(kPairs.pairs[i].second);
    for (std::size_t half = 0; half < 32; half += 16) {
      out.first_low[half + (first & 15u)] |= bit;
      out.first_high[half + (first >> 4)] |= bit;
      out.first_high[half + (first >> 4) - 2] |= bit;
      out.second_low[half + (second & 15u)] |= bit;
      out.second_high[half + (second >> 4)] |= bit;
      out.second_high[half + (second >> 4) - 2] |= bit;
    }
  }
  return out;
}();
#endif

constexpr std::size_t kNone = std::string_view::npos;

// The first of the pair positions `hits` (bits from position `from` on)
// where a word's pair stands, or kNone.
[[maybe_unused]] std::size_t first_hit_in_word(const unsigned char* bytes, std::size_t size, std::size_t from,
                                               std::uint64_t hits) {
  for (; hits != 0; hits &= hits - 1) {
    const std::size_t at = from + static_cast<std::size_t>(std::countr_zero(hits));
    if (word_with_pair_at(bytes, size, at)) return at;
  }
  return kNone;
}

constexpr std::uint64_t below(std::size_t n) { return (std::uint64_t{1} << n) - 1u; }

// Texts shorter than a block are read from a copy padded with bytes that are
// no letter; pairs that would end in the padding are no pair of the text.
constexpr std::uint64_t short_text_mask(std::size_t size) { return below(size - 1); }

// Where the last block starts when the loop over whole blocks stopped at
// `j`: it ends at the text's end, and positions before `j` were looked at.
// None when every position has been.
struct LastBlock {
  std::size_t start;
  std::uint64_t mask;
};
template <std::size_t kBlock>
std::optional<LastBlock> last_block(std::size_t size, std::size_t j) {
  const std::size_t last = size - (kBlock + 1);
  if (j > last + kBlock - 1) return std::nullopt;
  return LastBlock{last, ~below(j - last)};
}

// Reads the text in blocks of kBlock pair positions; `hits_at(p)` gives
// those of the block at p (kBlock + 1 readable bytes) where a pair stands,
// and `hits_at.leave()` is called before any other code runs. Gives the
// first position where the pair of a word stands, or kNone. Always
// inlined, so the block test of a caller built for a wider instruction set
// is inlined in turn.
template <std::size_t kBlock, class Hits>
[[gnu::always_inline]] inline std::size_t scan_blocks(const unsigned char* bytes, std::size_t size, Hits hits_at) {
  if (size < 2) return kNone;
  if (size < kBlock + 1) {
    static_assert(kBlock <= 32);
    unsigned char padded[kBlock + 1] = {};
    words::copy_short(padded, bytes, size);
    const std::uint64_t hits = hits_at(padded) & short_text_mask(size);
    hits_at.leave();
    return first_hit_in_word(bytes, size, 0, hits);
  }
  std::size_t j = 0;
  for (; j + kBlock + 1 <= size; j += kBlock) {
    const std::uint64_t hits = hits_at(bytes + j);
    if (hits == 0) continue;
    hits_at.leave();
    if (const std::size_t at = first_hit_in_word(bytes, size, j, hits); at != kNone) return at;
  }
  const std::optional<LastBlock> tail = last_block<kBlock>(size, j);
  const std::uint64_t hits = tail ? hits_at(bytes + tail->start) & tail->mask : 0;
  hits_at.leave();
  return hits != 0 ? first_hit_in_word(bytes, size, tail->start, hits) : kNone;
}

#if defined(__SSE2__)
// The pair positions among the sixteen starting at `p` (seventeen readable
// bytes) where a pair stands. Setting the case bit makes exactly the letters
// of either case equal the lower-case ones.
struct NarrowHits {
  // Each pair's letters in every byte, made once per text.
  __m128i first[kPairs.size], second[kPairs.size];

  NarrowHits() {
    for (std::size_t i = 0; i < kPairs.size; ++i) {
      first[i] = _mm_set1_epi8(kPairs.pairs[i].first);
      second[i] = _mm_set1_epi8(kPairs.pairs[i].second);
    }
  }
  std::uint64_t operator()(const unsigned char* p) const {
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), case_bit);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), case_bit);
    __m128i hit = _mm_setzero_si128();
    for (std::size_t i = 0; i < kPairs.size; ++i) {
      hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(a, first[i]), _mm_cmpeq_epi8(b, second[i])));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  }
  void leave() const {}
};
#endif

}  // namespace

namespace error_scan {

std::size_t first_portable(const unsigned char* bytes, std::size_t size) {
#if defined(__SSE2__)
  return scan_blocks<16>(bytes, size, NarrowHits{});
#else
  if (size < 2) return kNone;
  for (std::size_t j = 0; j + 1 < size; ++j) {
    if (kWordsOfPair[pair_of(kLetter[bytes[j]], kLetter[bytes[j + 1]])] != 0 && word_with_pair_at(bytes, size, j)) {
      return j;
    }
  }
  return kNone;
#endif
}

bool portable(const unsigned char* bytes, std::size_t size) { return first_portable(bytes, size) != kNone; }

#if NOLVEX_ERROR_SCAN_WIDE
namespace {

// The pair positions among the thirty-two starting at `p` (thirty-three
// readable bytes) where a pair stands: each byte's halves look up the pairs it
// may begin or end, and a position stands out when some pair has both. Bytes
// from 0x80 have a high half no letter has (and shuffles read them as 0).
struct WideHits {
  __attribute__((target("avx2"))) std::uint64_t operator()(const unsigned char* p) const {
    const __m256i low_half = _mm256_set1_epi8(0x0F);
    const auto* t = &kNibbles;
    const __m256i first_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t->first_low.data()));
    const __m256i first_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t->first_high.data()));
    const __m256i second_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t->second_low.data()));
    const __m256i second_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t->second_high.data()));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i first =
        _mm256_and_si256(_mm256_shuffle_epi8(first_low, _mm256_and_si256(a, low_half)),
                         _mm256_shuffle_epi8(first_high, _mm256_and_si256(_mm256_srli_epi16(a, 4), low_half)));
    const __m256i second =
        _mm256_and_si256(_mm256_shuffle_epi8(second_low, _mm256_and_si256(b, low_half)),
                         _mm256_shuffle_epi8(second_high, _mm256_and_si256(_mm256_srli_epi16(b, 4), low_half)));
    const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(first, second), _mm256_setzero_si256());
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
  }
  // Code built for SSE runs slowly while the upper halves of the registers
  // are in use, and the compiler does not clear them before every call or
  // return (not before a tail call).
  __attribute__((target("avx2"))) void leave() const { _mm256_zeroupper(); }
};

}  // namespace

bool wide_available() {
  static const bool available = __builtin_cpu_supports("avx2") != 0;
  return available;
}

__attribute__((target("avx2"))) std::size_t first_wide(const unsigned char* bytes, std::size_t size) {
  return scan_blocks<32>(bytes, size, WideHits{});
}
#else
bool wide_available() { return false; }
std::size_t first_wide(const unsigned char* bytes, std::size_t size) { return first_portable(bytes, size); }
#endif

bool wide(const unsigned char* bytes, std::size_t size) { return first_wide(bytes, size) != kNone; }

}  // namespace error_scan

std::size_t find_error_word(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  static const bool wide = error_scan::wide_available();
  return wide ? error_scan::first_wide(bytes, text.size()) : error_scan::first_portable(bytes, text.size());
}

bool mentions_error_word(std::string_view text) { return find_error_word(text) != kNone; }

}  // namespace nolvex::compression

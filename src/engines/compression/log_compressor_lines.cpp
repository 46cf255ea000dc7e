#include "engines/compression/log_compressor_lines.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "support/words.hpp"
#include "text/unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nolvex::compression {

namespace {

struct LevelWord {
  std::string_view word;
  LogLevel level;
};

constexpr std::array<LevelWord, 29> kLevelWords = {{
    {"ERROR", LogLevel::Error},  {"error", LogLevel::Error},    {"Error", LogLevel::Error},
    {"FATAL", LogLevel::Error},  {"fatal", LogLevel::Error},    {"Fatal", LogLevel::Error},
    {"CRITICAL", LogLevel::Error}, {"critical", LogLevel::Error},
    {"FAIL", LogLevel::Fail},    {"FAILED", LogLevel::Fail},    {"fail", LogLevel::Fail},
    {"failed", LogLevel::Fail},  {"Fail", LogLevel::Fail},      {"Failed", LogLevel::Fail},
    {"WARN", LogLevel::Warn},    {"WARNING", LogLevel::Warn},   {"warn", LogLevel::Warn},
    {"warning", LogLevel::Warn}, {"Warn", LogLevel::Warn},      {"Warning", LogLevel::Warn},
    {"INFO", LogLevel::Info},    {"info", LogLevel::Info},      {"Info", LogLevel::Info},
    {"DEBUG", LogLevel::Debug},  {"debug", LogLevel::Debug},    {"Debug", LogLevel::Debug},
    {"TRACE", LogLevel::Trace},  {"trace", LogLevel::Trace},    {"Trace", LogLevel::Trace},
}};

constexpr std::size_t kShortestLevelWord = 4;
constexpr std::size_t kLongestLevelWord = 8;

// A run of at most eight bytes as the number its bytes spell in memory
// order, zero above its length. No level word holds a zero byte, so two such
// numbers are equal exactly when the texts are.
constexpr std::uint64_t run_key(std::string_view run) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < run.size(); ++i) key |= std::uint64_t{static_cast<unsigned char>(run[i])} << (8 * i);
  return key;
}

// The level words in a table that one multiply places without collisions,
// so a run is looked up with one probe and one compare.
constexpr unsigned kWordSlotBits = 7;
struct WordSlot {
  std::uint64_t key = 0;  // 0: empty
  LogLevel level = LogLevel::None;
};
constexpr std::size_t word_slot(std::uint64_t key, std::uint64_t multiplier) {
  return static_cast<std::size_t>((key * multiplier) >> (64 - kWordSlotBits));
}
constexpr std::uint64_t kWordMultiplier = [] {
  // Multipliers drawn from a linear congruential sequence: a fit comes within a few dozen.
  for (std::uint64_t m = 0x9E3779B97F4A7C15u;; m = m * 6364136223846793005u + 1442695040888963407u) {
    m |= 1;
    std::array<bool, std::size_t{1} << kWordSlotBits> used{};
    bool clash = false;
    for (const LevelWord& w : kLevelWords) {
      const std::size_t s = word_slot(run_key(w.word), m);
      clash = clash || used[s];
      used[s] = true;
    }
    if (!clash) return m;
  }
}();
constexpr auto kWordSlots = [] {
  std::array<WordSlot, std::size_t{1} << kWordSlotBits> slots{};
  for (const LevelWord& w : kLevelWords) slots[word_slot(run_key(w.word), kWordMultiplier)] = {run_key(w.word), w.level};
  return slots;
}();

// What lets a word be found as a whole run: it has a length above, and no byte
// of it could continue a shorter word into a longer run.
constexpr bool level_words_are_letter_runs() {
  for (const LevelWord& w : kLevelWords) {
    if (w.word.size() < kShortestLevelWord || w.word.size() > kLongestLevelWord) return false;
    for (const char c : w.word) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
  }
  return true;
}
static_assert(level_words_are_letter_runs());

// Indexed by LogLevel. A line without a level word outranks debug and trace.
constexpr std::array<float, 7> kLevelScores = {1.0f, 1.0f, 0.5f, 0.1f, 0.05f, 0.02f, 0.1f};
constexpr float kTraceScore = 0.3f;
constexpr float kSummaryScore = 0.4f;

constexpr std::array<std::string_view, 5> kSummaryCountWords = {"passed", "failed", "skipped", "error",
                                                                "warning"};
constexpr std::array<std::string_view, 8> kSummaryPrefixes = {"Test ",   "Tests ",   "Tests:", "Test:",
                                                              "Suite ",  "Suites ",  "Suites:", "Suite:"};
constexpr std::array<std::string_view, 3> kSummaryStarts = {"TOTAL", "Total", "Summary"};
constexpr std::array<std::string_view, 3> kBuildStarts = {"Build", "Compile", "Test"};
constexpr std::array<std::string_view, 3> kBuildOutcomes = {"succeeded", "failed", "complete"};

// The first bytes of the words a summary line may start with.
constexpr auto kSummaryWordFirstByte = [] {
  std::array<bool, 256> t{};
  auto mark = [&t](const auto& words) {
    for (const std::string_view w : words) t[static_cast<unsigned char>(w[0])] = true;
  };
  mark(kSummaryPrefixes);
  mark(kSummaryStarts);
  mark(kBuildStarts);
  return t;
}();

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

template <std::size_t N>
bool starts_with_any(std::string_view s, const std::array<std::string_view, N>& words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return s.starts_with(w); });
}

// Most log lines start with a number (a date, a count), and every line's
// start is read for one by both the summary and the trace tests: eight bytes
// a step, a byte being a digit when its high nibble is 3 and its low one is
// below 10 (adding 6 carries that into bit 4, never into the next byte).
std::size_t digit_run(std::string_view s, std::size_t from) {
  std::size_t j = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = words::kOnes<std::uint64_t>;
    for (; j + 8 <= s.size(); j += 8) {
      const std::uint64_t w = words::load_word(s.data() + j);
      const std::uint64_t not_digit =
          ((w & (kOnes * 0xF0)) ^ (kOnes * 0x30)) | (((w & (kOnes * 0x0F)) + kOnes * 0x06) & (kOnes * 0x10));
      if (not_digit != 0) return j + static_cast<std::size_t>(std::countr_zero(not_digit)) / 8 - from;
    }
  }
  while (j < s.size() && is_digit(static_cast<unsigned char>(s[j]))) ++j;
  return j - from;
}

// text::trim_start, without decoding the first character when it is ASCII
// and no white space, as it is on nearly every log line.
std::string_view trim_start_of_line(std::string_view line) {
  if (!line.empty()) {
    const auto b = static_cast<unsigned char>(line[0]);
    if (b < 0x80 && b != ' ' && (b < 0x09 || b > 0x0D)) return line;
  }
  return text::trim_start(line);
}

bool first_char_is_uppercase(std::string_view t) {
  return !t.empty() && text::is_uppercase(text::decode_utf8(t, 0).cp);
}

bool continues_trace(TraceKind kind, std::string_view line) {
  if (line.empty()) return true;
  const std::string_view t = trim_start_of_line(line);
  switch (kind) {
    case TraceKind::Python:
      return line[0] == ' ' || line[0] == '\t' || t.starts_with("Traceback") || t.starts_with("File ") ||
             t.starts_with("During handling") || t.starts_with("The above exception") ||
             first_char_is_uppercase(t);
    case TraceKind::JsFrame:
    case TraceKind::JavaFrame:
      return t.starts_with("at ");
    case TraceKind::CompilerLocation:
      return t.starts_with("--> ");
    case TraceKind::NativeFrame:
      return !t.empty() && is_digit(static_cast<unsigned char>(t[0]));
  }
  return false;
}

bool is_java_name_byte(unsigned char c) { return is_ident_byte(c) || c == '$' || c == '.'; }


// The letters a level word may start with, either case: a run starting with
// any other byte spells none of them.
constexpr std::string_view kFirstLetters = "cdefitw";
constexpr bool first_letters_cover_level_words() {
  for (const LevelWord& w : kLevelWords) {
    if (kFirstLetters.find(static_cast<char>(w.word[0] | 0x20)) == std::string_view::npos) return false;
  }
  return true;
}
static_assert(first_letters_cover_level_words());

constexpr auto kFirstLetterByte = [] {
  std::array<bool, 256> t{};
  for (const char c : kFirstLetters) {
    t[static_cast<unsigned char>(c)] = true;
    t[static_cast<unsigned char>(c - 'a' + 'A')] = true;
  }
  return t;
}();

// Of the up to 16 bytes of line p[0, n) from `base`, bit k of `ident` is set
// when p[base + k] is an identifier byte and bit k of `first` when it is a
// first letter.
struct BlockBits {
  unsigned ident = 0;
  unsigned first = 0;
};
BlockBits block_bits(const unsigned char* p, std::size_t base, std::size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    // Sixteen bytes a step: against the table lookup alone it cut the
    // classifier's instructions from 20 M to 11 M per 4 MB of CI logs and from
    // 30 M to 21 M on real logs. A short last block is read as the line's last
    // 16 bytes, shifted down.
    const std::size_t from = std::min(base, n - 16);
    const unsigned shift = static_cast<unsigned>(base - from);
    // Unsigned range tests as signed compares: adding moves the range's start to -128.
    auto in_range = [](__m128i c, char low, char size) {
      return _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(static_cast<char>(0x80 - low))),
                            _mm_set1_epi8(static_cast<char>(0x80 + size)));
    };
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));  // a letter's lower case
    const __m128i ident = _mm_or_si128(_mm_or_si128(in_range(c, '0', 10), in_range(lower, 'a', 26)),
                                       _mm_cmpeq_epi8(c, _mm_set1_epi8('_')));
    // The first letters as one range and three bytes: half the compares of one per letter.
    static_assert(kFirstLetters == "cdefitw");
    const __m128i first = _mm_or_si128(
        _mm_or_si128(in_range(lower, 'c', 4), _mm_cmpeq_epi8(lower, _mm_set1_epi8('i'))),
        _mm_or_si128(_mm_cmpeq_epi8(lower, _mm_set1_epi8('t')), _mm_cmpeq_epi8(lower, _mm_set1_epi8('w'))));
    return {static_cast<unsigned>(_mm_movemask_epi8(ident)) >> shift,
            static_cast<unsigned>(_mm_movemask_epi8(first)) >> shift};
  }
#endif
  BlockBits b;
  for (std::size_t k = 0; base + k < n && k < 16; ++k) {
    b.ident |= unsigned{kIdentByte[p[base + k]]} << k;
    b.first |= unsigned{kFirstLetterByte[p[base + k]]} << k;
  }
  return b;
}

// The level the whole run line[start, start + length) spells, or None.
LogLevel level_word(std::string_view line, std::size_t start, std::size_t length) {
  if (length < kShortestLevelWord || length > kLongestLevelWord) return LogLevel::None;
  std::uint64_t key;
  if (std::endian::native == std::endian::little && start + 8 <= line.size()) {
    key = words::load_word(line.data() + start) & (~std::uint64_t{0} >> (8 * (8 - length)));
  } else {
    key = run_key(line.substr(start, length));
  }
  const WordSlot& slot = kWordSlots[word_slot(key, kWordMultiplier)];
  return slot.key == key ? slot.level : LogLevel::None;
}

}  // namespace

LogLevel LevelClassifier::classify(std::string_view line) const {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  // A run that starts with a first letter and reaches past the block it starts in.
  constexpr std::size_t kNoRun = ~std::size_t{0};
  std::size_t open_run = kNoRun;
  unsigned carry = 0;  // 1 when the byte before the block is an identifier byte
  for (std::size_t base = 0; base < n; base += 16) {
    const BlockBits b = block_bits(p, base, n);
    // Bit k of `stops` is set where a run ending before byte k stops: at a
    // non-identifier byte, past the line, or at the block's end (bit 16).
    const unsigned stops = ~b.ident & 0x1FFFFu;
    auto run_end = [&](unsigned from) { return base + static_cast<std::size_t>(std::countr_zero(stops >> from)) + from; };
    if (open_run != kNoRun) {
      const std::size_t end = run_end(0);
      if (end < base + 16 || end == n) {
        if (const LogLevel level = level_word(line, open_run, end - open_run); level != LogLevel::None) return level;
        open_run = kNoRun;
      }
    }
    unsigned starts = b.ident & ~((b.ident << 1) | carry) & b.first;
    carry = (b.ident >> 15) & 1u;
    while (starts != 0) {
      const auto k = static_cast<unsigned>(std::countr_zero(starts));
      starts &= starts - 1;
      const std::size_t end = run_end(k);
      if (end == base + 16 && end < n) {
        open_run = base + k;  // the last run of the block, carried on into the next
        break;
      }
      if (const LogLevel level = level_word(line, base + k, end - base - k); level != LogLevel::None) return level;
    }
  }
  return LogLevel::None;
}

const LogCompressorConfig& default_log_config() {
  static const LogCompressorConfig config;
  return config;
}

bool has_line_col_location(std::string_view s) {
  for (std::size_t p = s.find(':'); p != std::string_view::npos; p = s.find(':', p + 1)) {
    const std::size_t digits = digit_run(s, p + 1);
    const std::size_t q = p + 1 + digits;
    if (digits > 0 && q + 1 < s.size() && s[q] == ':' && is_digit(static_cast<unsigned char>(s[q + 1]))) {
      return true;
    }
  }
  return false;
}

std::optional<TraceKind> trace_start_kind(std::string_view line) {
  const std::string_view t = trim_start_of_line(line);
  if (t.empty()) return std::nullopt;
  // Each kind of start has its own first byte, so one test picks the one to try.
  switch (t[0]) {
    case 'T':
      if (t.starts_with("Traceback (most recent call last)")) return TraceKind::Python;
      return std::nullopt;
    case 'F':
      if (t.starts_with("File \"") && t.find("\", line ") != std::string_view::npos &&
          is_digit(static_cast<unsigned char>(t.back()))) {
        return TraceKind::Python;
      }
      return std::nullopt;
    case 'a':
      if (t.starts_with("at ")) {
        const std::size_t open = t.find('(');
        if (open != std::string_view::npos) {
          if (t.find(')') != std::string_view::npos && has_line_col_location(t)) return TraceKind::JsFrame;
          const std::string_view name = t.substr(3, open - 3);
          if (!name.empty() &&
              std::ranges::all_of(name, [](char c) { return is_java_name_byte(static_cast<unsigned char>(c)); })) {
            return TraceKind::JavaFrame;
          }
        }
      }
      return std::nullopt;
    case '-':
      if (t.starts_with("--> ") && has_line_col_location(t)) return TraceKind::CompilerLocation;
      return std::nullopt;
    default:
      break;
  }
  const std::size_t digits = digit_run(t, 0);
  if (digits > 0 && digits < t.size() && t[digits] == ':') {
    std::size_t j = digits + 1;
    while (j < t.size() && t[j] == ' ') ++j;
    if (t.substr(j).starts_with("0x") && j + 2 < t.size() && is_hex_digit(static_cast<unsigned char>(t[j + 2]))) {
      return TraceKind::NativeFrame;
    }
  }
  return std::nullopt;
}

bool is_summary_line(std::string_view line) {
  if (line.starts_with("===") || line.starts_with("---")) return true;

  const std::size_t digits = digit_run(line, 0);
  if (digits > 0 && digits < line.size() && line[digits] == ' ' &&
      starts_with_any(line.substr(digits + 1), kSummaryCountWords)) {
    return true;
  }

  // The remaining tests all look for a word at the line's start.
  if (line.empty() || !kSummaryWordFirstByte[static_cast<unsigned char>(line[0])]) return false;
  for (std::string_view prefix : kSummaryPrefixes) {
    if (!line.starts_with(prefix)) continue;
    // The first prefix that fits decides on its own.
    const std::string_view rest = text::trim_start(line.substr(prefix.size()));
    return !rest.empty() && is_digit(static_cast<unsigned char>(rest[0]));
  }

  if (starts_with_any(line, kSummaryStarts)) return true;
  if (starts_with_any(line, kBuildStarts)) {
    return std::ranges::any_of(kBuildOutcomes,
                               [&](std::string_view w) { return line.find(w) != std::string_view::npos; });
  }
  return false;
}

float log_line_score(LogLevel level, bool in_trace, bool is_summary) {
  float score = in_trace ? kTraceScore : 0.0f;
  score += kLevelScores[static_cast<std::size_t>(level)];
  if (is_summary) score += kSummaryScore;
  return std::min(score, 1.0f);
}

LogLine LogLineClassifier::next(std::string_view line) {
  LogLine rec;
  rec.text = line;
  rec.index = state_.index++;
  rec.level = config_.level_classifier.classify(line);
  rec.is_summary = is_summary_line(line);

  if (state_.open && state_.open_len < config_.max_trace_lines && continues_trace(*state_.open, line)) {
    ++state_.open_len;
    rec.in_trace = true;
  } else {
    // A line that ends one trace may open the next.
    state_.open = trace_start_kind(line);
    state_.open_len = state_.open ? 1 : 0;
    rec.in_trace = state_.open.has_value();
  }
  rec.score = log_line_score(rec.level, rec.in_trace, rec.is_summary);
  return rec;
}

std::vector<LogLine> classify_log_lines(std::span<const std::string_view> lines,
                                        const LogCompressorConfig& config) {
  std::vector<LogLine> out;
  out.reserve(lines.size());
  LogLineClassifier classifier(config);
  for (const std::string_view line : lines) out.push_back(classifier.next(line));
  return out;
}

}  // namespace nolvex::compression

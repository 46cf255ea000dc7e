#include "engines/compression/log_compressor_lines.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "text/unicode.hpp"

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

// The level words of each length, as indices into kLevelWords in list order.
struct LevelWordsOfLength {
  std::array<std::uint8_t, kLevelWords.size()> index{};
  std::size_t count = 0;
};
constexpr auto kLevelWordsByLength = [] {
  std::array<LevelWordsOfLength, kLongestLevelWord + 1> by_length{};
  for (std::size_t i = 0; i < kLevelWords.size(); ++i) {
    LevelWordsOfLength& of = by_length[kLevelWords[i].word.size()];
    of.index[of.count++] = static_cast<std::uint8_t>(i);
  }
  return by_length;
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

constexpr auto kIdentByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] =
        (c >= '0' && c <= '9') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  return t;
}();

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

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

template <std::size_t N>
bool starts_with_any(std::string_view s, const std::array<std::string_view, N>& words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return s.starts_with(w); });
}

std::size_t digit_run(std::string_view s, std::size_t from) {
  std::size_t j = from;
  while (j < s.size() && is_digit(static_cast<unsigned char>(s[j]))) ++j;
  return j - from;
}

bool first_char_is_uppercase(std::string_view t) {
  return !t.empty() && text::is_uppercase(text::decode_utf8(t, 0).cp);
}

bool continues_trace(TraceKind kind, std::string_view line) {
  if (line.empty()) return true;
  const std::string_view t = text::trim_start(line);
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


}  // namespace

bool is_ident_byte(unsigned char c) { return kIdentByte[c]; }

LogLevel LevelClassifier::classify(std::string_view line) const {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    while (i < n && !kIdentByte[p[i]]) ++i;
    const std::size_t start = i;
    while (i < n && kIdentByte[p[i]]) ++i;
    const std::size_t length = i - start;
    if (length < kShortestLevelWord || length > kLongestLevelWord) continue;
    const LevelWordsOfLength& words = kLevelWordsByLength[length];
    for (std::size_t w = 0; w < words.count; ++w) {
      const LevelWord& word = kLevelWords[words.index[w]];
      std::size_t same = 0;
      while (same < length && word.word[same] == static_cast<char>(p[start + same])) ++same;
      if (same == length) return word.level;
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
  const std::string_view t = text::trim_start(line);
  if (t.starts_with("Traceback (most recent call last)")) return TraceKind::Python;
  if (t.starts_with("File \"") && t.find("\", line ") != std::string_view::npos &&
      is_digit(static_cast<unsigned char>(t.back()))) {
    return TraceKind::Python;
  }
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
  if (t.starts_with("--> ") && has_line_col_location(t)) return TraceKind::CompilerLocation;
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
  rec.index = index_++;
  rec.level = config_.level_classifier.classify(line);
  rec.is_summary = is_summary_line(line);

  if (open_ && open_len_ < config_.max_trace_lines && continues_trace(*open_, line)) {
    ++open_len_;
    rec.in_trace = true;
  } else {
    // A line that ends one trace may open the next.
    open_ = trace_start_kind(line);
    open_len_ = open_ ? 1 : 0;
    rec.in_trace = open_.has_value();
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

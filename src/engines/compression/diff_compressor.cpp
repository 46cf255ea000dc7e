// Hunk selection, context trimming and the output text of the diff compressor.
// Hunk scores decide only which middle hunks of a long file survive, so they
// are computed for those hunks alone: the importance patterns never scan the
// bulk of a diff.
#include "engines/compression/diff_compressor.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hash/blake3_tree.hpp"
#include "hash/content_hash.hpp"
#include "support/parallel.hpp"
#include "text/find.hpp"
#include "text/lines.hpp"
#include "text/regex.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kNewFileMode = "new file mode 100644";
constexpr std::string_view kDeletedFileMode = "deleted file mode 100644";
constexpr std::string_view kBinaryFiles = "Binary files differ";
constexpr std::string_view kReasonBelowMin = "input below min_lines_for_ccr";
constexpr std::string_view kReasonNoSections = "no diff sections parsed";
constexpr std::string_view kReasonDisabled = "ccr disabled";

constexpr double kImportanceBonus = 0.3;
constexpr double kChangeWeight = 0.03;
constexpr double kChangeCap = 0.3;

const text::Regex& new_start_re() {
  static const text::Regex re("\\+(\\d+)");
  return re;
}

std::span<const text::Regex> importance_patterns() {
  static const text::Regex patterns[] = {
      text::Regex("(?i)\\b(error|exception|fail(?:ed|ure)?|fatal|critical|crash|panic)\\b"),
      text::Regex("(?i)\\b(important|note|todo|fixme|hack|xxx|bug|fix)\\b"),
      text::Regex("(?i)\\b(security|auth|password|secret|token)\\b"),
  };
  return patterns;
}

// Byte classes for the importance scan: word bytes of ASCII text, bytes that
// end it (anything beyond ASCII), and the rest.
enum : unsigned char { kOther = 0, kWord = 1, kNonAscii = 2 };
constexpr auto kByteClass = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    t[static_cast<std::size_t>(c)] = c >= 0x80 ? kNonAscii : word ? kWord : kOther;
  }
  return t;
}();

// The words of each importance pattern by length, lower case. In ASCII text
// a match of "\b(word|...)\b" is exactly a maximal run of [A-Za-z0-9_] that
// spells one of them, so a scan over word runs finds every place a pattern
// could match, and the pattern itself is asked only about that place.
struct ImportanceWord {
  std::string_view word;
  int pattern;
};
constexpr std::size_t kLongestImportanceWord = 9;
constexpr std::array<std::array<ImportanceWord, 6>, kLongestImportanceWord + 1> kImportanceWords = {{
    {},
    {},
    {},
    {{{"fix", 1}, {"bug", 1}, {"xxx", 1}}},
    {{{"fail", 0}, {"note", 1}, {"todo", 1}, {"hack", 1}, {"auth", 2}}},
    {{{"error", 0}, {"fatal", 0}, {"crash", 0}, {"panic", 0}, {"fixme", 1}, {"token", 2}}},
    {{{"failed", 0}, {"secret", 2}}},
    {{{"failure", 0}}},
    {{{"critical", 0}, {"security", 2}, {"password", 2}}},
    {{{"exception", 0}, {"important", 1}}},
}};
// Lower-case stems whose absence rules every pattern out in lowered text;
// "\u017f" (long s) matches "s" when case is ignored but is not lowered to it.
constexpr std::string_view kImportanceStems[] = {
    "error", "exception", "fail", "fatal", "critical", "crash", "panic", "important", "note", "todo",
    "hack", "xxx", "bug", "fix", "security", "auth", "password", "secret", "token", "\u017f"};

// For each byte, the second letters of the words that begin with it in
// either case, one bit per letter: two bytes rule out nearly every run of a
// body, before its end is looked for.
constexpr auto kImportanceSecondLetters = [] {
  std::array<std::uint32_t, 256> t{};
  for (const auto& words : kImportanceWords) {
    for (const ImportanceWord& w : words) {
      if (w.word.empty()) continue;
      const std::uint32_t second = std::uint32_t{1} << (w.word[1] - 'a');
      t[static_cast<unsigned char>(w.word[0])] |= second;
      t[static_cast<unsigned char>(w.word[0] - 'a' + 'A')] |= second;
    }
  }
  return t;
}();

bool may_begin_importance_word(char a, char b) {
  const unsigned second = static_cast<unsigned>(static_cast<unsigned char>(b | 0x20)) - 'a';
  return second < 26 && (kImportanceSecondLetters[static_cast<unsigned char>(a)] >> second & 1);
}

int importance_pattern_of(std::string_view run) {
  if (run.size() < 3 || run.size() > kLongestImportanceWord) return -1;
  char buf[kLongestImportanceWord];
  for (std::size_t i = 0; i < run.size(); ++i) buf[i] = static_cast<char>(run[i] | 0x20);  // letters only matter
  const std::string_view word(buf, run.size());
  for (const ImportanceWord& w : kImportanceWords[run.size()]) {
    if (!w.word.empty() && w.word[0] == buf[0] && w.word[1] == buf[1] && w.word == word) return w.pattern;
  }
  return -1;
}

// Which of 64 bytes are of [A-Za-z0-9_] (`word`) and which lie beyond ASCII
// (`high`), one bit each.
struct ByteMasks {
  std::uint64_t word = 0;
  std::uint64_t high = 0;
};

ByteMasks classify64(const char* p) {
  ByteMasks m;
#if defined(__SSE2__)
  // SIMD: sixteen bytes classed at once; a body is mostly skipped, not matched.
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(25)), letter);
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i is_word = _mm_or_si128(_mm_or_si128(is_letter, is_digit), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    m.word |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(is_word))} << (16 * k);
    m.high |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << (16 * k);
  }
#else
  for (int i = 0; i < 64; ++i) {
    const unsigned char cls = kByteClass[static_cast<unsigned char>(p[i])];
    m.word |= std::uint64_t{cls == kWord} << i;
    m.high |= std::uint64_t{cls == kNonAscii} << i;
  }
#endif
  return m;
}

// Calls run(start, end) for each maximal word run of `text` before its first
// byte beyond ASCII that is three to `longest` bytes long and whose start
// `may_start` lets through, in order, until run returns true; a run that
// touches that byte is not whole, since Unicode word classes would go on.
// Returns true when run did, nullopt when a byte beyond ASCII ended the scan.
// A run's end is looked for only once its start is let through.
template <class MayStart, class Run>
std::optional<bool> for_each_ascii_word_run(std::string_view text, std::size_t longest, MayStart may_start, Run run) {
  const std::size_t n = text.size();
  std::uint64_t carry = 0;  // 1 when the byte before the block is a word byte
  for (std::size_t base = 0; base < n; base += 64) {
    ByteMasks m;
    if (n - base >= 64) {
      m = classify64(text.data() + base);
    } else {
      char tail[64] = {};
      std::memcpy(tail, text.data() + base, n - base);
      m = classify64(tail);
    }
    std::uint64_t w = m.word;
    const unsigned stop = m.high ? static_cast<unsigned>(std::countr_zero(m.high)) : 64;
    if (m.high) w &= stop ? ~std::uint64_t{0} >> (64 - stop) : 0;
    // Runs that begin in the block and are at least three bytes long, as far
    // as the block tells: the shortest word that counts has three.
    std::uint64_t starts = w & ~(w << 1 | carry) & (w >> 1 | std::uint64_t{1} << 63) & (w >> 2 | std::uint64_t{3} << 62);
    carry = w >> 63;
    for (; starts; starts &= starts - 1) {
      const auto s = static_cast<unsigned>(std::countr_zero(starts));
      const std::size_t start = base + s;
      if (!may_start(start)) continue;
      std::size_t end = start + static_cast<unsigned>(std::countr_one(w >> s));
      if (end == base + 64) {
        // The run goes on into the next block; past `longest` bytes it
        // cannot be one that counts.
        while (end < n && end - start <= longest && kByteClass[static_cast<unsigned char>(text[end])] == kWord) ++end;
        if (end < n && kByteClass[static_cast<unsigned char>(text[end])] == kNonAscii) continue;
      } else if (m.high && end == base + stop) {
        continue;
      }
      if (end - start >= 3 && end - start <= longest && run(start, end)) return true;
    }
    if (m.high) return std::nullopt;
  }
  return false;
}

// Whether an ASCII body matches an importance pattern; nullopt as soon as a
// byte beyond ASCII shows up, since word runs then need Unicode classes.
std::optional<bool> ascii_body_is_important(std::string_view body) {
  const auto patterns = importance_patterns();
  const std::size_t n = body.size();
  auto may_start = [&](std::size_t start) {
    return start + 1 < n && may_begin_importance_word(body[start], body[start + 1]);
  };
  return for_each_ascii_word_run(body, kLongestImportanceWord, may_start, [&](std::size_t start, std::size_t end) {
    const int p = importance_pattern_of({body.data() + start, end - start});
    if (p < 0) return false;
    // The run with its one-byte neighbours decides the boundaries.
    const std::size_t from = start ? start - 1 : 0;
    const std::size_t to = std::min(n, end + 1);
    return patterns[static_cast<std::size_t>(p)].is_match(body.substr(from, to - from));
  });
}

bool lowered_body_is_important(std::string_view lowered) {
  bool possible = false;
  for (std::string_view stem : kImportanceStems) {
    if (lowered.find(stem) != std::string_view::npos) {
      possible = true;
      break;
    }
  }
  if (!possible) return false;
  for (const text::Regex& re : importance_patterns()) {
    if (re.is_match(lowered)) return true;
  }
  return false;
}

// The body lines joined with "\n". Lines usually lie back to back in the
// input, and then the joined text is the input's own span.
std::string_view joined_body(std::span<const std::string_view> lines, std::string& scratch) {
  if (lines.empty()) return {};
  bool contiguous = true;
  for (std::size_t i = 1; i < lines.size() && contiguous; ++i) {
    contiguous = lines[i - 1].data() + lines[i - 1].size() + 1 == lines[i].data();
  }
  if (contiguous) {
    const char* begin = lines.front().data();
    const char* end = lines.back().data() + lines.back().size();
    return {begin, static_cast<std::size_t>(end - begin)};
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) scratch.push_back('\n');
    scratch.append(lines[i]);
  }
  return scratch;
}

std::string format_ratio_reason(double ratio, double threshold) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "compression ratio %.3f above threshold %.3f", ratio, threshold);
  return buf;
}

// A hunk's score without and with the importance bonus.
struct HunkScores {
  double plain;
  double important;
};

HunkScores hunk_scores(const DiffHunk& hunk) {
  const double change = std::min(kChangeWeight * static_cast<double>(hunk.additions + hunk.deletions), kChangeCap);
  return {std::min(change, 1.0), std::min(change + kImportanceBonus, 1.0)};
}

bool hunk_is_important(const DiffHunk& hunk) {
  std::string scratch;
  // An uncut hunk's stretch is already its lines joined.
  const std::string_view body = hunk.uncut_lines ? hunk.uncut : joined_body(hunk.lines, scratch);
  // The patterns ignore case, so ASCII text needs no lowering; other text is
  // lowered whole, since a full mapping can change its length.
  std::optional<bool> important = ascii_body_is_important(body);
  if (!important) important = lowered_body_is_important(text::to_lower(body));
  return *important;
}

// Chooses the hunks of one file that survive the cut, in output order.
std::vector<DiffHunk*> select_hunks(DiffFile& file, std::uint64_t max_hunks) {
  std::vector<DiffHunk*> kept;
  auto& hunks = file.hunks;
  kept.reserve(std::min<std::size_t>(hunks.size(), max_hunks));
  // A cap below two still keeps a file's first and last hunks, so a file of one
  // or two hunks is whole under any cap.
  if (hunks.size() <= max_hunks || hunks.size() <= 2) {
    for (DiffHunk& h : hunks) kept.push_back(&h);
    return kept;
  }
  // The middle hunks that stay are the first `take` by score, higher first,
  // earlier first among equals. Only that set matters, so the costly half of
  // a score (whether the body holds an important word) is found only for the
  // hunks that could still make it, in order of the best score each could have.
  const std::size_t take = max_hunks >= 2 ? std::min<std::size_t>(hunks.size() - 2, max_hunks - 2) : 0;
  struct Ranked {
    double score;
    std::size_t index;
  };
  auto ahead = [](const Ranked& a, const Ranked& b) {
    return a.score > b.score || (a.score == b.score && a.index < b.index);
  };
  std::vector<Ranked> hopes;
  hopes.reserve(hunks.size() - 2);
  for (std::size_t i = 1; i + 1 < hunks.size(); ++i) hopes.push_back({hunk_scores(hunks[i]).important, i});
  std::sort(hopes.begin(), hopes.end(), ahead);
  std::vector<Ranked> best;  // the best `take` scored so far, in order
  best.reserve(take + 1);
  for (const Ranked& hope : hopes) {
    if (best.size() == take && (take == 0 || !ahead(hope, best.back()))) break;
    const DiffHunk& hunk = hunks[hope.index];
    const Ranked scored{hunk_is_important(hunk) ? hope.score : hunk_scores(hunk).plain, hope.index};
    best.insert(std::upper_bound(best.begin(), best.end(), scored, ahead), scored);
    if (best.size() > take) best.pop_back();
  }
  kept.push_back(&hunks.front());
  for (const Ranked& r : best) kept.push_back(&hunks[r.index]);
  kept.push_back(&hunks.back());
  // Decode each start once rather than in every comparison.
  std::vector<std::pair<std::uint64_t, DiffHunk*>> by_start;
  by_start.reserve(kept.size());
  for (DiffHunk* h : kept) by_start.emplace_back(hunk_new_start(h->header), h);
  std::stable_sort(by_start.begin(), by_start.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = by_start[i].second;
  return kept;
}

}  // namespace

const DiffCompressorConfig& default_diff_config() {
  static const DiffCompressorConfig config;
  return config;
}

std::uint64_t hunk_additions_total(std::span<const DiffHunk> hunks) {
  std::uint64_t total = 0;
  for (const DiffHunk& h : hunks) total += h.additions;
  return total;
}

std::uint64_t hunk_deletions_total(std::span<const DiffHunk> hunks) {
  std::uint64_t total = 0;
  for (const DiffHunk& h : hunks) total += h.deletions;
  return total;
}

std::uint64_t file_change_total(const DiffFile& file) {
  return hunk_additions_total(file.hunks) + hunk_deletions_total(file.hunks);
}

std::uint64_t hunk_new_start(std::string_view header) {
  const auto digits = new_start_re().first_capture(header);
  if (!digits || digits->empty()) return 0;
  std::uint64_t value = 0;
  for (unsigned char c : *digits) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t d = c - '0';
    if (value > (UINT64_MAX - d) / 10) return 0;
    value = value * 10 + d;
  }
  return value;
}

double score_hunk(const DiffHunk& hunk) {
  const HunkScores scores = hunk_scores(hunk);
  return hunk_is_important(hunk) ? scores.important : scores.plain;
}

std::optional<std::size_t> next_changed_line_index(std::span<const std::string_view> lines,
                                                   std::size_t& cursor) {
  while (cursor < lines.size()) {
    const std::size_t i = cursor++;
    if (!lines[i].empty() && (lines[i].front() == '+' || lines[i].front() == '-')) return i;
  }
  return std::nullopt;
}

namespace {

// Calls `keep(first, last)` with each stretch of a hunk's body kept around its
// changes, ascending, a stretch's positions from `first` to `last` taken
// together; two stretches never touch, so the caller can copy each at once.
// Nothing gathers the positions: a hunk of a million lines costs no table.
template <class Keep>
void for_each_trimmed_stretch(std::span<const std::string_view> lines, std::uint64_t context_lines, Keep keep) {
  const std::size_t n = lines.size();
  // `next_free` is the first position not yet kept, so each is kept once
  // however windows overlap; the stretch open is [open, next_free) when
  // `open` is below it.
  std::size_t next_free = 0;
  std::size_t open = 0;
  auto take = [&](std::size_t first, std::size_t last) {
    if (first != next_free) {
      if (open < next_free) keep(open, next_free - 1);
      open = first;
    }
    next_free = last + 1;
  };
  std::size_t cursor = 0;
  bool any_change = false;
  auto keep_backslashes_before = [&](std::size_t limit) {
    for (std::size_t i = next_free; i < limit; ++i) {
      if (!lines[i].empty() && lines[i].front() == '\\') take(i, i);
    }
  };
  while (auto change = next_changed_line_index(lines, cursor)) {
    any_change = true;
    const std::size_t p = *change;
    const std::size_t from = p > context_lines ? p - context_lines : 0;
    const std::size_t to = n - 1 - p <= context_lines ? n - 1 : p + static_cast<std::size_t>(context_lines);
    const std::size_t start = std::max(from, next_free);
    keep_backslashes_before(start);
    if (start <= to) take(start, to);
  }
  if (!any_change) {
    if (n) keep(0, std::min<std::size_t>(2, n) - 1);
    return;
  }
  keep_backslashes_before(n);
  if (open < next_free) keep(open, next_free - 1);
}

}  // namespace

std::vector<std::size_t> trimmed_positions(std::span<const std::string_view> lines,
                                           std::uint64_t context_lines) {
  std::vector<std::size_t> kept;
  for_each_trimmed_stretch(lines, context_lines, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i <= last; ++i) kept.push_back(i);
  });
  return kept;
}

bool mode_line_differs(std::string_view line, std::string_view literal) { return line != literal; }

namespace {

// The output text and its line count, which the retrieval test needs.
struct Output {
  std::string text;
  std::uint64_t line_count = 0;

  void line(std::string_view l) { this->lines(l, 1); }
  // `count` lines already joined with "\n".
  void lines(std::string_view joined, std::uint64_t count) {
    if (line_count) text.push_back('\n');
    text.append(joined);
    line_count += count;
  }
};

std::string file_label(const DiffFile& f) { return std::string(f.minus_line) + " -> " + std::string(f.plus_line); }

// The files that stay, in output order: all of them up to the limit, else
// the largest by change total (ties in input order).
std::vector<DiffFile*> select_files(std::vector<DiffFile>& all, std::uint64_t max_files,
                                    DiffCompressionResult& result) {
  std::vector<DiffFile*> files;
  files.reserve(all.size());
  if (all.size() <= max_files) {
    for (DiffFile& f : all) files.push_back(&f);
    return files;
  }
  std::vector<std::pair<std::uint64_t, DiffFile*>> by_total;
  by_total.reserve(all.size());
  for (DiffFile& f : all) by_total.emplace_back(file_change_total(f), &f);
  std::stable_sort(by_total.begin(), by_total.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
  for (std::size_t i = 0; i < by_total.size(); ++i) {
    if (i < max_files) {
      files.push_back(by_total[i].second);
    } else {
      result.dropped_files.push_back(file_label(*by_total[i].second));
    }
  }
  return files;
}

// A mode or binary line the fixed text stands for, noted when it said more.
void note_mode_line(const std::optional<std::string_view>& given, std::string_view fixed,
                    DiffCompressionResult& result) {
  if (given && mode_line_differs(*given, fixed)) result.original_mode_lines.emplace_back(*given);
}

// One kept file's text, with what it adds to the result's counts.
struct FileText {
  Output out;
  DiffCompressionResult counts;
};

// The hunks of a kept file that survive the cut, in output order, and room
// for every line the file could write.
struct FilePlan {
  std::vector<DiffHunk*> kept;
  std::size_t room = 0;
};

FilePlan plan_file(DiffFile& file, const DiffCompressorConfig& config) {
  FilePlan plan{select_hunks(file, config.max_hunks_per_file), 0};
  std::size_t& room = plan.room;
  room = file.header.size() + file.minus_line.size() + file.plus_line.size() + 64;
  for (std::string_view line : file.extended_lines) room += line.size() + 1;
  for (std::string_view line : file.trailer) room += line.size() + 1;
  for (const DiffHunk* h : plan.kept) {
    room += h->header.size() + h->uncut.size() + 2;
    for (std::string_view line : h->lines) room += line.size() + 1;
  }
  return plan;
}

// Only the hunks that are written are cut into lines.
void write_file(DiffFile& file, const FilePlan& plan, const DiffCompressorConfig& config, Output& out,
                DiffCompressionResult& result) {
  // The cut counts for a binary file too, though it writes none of its hunks.
  const std::vector<DiffHunk*>& kept = plan.kept;
  result.hunks_kept += kept.size();
  if (const std::uint64_t omitted = file.hunks.size() - kept.size()) {
    result.hunks_omitted += omitted;
  }

  out.line(file.header);
  for (std::string_view line : file.extended_lines) out.line(line);
  if (file.is_new) {
    out.line(kNewFileMode);
    note_mode_line(file.new_mode_line, kNewFileMode, result);
  } else if (file.is_deleted) {
    out.line(kDeletedFileMode);
    note_mode_line(file.deleted_mode_line, kDeletedFileMode, result);
  }
  if (file.is_binary) {
    out.line(kBinaryFiles);
    note_mode_line(file.binary_line, kBinaryFiles, result);
    for (std::string_view line : file.trailer) out.line(line);
    return;
  }
  if (!file.minus_line.empty()) out.line(file.minus_line);
  if (!file.plus_line.empty()) out.line(file.plus_line);
  for (DiffHunk* h : kept) {
    // Lines cut from one stretch of text lie back to back in it, so a kept
    // stretch of them is copied at once.
    const bool back_to_back = h->uncut_lines != 0;
    cut_lines(*h);
    out.line(h->header);
    const std::span<const std::string_view> body = h->lines;
    for_each_trimmed_stretch(body, config.context_lines, [&](std::size_t first, std::size_t last) {
      if (!back_to_back) {
        for (std::size_t i = first; i <= last; ++i) out.line(body[i]);
        return;
      }
      const char* begin = body[first].data();
      out.lines({begin, static_cast<std::size_t>(body[last].data() + body[last].size() - begin)}, last - first + 1);
    });
  }
  for (std::string_view line : file.trailer) out.line(line);
}

// Below this a piece of diff costs less to read than a thread to start on a
// busy machine, where a new thread may wait a whole time slice.
constexpr std::size_t kMinPiece = std::size_t{1} << 20;
// Pieces per thread: more than one, so a thread that drew a quick piece takes
// another rather than waiting for the slowest.
constexpr unsigned kPiecesPerThread = 2;

// Cuts a long diff into up to `count` pieces of about equal size, each but the
// first beginning at a file's header line; the "\n" before each cut belongs to
// neither piece. A short diff is one piece.
std::vector<std::string_view> file_pieces(std::string_view content, unsigned count) {
  std::vector<std::string_view> pieces;
  const std::size_t wanted = std::min<std::size_t>(count, content.size() / kMinPiece);
  std::size_t start = 0;
  for (std::size_t k = 1; k < wanted; ++k) {
    std::size_t from = std::max(start, content.size() / wanted * k);
    std::size_t cut = std::string_view::npos;
    for (std::size_t nl = text::find_bytes(content, "\ndiff --", from); nl != std::string_view::npos;
         nl = text::find_bytes(content, "\ndiff --", nl + 1)) {
      const std::size_t line_end = content.find('\n', nl + 1);
      const std::string_view line = content.substr(nl + 1, line_end == std::string_view::npos ? line_end : line_end - nl - 1);
      if (is_file_header_line(line)) {
        cut = nl + 1;
        break;
      }
    }
    if (cut == std::string_view::npos) break;
    pieces.push_back(content.substr(start, cut - 1 - start));
    start = cut;
  }
  pieces.push_back(content.substr(start));
  return pieces;
}

}  // namespace

DiffCompressionResult compress_diff(std::string_view content, const DiffCompressorConfig& config) {
  DiffCompressionResult result;
  auto unchanged = [&](std::uint64_t n, std::string_view reason) {
    result.compressed.assign(content);
    result.original_lines = result.compressed_lines = n;
    result.ratio = 1.0;
    result.ccr_skip_reason = std::string(reason);
    return std::move(result);
  };

  // Count lines only up to the minimum: a short text is returned before any
  // line is read.
  std::uint64_t n = 1;
  for (std::size_t pos = content.find('\n'); pos != std::string_view::npos && n < config.min_lines_for_ccr;
       pos = content.find('\n', pos + 1)) {
    ++n;
  }
  if (n < config.min_lines_for_ccr) return unchanged(n, kReasonBelowMin);

  // A long diff is read in pieces on several threads, each piece beginning at
  // a file's header. The hash for the retrieval line, which a long diff cut
  // this much nearly always gets, is taken in pieces too: each by the thread
  // that reads the bytes, just after reading them, while they are in its cache.
  const unsigned threads = support::helper_threads();
  const std::vector<std::string_view> pieces = file_pieces(content, threads * kPiecesPerThread);
  const bool long_diff = pieces.size() > 1;
  std::vector<ParsedDiff> parsed(pieces.size());
  std::vector<std::uint64_t> piece_lines(pieces.size(), 0);
  std::optional<hash::Blake3Tree> digest;
  if (long_diff && config.ccr_enabled) digest.emplace(content);
  const std::size_t hash_pieces = digest ? digest->pieces() : 0;
  constexpr std::size_t kHashPiece = hash::Blake3Tree::kPieceBytes;
  auto offset_of = [&](std::size_t i) { return static_cast<std::size_t>(pieces[i].data() - content.data()); };
  support::run_in_parallel(pieces.size(), long_diff ? threads : 1, [&](std::size_t i) {
    // The hash pieces that start in this piece of the diff; the last may run
    // into the next one.
    const std::size_t start = offset_of(i);
    const std::size_t next = i + 1 < pieces.size() ? offset_of(i + 1) : content.size();
    std::size_t piece = std::min(hash_pieces, (start + kHashPiece - 1) / kHashPiece);
    const std::size_t last = std::min(hash_pieces, (next + kHashPiece - 1) / kHashPiece);
    auto hash_to = [&](std::size_t end) {
      for (; piece < last && (piece + 1) * kHashPiece <= end; ++piece) digest->hash_piece(piece);
    };
    ReadPassed passed;
    if (piece < last) passed = {kHashPiece, [&](std::size_t read) { hash_to(start + read); }};
    parsed[i] = read_diff_text(pieces[i], i + 1 == pieces.size(), piece_lines[i], passed);
    hash_to(content.size());
  });
  n = 0;
  for (const std::uint64_t lines : piece_lines) n += lines;
  ParsedDiff diff = std::move(parsed[0]);
  for (std::size_t i = 1; i < parsed.size(); ++i) {
    for (DiffFile& f : parsed[i].files) diff.files.push_back(std::move(f));
  }
  if (diff.files.empty()) return unchanged(n, kReasonNoSections);

  result.files_read = diff.files.size();
  for (const DiffFile& f : diff.files) result.hunks_read += f.hunks.size();
  const std::vector<DiffFile*> files = select_files(diff.files, config.max_files, result);
  result.files_kept = files.size();

  // The output is sized once: the lines around the files, the files, and
  // the closing lines, which hold a few numbers and a hash.
  constexpr std::size_t kClosingRoom = 320;
  std::vector<bool> kept(diff.files.size(), false);
  for (const DiffFile* f : files) kept[static_cast<std::size_t>(f - diff.files.data())] = true;
  std::size_t room = kClosingRoom;
  for (std::string_view line : diff.preamble) room += line.size() + 1;
  for (std::size_t i = 0; i < diff.files.size(); ++i) {
    if (kept[i]) continue;
    for (std::string_view line : diff.files[i].trailer) room += line.size() + 1;
  }
  Output out;
  if (long_diff) {
    // Each kept file is written apart on the threads, and the texts are
    // joined in order.
    std::vector<FileText> texts(files.size());
    support::run_in_parallel(files.size(), threads, [&](std::size_t k) {
      const FilePlan plan = plan_file(*files[k], config);
      texts[k].out.text.reserve(plan.room);
      write_file(*files[k], plan, config, texts[k].out, texts[k].counts);
    });
    for (const FileText& t : texts) room += t.out.text.size() + 1;
    out.text.reserve(room);
    for (std::string_view line : diff.preamble) out.line(line);
    for (FileText& t : texts) {
      if (out.line_count) out.text.push_back('\n');
      out.text.append(t.out.text);
      out.line_count += t.out.line_count;
      result.hunks_kept += t.counts.hunks_kept;
      result.hunks_omitted += t.counts.hunks_omitted;
      for (std::string& line : t.counts.original_mode_lines) result.original_mode_lines.push_back(std::move(line));
    }
  } else {
    std::vector<FilePlan> plans;
    plans.reserve(files.size());
    for (DiffFile* f : files) {
      plans.push_back(plan_file(*f, config));
      room += plans.back().room + 1;
    }
    out.text.reserve(room);
    for (std::string_view line : diff.preamble) out.line(line);
    for (std::size_t k = 0; k < files.size(); ++k) write_file(*files[k], plans[k], config, out, result);
  }
  // A dropped file's changes are counted in the summary; the text after it
  // that is no diff is kept, after the files that stay.
  for (std::size_t i = 0; i < diff.files.size(); ++i) {
    if (kept[i]) continue;
    for (std::string_view line : diff.files[i].trailer) out.line(line);
  }
  for (const DiffFile& f : diff.files) {
    result.additions += hunk_additions_total(f.hunks);
    result.deletions += hunk_deletions_total(f.hunks);
  }

  std::string summary = "[" + std::to_string(result.files_read) + " files changed, +" +
                        std::to_string(result.additions) + " -" + std::to_string(result.deletions) + " lines";
  if (result.hunks_omitted) summary += ", " + std::to_string(result.hunks_omitted) + " hunks omitted";
  if (const std::uint64_t dropped = result.files_read - result.files_kept) {
    summary += ", " + std::to_string(dropped) + " files omitted";
  }
  summary += "]";
  out.line(summary);

  const std::uint64_t m = out.line_count;
  result.original_lines = n;
  result.compressed_lines = m;
  result.ratio = static_cast<double>(m) / static_cast<double>(n);
  if (!config.ccr_enabled) {
    result.ccr_skip_reason = std::string(kReasonDisabled);
  } else if (static_cast<double>(m) < config.ccr_ratio_threshold * static_cast<double>(n)) {
    std::string key = digest ? hash::digest_hex(digest->digest(), 24) : hash::content_hash24(content);
    out.text += "\n[" + std::to_string(n) + " lines compressed to " + std::to_string(m) +
                ". Retrieve full diff: hash=" + key + "]";
    result.ccr_key = std::move(key);
    result.ccr_added = true;
  } else {
    result.ccr_skip_reason = format_ratio_reason(result.ratio, config.ccr_ratio_threshold);
  }
  result.compressed = std::move(out.text);
  return result;
}

}  // namespace nolvex::compression

#include "engines/compression/text_crusher/text_crusher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "text/lines.hpp"
#include "text/unicode.hpp"

namespace {

using namespace nolvex::compression;
using Strings = std::vector<std::string>;

std::string join(const Strings& parts, const char* sep = "\n") {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

TEST(TextCrusherUnits, SplitAtWhiteSpaceAfterEndMarks) {
  struct Case {
    std::string text;
    Strings units;
  };
  const std::vector<Case> cases = {
      {"Dr. Smith arrived. He left!", {"Dr.", "Smith arrived.", "He left!"}},
      {"Pi is 3.14 today. Yes", {"Pi is 3.14 today.", "Yes"}},
      {"Really?! Yes.", {"Really?!", "Yes."}},
      {"A.  B", {"A.", "B"}},
      {"A.\u00A0B.\u3000C", {"A.", "B.", "C"}},  // Unicode white space ends units too
      {"A.\u180EB", {"A.\u180EB"}},             // not white space
      {"  one.\r\n\r\n\ttwo. three\r\n", {"one.", "two.", "three"}},
      {"x.y.z", {"x.y.z"}},
      {"", {}},
      {"\n \n", {}},
      {"...", {"..."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_units(c.text), c.units) << c.text;
  }
}

TEST(TextCrusherUnits, Tokens) {
  struct Case {
    std::string unit;
    Strings tokens;
  };
  const std::vector<Case> cases = {
      {"Hello, WORLD_x 42!", {"hello", "world_x", "42"}},
      {"a-b", {"a", "b"}},
      {"\u00BD cup", {"\u00BD", "cup"}},        // other numbers are numeric
      {"\u0130stanbul", {"i\u0307stanbul"}},    // one character may become two
      {"\u039F\u0394\u039F\u03A3", {"\u03BF\u03B4\u03BF\u03C3"}},  // no final-sigma rule
      {"caf\u00E9\u0301", {"caf\u00E9", }},     // a combining mark separates runs
      {"?!", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unit_tokens(c.unit), c.tokens) << c.unit;
  }
}

TEST(TextCrusherUnits, InformationWords) {
  struct Case {
    std::string word;
    bool info;
  };
  const std::vector<Case> cases = {
      {"42", true},          {"v1.2", true},       {"ERROR:", true},      {"(Traceback)", true},
      {"Failed,", true},     {"todo", true},       {"errors", false},     {"ERRORS", true},
      {"HTTP", true},        {"A", false},         {"I", false},          {"A1", true},
      {"config.yaml", true}, {"_priv.x", true},    {".hidden", false},    {"end.", false},
      {"a..b", false},       {"a.\u0661", false},       {"\u24B6\u24B7", true}, {"\u00C9", false},
      {"\u00C9T\u00C9", true}, {"x\u00B2", false}, {"\u0663", false},     {"Hello", false},
      {"HTTP/x-ish", false},
      // ASCII words, read in one pass: keyword cores, capitals, dots.
      {"--Warning!!", true},  {"EXCEPTION", true},  {"Exceptions", false}, {"fixme:", true},
      {"f-a-i-l", false},     {"fa-il", false},     {"(todo)", true},      {"fail_", true},
      {"_fail", true},        {"Tr.aceback", true}, {"AB", true},          {"Ab", false},
      {"A_B", true},          {"A.", false},        {"x.", false},         {"x._", true},
      {"-x.y", false},        {"a.-b", false},      {"...", false},        {"_._", true},
      // Each keyword as a plain word, and words of a keyword's first letter
      // and length, or one letter off it.
      {"error", true},        {"Exception", true},  {"failed", true},      {"FAILURE", true},
      {"fail", true},         {"warning", true},    {"traceback", true},   {"Assert", true},
      {"fixme", true},        {"erro", false},      {"errorx", false},     {"fails", false},
      {"asserts", false},     {"tod", false},       {"today", false},      {"wrapping", false},
      {"failure", true},      {"fixm", false},      {"warnings", false},   {"tracebacks", false},
      // Punctuation at an end makes a word longer than its keyword, up to
      // any length.
      {"traceback:", true},   {"(exception)", true}, {"failure...", true},  {"'todo'", true},
      {std::string(30, '(') + "error" + std::string(30, ')'), true},
      {std::string(30, '(') + "errors" + std::string(30, ')'), false},
      // Not ASCII: the Kelvin sign lower-cases to "k".
      {"TRACEBAC\u212A", true}, {"tracebac\u212A", true}, {"\u212Araceback", false}, {"ERROR\u00E9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_information_word(c.word), c.info) << c.word;
  }
}

TEST(TextCrusherUnits, ScoreOrderAndSelectedUnits) {
  std::vector<TextUnit> units(4);
  const double scores[] = {1.0, 2.0, 1.0, 2.0};
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i].index = i;
    units[i].text = "u" + std::to_string(i);
    units[i].score = scores[i];
  }
  EXPECT_EQ(unit_score_order(units), (std::vector<std::size_t>{1, 3, 0, 2}));

  units[1].selected = units[2].selected = true;
  std::size_t cursor = 0;
  EXPECT_EQ(next_selected_unit(units, cursor), "u1");
  EXPECT_EQ(next_selected_unit(units, cursor), "u2");
  EXPECT_EQ(next_selected_unit(units, cursor), std::nullopt);
  EXPECT_EQ(next_selected_unit(units, cursor), std::nullopt);
}

const Strings kSentences = {
    "The service started at noon on Monday.",
    "Operators watched the main dashboard closely.",
    "Nothing unusual happened during the first hour.",
    "Then the latency rose sharply within minutes.",
    "The team opened an incident ticket right away.",
    "A rollback fixed the problem quickly.",
};

TEST(TextCrusher, FewerThanSixUnitsComeBackUnchanged) {
  const std::string five = join(Strings(kSentences.begin(), kSentences.begin() + 5), " ");
  EXPECT_EQ(crush_text(five), five);
  const std::string six = join(kSentences, " ");
  EXPECT_NE(crush_text(six), six);
  EXPECT_EQ(crush_text(""), "");
}

TEST(TextCrusher, KeepsTheBestUnitsInTextOrder) {
  // 258 unit bytes, budget 129: the last four units by position are kept,
  // and the last line says how many went.
  const std::string text = join(kSentences, " ") + "\n";
  EXPECT_EQ(crush_text(text),
            join({kSentences[2], kSentences[3], kSentences[4], kSentences[5], "[2 of 6 units omitted]"}));
}

TEST(TextCrusher, BudgetIsTestedBeforeEachUnit) {
  // 100 unit bytes, budget 50: the 80-byte last unit alone passes it.
  std::string long_unit;
  while (long_unit.size() < 75) long_unit += "word ";
  long_unit += "final";
  ASSERT_EQ(long_unit.size(), 80u);
  const std::string text = join({"One.", "Two.", "Six.", "Ten.", "Red.", long_unit});
  EXPECT_EQ(crush_text(text), long_unit + "\n[5 of 6 units omitted]");
}

TEST(TextCrusher, RepeatedSentencesAreSkipped) {
  TextCrusherConfig keep_all;
  keep_all.keep_ratio = 1.0;
  const std::string repeated = "The cat sat on the mat today.";
  const std::string text =
      join({repeated, kSentences[1], kSentences[2], kSentences[3], kSentences[4], repeated});
  // The later copy ranks first; the earlier one is then fully covered.
  EXPECT_EQ(crush_text(text, keep_all),
            join({kSentences[1], kSentences[2], kSentences[3], kSentences[4], repeated, "[1 of 6 units omitted]"}));

  // Units without tokens have no shingles and are never skipped as repeats;
  // with none dropped there is nothing to mark.
  const std::string marks = join({"...", "...", "...", "---", "!!!", "???"});
  EXPECT_EQ(crush_text(marks, keep_all), marks);

  // A shingle a unit holds many times counts once: the last unit, judged
  // first, covers three of the first unit's five distinct shingles (below
  // the threshold), though nearly all of its runs of three; in a unit of
  // a sentence's length and in one of hundreds of tokens.
  for (const auto& [repeats, tail] : std::vector<std::pair<int, std::string>>{
           {15, "apple pear"}, {60, "one two three four five six seven eight nine ten"}}) {
    std::string first;
    for (int k = 0; k < repeats; ++k) first += "red green blue ";
    first += tail;
    const std::string covering = "Red green blue red green.";
    const std::string text = join({first, kSentences[1], kSentences[2], kSentences[3], kSentences[4], covering});
    EXPECT_EQ(crush_text(text, keep_all), text) << repeats;
  }
}

TEST(TextCrusher, InformationWordsRaiseAUnit) {
  const std::string text = join({"ERROR: disk 3 failed on host db1.", kSentences[0], kSentences[1], kSentences[2],
                                 kSentences[4], kSentences[5]});
  const std::string out = crush_text(text);
  EXPECT_EQ(out.substr(0, out.find('\n')), "ERROR: disk 3 failed on host db1.");
}

TEST(TextCrusher, KeepRatioIsClamped) {
  TextCrusherConfig over;
  over.keep_ratio = 7.0;  // as 1.0: every unit that is not a repeat
  const std::string text = join(kSentences, " ");
  EXPECT_EQ(crush_text(text, over), join(kSentences));

  TextCrusherConfig under;
  under.keep_ratio = -1.0;  // as 0.05: the first unit examined only
  EXPECT_EQ(crush_text(text, under), kSentences[5] + "\n[5 of 6 units omitted]");
}

// The crusher as plainly as it can be said: every character decoded, every
// token a string, shingles in a set of token sequences. The crusher's one-pass
// scans and packed shingles must choose exactly what this does.
namespace plain {

namespace text = nolvex::text;

bool is_token_char(char32_t cp) { return cp == U'_' || text::is_alphabetic(cp) || text::is_numeric(cp); }

// Lines, trimmed; a unit ends at the white space after ".", "!" or "?",
// which is dropped.
Strings split_units(std::string_view content) {
  Strings out;
  auto flush = [&](const std::string& piece) {
    const std::string_view t = text::trim(piece);
    if (!t.empty()) out.emplace_back(t);
  };
  for (const std::string_view raw : text::split_lines(content)) {
    const std::string_view line = text::trim(raw);
    std::string piece;
    bool after_mark = false;
    for (std::size_t i = 0; i < line.size();) {
      const text::Decoded d = text::decode_utf8(line, i);
      const std::string_view ch = line.substr(i, d.len);
      i += d.len;
      if (after_mark && text::is_white_space(d.cp)) {
        flush(piece);
        piece.clear();
        after_mark = false;
        continue;
      }
      piece += ch;
      after_mark = d.cp == U'.' || d.cp == U'!' || d.cp == U'?';
    }
    flush(piece);
  }
  return out;
}

Strings tokens(std::string_view unit) {
  Strings out;
  std::string current;
  for (std::size_t i = 0; i < unit.size();) {
    const text::Decoded d = text::decode_utf8(unit, i);
    i += d.len;
    if (is_token_char(d.cp)) {
      text::append_lower_per_char(current, d.cp);
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool begins_with_letter_or_underscore(std::string_view s) {
  if (s.empty()) return false;
  const char32_t cp = text::decode_utf8(s, 0).cp;
  return cp == U'_' || text::is_alphabetic(cp);
}

bool is_information_word(std::string_view word) {
  if (std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  std::size_t first = word.size();
  std::size_t end = 0;
  std::size_t letters = 0;
  std::size_t lower = 0;
  for (std::size_t i = 0; i < word.size();) {
    const text::Decoded d = text::decode_utf8(word, i);
    if (text::is_alphabetic(d.cp) || text::is_numeric(d.cp)) {
      first = std::min(first, i);
      end = i + d.len;
    }
    if (text::is_alphabetic(d.cp)) {
      ++letters;
      lower += text::is_uppercase(d.cp) ? 0 : 1;
    }
    i += d.len;
  }
  static const std::set<std::string> keywords = {"error",   "exception", "failed", "failure", "fail",
                                                 "warning", "traceback", "assert", "todo",    "fixme"};
  if (first < end && keywords.contains(text::to_lower_per_char(word.substr(first, end - first)))) return true;
  if (letters > 1 && lower == 0) return true;
  const std::size_t dot = word.find('.');
  return dot != std::string_view::npos && begins_with_letter_or_underscore(word.substr(0, dot)) &&
         begins_with_letter_or_underscore(word.substr(dot + 1));
}

std::set<Strings> shingles(const Strings& t) {
  std::set<Strings> out;
  const std::size_t n = t.size();
  auto add_runs = [&](std::size_t len) {
    for (std::size_t i = 0; i + len <= n; ++i) out.insert(Strings(t.begin() + i, t.begin() + i + len));
  };
  if (n >= 3) {
    add_runs(3);
  } else {
    for (std::size_t len = 1; len <= n; ++len) add_runs(len);
  }
  return out;
}

std::string crush(const std::string& content, const TextCrusherConfig& config) {
  const Strings units = plain::split_units(content);
  const std::size_t n = units.size();
  if (n < config.min_units) return content;
  std::vector<TextUnit> scored(n);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto words = text::split_whitespace(units[i]);
    const auto info = static_cast<double>(std::count_if(words.begin(), words.end(), is_information_word));
    const double position = static_cast<double>(i + 1) / static_cast<double>(n);
    double score = (position * config.position_weight + 0.5 * config.base_weight) +
                   (info / (static_cast<double>(words.size()) + 1.0)) * config.info_weight;
    if (units[i].size() < config.short_unit_len) score *= 0.25;
    scored[i].text = units[i];
    scored[i].score = score;
    total += units[i].size();
  }
  const double ratio = std::clamp(config.keep_ratio, 0.05, 1.0);
  const auto budget = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(ratio * static_cast<double>(total)));
  std::set<Strings> seen;
  std::uint64_t used = 0;
  std::size_t kept = 0;
  for (const std::size_t i : unit_score_order(scored)) {
    if (used >= budget) break;
    const std::set<Strings> mine = shingles(tokens(units[i]));
    const auto covered = static_cast<double>(std::count_if(mine.begin(), mine.end(), [&](const Strings& s) { return seen.contains(s); }));
    if (!mine.empty() && covered / static_cast<double>(mine.size()) >= config.dup_threshold) continue;
    seen.insert(mine.begin(), mine.end());
    scored[i].selected = true;
    used += units[i].size();
    ++kept;
  }
  Strings out;
  std::size_t cursor = 0;
  while (const auto unit = next_selected_unit(scored, cursor)) out.emplace_back(*unit);
  if (kept < n) out.push_back("[" + std::to_string(n - kept) + " of " + std::to_string(n) + " units omitted]");
  return join(out);
}

}  // namespace plain

// Each unit's words and information words, as the plain reading counts them.
std::vector<std::pair<std::size_t, std::size_t>> plain_word_counts(std::string_view content) {
  std::vector<std::pair<std::size_t, std::size_t>> counts;
  for (const std::string& unit : plain::split_units(content)) {
    const auto words = nolvex::text::split_whitespace(unit);
    counts.emplace_back(words.size(),
                        static_cast<std::size_t>(std::count_if(words.begin(), words.end(), plain::is_information_word)));
  }
  return counts;
}

TEST(TextCrusherUnits, AsciiWordCountsAreThePlainOnesAcrossSteps) {
  // Lines of ASCII are read 64 bytes a step, and a word's classes, its end
  // and a unit's end are carried from one step to the next: each word that
  // tests a rule, with one or two other words beside it, starts at every
  // place around the edges of the first two steps, and so does every split
  // of the pairs of letters that a keyword is known by, a dot before a
  // letter and an end mark before a space; long words span whole steps.
  const Strings words = {"error", "ERROR:", "exception", "Fixme", "fixme.", "(todo)", "todo", "fail", "failed,",
                         "FAILURE", "assert", "traceback", "Warning", "errors", "odd", "class", "x.y", "_a.b", "a.",
                         ".x", "x._", "v1.2", "3", "I", "AB", "A_B", "Ab", "f-a-i-l", "done.", "why?", "so!",
                         "...", "e.g.", "a..b", "-x.y", "ab1", "rr", "xm",
                         // Words longer than a step, whose classes are carried through one.
                         std::string(70, 'b') + "9", std::string(130, 'Q'), std::string(70, 'q') + "Q",
                         std::string(66, 'y') + ".z", "e" + std::string(140, '.') + "rror"};
  const Strings after = {"", " word", " x", ". Next", "! Then", "? ab", ".  Two", " 42.", " A. b"};
  for (std::size_t lead = 40; lead < 140; ++lead) {
    std::string filler;
    while (filler.size() < lead) filler += std::string("abc de ").substr(0, lead - filler.size());
    for (const std::string& word : words) {
      for (const std::string& tail : after) {
        // The filler's last byte is a letter or a space: the word either
        // starts a word or is joined to the one before it.
        const std::string line = filler + word + tail;
        const std::string text = line + "\n" + line + "\t. last words here\n";
        ASSERT_EQ(unit_word_counts(text), plain_word_counts(text)) << text;
      }
    }
  }
}

TEST(TextCrusherUnits, AsciiTokensAreThePlainReadingsAcrossStepsAndLoads) {
  // Units of ASCII are cut into tokens 64 bytes a step, and short tokens are
  // loaded eight bytes at a time, past the unit's end where the content goes
  // on: runs across a step's edge, tokens of seven to nine bytes, capitals
  // near the bounds of 'A'..'Z', and whatever follows the unit (token bytes,
  // capitals, bytes beyond ASCII) must change nothing.
  const std::vector<std::string> pieces = {"a", "Z", "@", "[", "`", "{", "_", "09", "/", ":", "AbCdEfG", "abcdefgh",
                                           "ABCDEFGHI", "x_1_Y", "Q", "   ", ".", "-", "\t"};
  const std::vector<std::string> after = {"", "A", "zzzzzzzzzzzzzzzz", "\xC3\xA9\xC3\xA9\xC3\xA9",
                                          "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"};
  std::mt19937 rng(8);
  for (int round = 0; round < 3000; ++round) {
    std::string unit;
    const std::size_t target = rng() % 3 == 0 ? 55 + rng() % 80 : rng() % 24;
    while (unit.size() < target) unit += pieces[rng() % pieces.size()];
    const Strings expected = plain::tokens(unit);
    ASSERT_EQ(unit_tokens(unit), expected) << unit;
    const std::string content = unit + after[rng() % after.size()] + std::string(rng() % 80, 'K');
    ASSERT_EQ(unit_tokens(std::string_view(content).substr(0, unit.size()), content.size()), expected) << content;
  }
}

TEST(TextCrusher, ChoosesWhatThePlainAlgorithmChooses) {
  // Words that test each rule, characters beyond ASCII (letters, a capital
  // that lower-cases to ASCII, numbers, marks, white space), and a small
  // vocabulary, so that sentences repeat and shingles overlap.
  const std::vector<std::string> words = {
      "the", "The", "cat", "sat", "on", "mat", "ERROR:", "failed,", "(todo)", "Warning", "HTTP", "A", "I",
      "v1.2", "3.14", "x.y", "_a.b", ".hidden", "end", "fail_", "f-a-i-l", "AB", "Ab", "a_b", "config.yaml",
      "caf\u00E9", "\u00C9T\u00C9", "\u0130stanbul", "\u039F\u0394\u039F\u03A3", "TRACEBAC\u212A", "\u00BD",
      "e\u0301", "x\u00B2", "\u0663", "d\u00E9j\u00E0-vu", "\u4E2D\u6587", "\xF0\x9F\x98\x80",
      // Tokens around eight bytes that share their first and last bytes, so
      // that a key or hash of only some of a token's bytes would merge them.
      "aa", "aaa", "abcd", "abcdabcd", "abcabcab", "abcdefgh", "abcdefghi", "abcdefgha", "abcdefghabcdefgh",
      "\u00E9\u00E9\u00E9\u00E9", "\u00E9\u00E9\u00E9\u00E9\u00E9",
  };
  const std::vector<std::string> gaps = {" ", " ", " ", "  ", "\t", "\u00A0", "\u3000", "\u180E", ", ", "-", "/"};
  const std::vector<std::string> ends = {". ", ".", "! ", "? ", "?! ", "...", ".\u00A0", ".\n", "\n", "\r\n",
                                         "\n\n", " \n  ", ".\u2028"};
  std::mt19937 rng(28);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  std::vector<TextCrusherConfig> configs(4);
  configs[1].keep_ratio = 0.2;
  configs[2].keep_ratio = 1.0;
  configs[3].dup_threshold = 0.3;
  configs[3].short_unit_len = 30;
  // Pieces and batches so small that every seam between them is crossed:
  // lines cut among the scanning pieces, a unit's tokens made in one piece
  // and its repeats met in another, and units judged batch after batch; run
  // on the caller's thread, and on real threads for some of the texts.
  std::vector<TextCrusherSplit> splits(2);
  splits[0] = {.pieces = 3, .threads = 1, .piece_bytes = 1, .batch_bytes = 1};
  splits[1] = {.pieces = 4, .threads = 1, .piece_bytes = 1, .batch_bytes = 200};
  const TextCrusherSplit threaded = {.pieces = 4, .threads = 4, .piece_bytes = 1, .batch_bytes = 200};
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> pool;
    for (int k = 0; k < 8; ++k) {
      std::string sentence;
      const int length = 1 + static_cast<int>(rng() % 12);
      for (int w = 0; w < length; ++w) {
        if (w > 0) sentence += pick(gaps);
        sentence += pick(words);
      }
      pool.push_back(sentence);
    }
    std::string text;
    const int sentences = static_cast<int>(rng() % 60);
    for (int k = 0; k < sentences; ++k) text += pool[rng() % pool.size()] + pick(ends);
    for (const TextCrusherConfig& config : configs) {
      const std::string expected = plain::crush(text, config);
      ASSERT_EQ(crush_text(text, config), expected) << text;
      for (const TextCrusherSplit& split : splits) {
        ASSERT_EQ(crush_text(text, config, split), expected) << text;
      }
      if (round % 20 == 0) {
        ASSERT_EQ(crush_text(text, config, threaded), expected) << text;
      }
    }
  }
}

TEST(TextCrusher, LongAsciiLinesChooseWhatThePlainAlgorithmChooses) {
  // Lines of ASCII are read 64 bytes a step: words and white space that
  // straddle a step's edge, end marks at the last byte of a step or of the
  // line, and lines a byte either side of a whole number of steps.
  const std::vector<std::string> words = {"a", "I", "to", "ERROR:", "v1.2", "x.y", ".x", "x.", "AB", "Ab", "fail_",
                                          "(todo)", "done.", "why?", "so!", "3.14", "_a.b", "WARN", "Traceback"};
  const std::vector<std::string> gaps = {" ", "  ", "\t", " \v ", "\f", "\r "};
  std::mt19937 rng(64);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int lines = 6 + static_cast<int>(rng() % 10);
    for (int l = 0; l < lines; ++l) {
      const std::size_t target = 60 + rng() % 140;
      std::string line;
      while (line.size() < target) {
        if (!line.empty()) line += pick(gaps);
        if (rng() % 4 == 0) {
          line += std::string(1 + rng() % 70, static_cast<char>('a' + rng() % 26));
        } else {
          line += pick(words);
        }
      }
      // Cut at exactly 63, 64, 65 or 128 bytes now and then.
      if (rng() % 3 == 0) line.resize(std::vector<std::size_t>{63, 64, 65, 127, 128, 129}[rng() % 6]);
      text += line + (rng() % 2 == 0 ? "\n" : ".\n");
    }
    const TextCrusherConfig config;
    ASSERT_EQ(crush_text(text, config), plain::crush(text, config)) << text;
    const std::vector<std::string> units = split_units(text);
    ASSERT_EQ(units, plain::split_units(text)) << text;
  }
}

}  // namespace

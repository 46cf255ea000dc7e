#include "engines/compression/text_crusher/text_crusher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace

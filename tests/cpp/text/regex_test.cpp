#include "text/regex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/panic.hpp"
#include "text/unicode.hpp"

namespace {

using nolvex::Panic;
using nolvex::text::Regex;
using nolvex::text::RegexOptions;
using nolvex::text::translate_pattern;

std::string utf8(char32_t cp) {
  std::string s;
  nolvex::text::append_utf8(s, cp);
  return s;
}

// The class meanings the compressors depend on, pinned per character so that
// a different PCRE2 (whose own UCP classes changed between releases) cannot
// shift them unnoticed.
struct CharCase {
  char32_t cp;
  bool word;
  bool space;
  bool digit;
};

TEST(RegexUnicode, ClassesFollowUnicode) {
  const std::vector<CharCase> cases = {
      {U'A', true, false, false},
      {U'_', true, false, false},
      {U'7', true, false, true},
      {U'-', false, false, false},
      {0x0301, true, false, false},  // combining acute (Mn)
      {0x0345, true, false, false},  // combining ypogegrammeni (Mn, Alphabetic)
      {0x0903, true, false, false},  // Devanagari visarga (Mc)
      {0x20DD, true, false, false},  // enclosing circle (Me)
      {0x200C, true, false, false},  // zero width non-joiner (Join_Control)
      {0x200D, true, false, false},  // zero width joiner (Join_Control)
      {0x203F, true, false, false},  // undertie (Pc)
      {0x24B6, true, false, false},  // circled A (So, Alphabetic)
      {0x2167, true, false, false},  // Roman numeral eight (Nl, Alphabetic)
      {0x00B2, false, false, false},  // superscript two (No)
      {0x00BD, false, false, false},  // one half (No)
      {0x2460, false, false, false},  // circled one (No)
      {0x0663, true, false, true},    // Arabic-Indic three (Nd)
      {0xFF10, true, false, true},    // fullwidth zero (Nd)
      {U'\t', false, true, false},
      {U'\v', false, true, false},
      {U'\f', false, true, false},
      {U'\r', false, true, false},
      {0x0085, false, true, false},   // next line
      {0x00A0, false, true, false},   // no-break space
      {0x2028, false, true, false},   // line separator
      {0x3000, false, true, false},   // ideographic space
      {0x180E, false, false, false},  // Mongolian vowel separator: not White_Space
      {0x200B, false, false, false},  // zero width space: not White_Space
      {0x001C, false, false, false},  // file separator: not White_Space
  };
  static const Regex word("^\\w$");
  static const Regex not_word("^\\W$");
  static const Regex space("^\\s$");
  static const Regex not_space("^\\S$");
  static const Regex digit("^\\d$");
  static const Regex in_class("^[\\w.$]$");
  static const Regex not_in_class("^[^\\s:]$");
  for (const CharCase& c : cases) {
    const std::string s = utf8(c.cp);
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.cp));
    EXPECT_EQ(word.is_match(s), c.word);
    EXPECT_EQ(not_word.is_match(s), !c.word);
    EXPECT_EQ(in_class.is_match(s), c.word);
    EXPECT_EQ(space.is_match(s), c.space);
    EXPECT_EQ(not_space.is_match(s), !c.space);
    EXPECT_EQ(not_in_class.is_match(s), !c.space);
    EXPECT_EQ(digit.is_match(s), c.digit);
  }
}

TEST(RegexUnicode, WordBoundaries) {
  static const Regex error_word("(?i)\\b(ERROR|FAIL)\\b");
  static const Regex not_boundary("a\\Bb");
  struct Case {
    std::string subject;
    bool match;
  };
  const std::vector<Case> cases = {
      {"ERROR: disk full", true},
      {"[error]", true},
      {"ERRORS", false},
      {"xERROR", false},
      {"ERROR\u0301", false},   // a combining mark continues the word
      {"ERROR\u203F", false},   // so does connector punctuation
      {"ERROR\u00B2", true},    // a superscript digit does not
      {"\u200DERROR", false},   // nor does a joiner before it
      {"db_error", false},
      {"FAILED", false},
      {"ERROR", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_word.is_match(c.subject), c.match) << c.subject;
  }
  EXPECT_TRUE(not_boundary.is_match("ab"));
  EXPECT_FALSE(not_boundary.is_match("a b"));
}

TEST(RegexUnicode, CaseFoldingIsSimple) {
  struct Case {
    const char* pattern;
    std::string subject;
    bool match;
  };
  const std::vector<Case> cases = {
      {"(?i)<link[\\s>]", "<lin\u212A>", true},  // Kelvin sign folds to k
      {"(?i)^s$", "\u017F", true},               // long s folds to s
      {"(?i)^i$", "\u0130", false},              // dotted capital I has no simple folding
      {"(?i)^i$", "\u0131", false},
      {"(?i)^\u03C3$", "\u03C2", true},          // final sigma folds to sigma
      {"(?i)^html$", "HTML", true},
      {"^html$", "HTML", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Regex(c.pattern).is_match(c.subject), c.match) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, AnchorsAndNewlines) {
  EXPECT_TRUE(Regex("^a.b$").is_match("a\rb"));    // only LF is a newline
  EXPECT_FALSE(Regex("^a.b$").is_match("a\nb"));
  EXPECT_FALSE(Regex("a$").is_match("a\n"));       // "$" only at the very end
  EXPECT_FALSE(Regex("^b").is_match("a\nb"));      // no multi-line mode
  EXPECT_TRUE(Regex("^--- (/dev/null)$").is_match("--- /dev/null"));
  EXPECT_FALSE(Regex("^--- (/dev/null)$").is_match("--- /dev/null\r"));
  EXPECT_TRUE(Regex("^.+$").is_match("x\r"));
}

TEST(Regex, SubjectsMayHoldNul) {
  const std::string s("a\0b", 3);
  EXPECT_TRUE(Regex("^a.b$").is_match(s));
  EXPECT_TRUE(Regex("b$").is_match(s));
  EXPECT_EQ(Regex("\\x00").count(s), 1u);
  EXPECT_EQ(Regex("\\x00").replace_all(s, "-"), "a-b");
}

TEST(Regex, CountIsNonOverlapping) {
  struct Case {
    const char* pattern;
    std::string subject;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"a", "aaa", 3},
      {"aa", "aaaaa", 2},
      {"x", "abc", 0},
      {"x*", "abc", 4},        // an empty match at every position, the end included
      {"x*", "\u00E9\u00E9", 3},  // an empty match steps over a whole character
      {"^a", "aaa", 1},        // later searches do not see a new start
      {"(?<=a)b", "abab", 2},  // lookbehind sees the text before the offset
      {"\\bx", "x x-x", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Regex(c.pattern).count(c.subject), c.count) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, ReplaceAllWithLiteral) {
  struct Case {
    const char* pattern;
    std::string subject;
    const char* literal;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"\\d+", "a12b345c", "N", "aNbNc"},
      {"\\d+", "none", "N", "none"},
      {"0x[0-9a-fA-F]+", "at 0xDEAD and 0x1f", "ADDR", "at ADDR and ADDR"},
      {"/[\\w/]+/", "in /cafe\u0301/x/ now", "/PATH/", "in /PATH/ now"},
      {"x*", "ab", "-", "-a-b-"},
      {"x*", "\u00E9", "-", "-\u00E9-"},
      {"a", "aaa", "", ""},
      {"b", "abc", "$1\\0", "a$1\\0c"},  // the replacement is taken literally
      {"(?<=a)b", "abab", "X", "aXaX"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Regex(c.pattern).replace_all(c.subject, c.literal), c.expected) << c.pattern;
  }
}

TEST(Regex, FirstCapture) {
  static const Regex plus("\\+(\\d+)");
  EXPECT_EQ(plus.first_capture("@@ -1,2 +30,4 @@ +7"), "30");
  EXPECT_EQ(plus.first_capture("@@ -1,2 @@"), std::nullopt);
  EXPECT_EQ(Regex("(a)|(b)").first_capture("b"), std::nullopt);  // group 1 unset
  EXPECT_EQ(Regex("(x*)y").first_capture("y"), "");               // set but empty
  EXPECT_EQ(Regex("ab").first_capture("ab"), std::nullopt);        // no group at all
  // More groups than the shared match block holds.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "(a)";
  const std::string subject(40, 'a');
  EXPECT_EQ(Regex(many).first_capture(subject), "a");
}

TEST(RegexTranslate, RewritesOnlyTheUnicodeClasses) {
  const std::string w = R"(\p{Alpha}\p{M}\p{Nd}\p{Pc}\p{Join_C})";
  struct Case {
    const char* pattern;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"\\w+", "[" + w + "]+"},
      {"[\\w.$]", "[" + w + ".$]"},
      {"[^\\s:]+", "[^\\p{WSpace}:]+"},
      {"\\S", "\\P{WSpace}"},
      {"\\d{4}", "\\d{4}"},
      {"\\\\w", "\\\\w"},                 // an escaped backslash, then a plain w
      {"\\Q\\w[\\E\\s", "\\Q\\w[\\E\\p{WSpace}"},
      {"[]\\w]", "[]" + w + "]"},          // a leading "]" does not close the class
      {"[[:alpha:]\\s]", "[[:alpha:]\\p{WSpace}]"},
      {"[\\b]", "[\\b]"},                 // backspace inside a class
      {"\\c[\\w", "\\c[[" + w + "]"},      // "\c[" is a control character, not a class
      {"(?#\\w)\\w", "(?#\\w)[" + w + "]"},
      {"\\(\\w", "\\([" + w + "]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate_pattern(c.pattern), c.expected) << c.pattern;
  }
  EXPECT_EQ(translate_pattern("\\b"),
            "(?:(?<=[" + w + "])(?![" + w + "])|(?<![" + w + "])(?=[" + w + "]))");
}

TEST(Regex, ProgrammingErrorsPanic) {
  EXPECT_THROW(Regex("(unclosed"), Panic);
  EXPECT_THROW(Regex("[\\W]"), Panic);
}

// A combined hunk header with many old ranges overflows PCRE2's default JIT
// stack; a JIT stack of the default size handles it, and a first attempt that
// runs out of stack must fall back to the interpreter rather than report a miss.
TEST(RegexLimits, LongCombinedHunkHeaderMatches) {
  std::string header = "@@@";
  for (int i = 0; i < 1000; ++i) header += " -" + std::to_string(i + 1) + ",3";
  header += " +1,3 @@@";
  const char* pattern =
      "^(@@@+\\s+-\\d+(?:,\\d+)?\\s+(?:-\\d+(?:,\\d+)?\\s+)+\\+\\d+(?:,\\d+)?\\s+@@@+)";
  EXPECT_TRUE(Regex(pattern).is_match(header));
  EXPECT_TRUE(Regex(pattern, RegexOptions{.jit_stack_max = 32 * 1024}).is_match(header));
  EXPECT_TRUE(Regex(pattern, RegexOptions{.jit = false}).is_match(header));
}

// JIT counts its limit in its own units, so the interpreter shows the retry.
// One compiled pattern serves several threads at once; each needs its own
// match block and JIT stack, or long subjects would trample each other.
TEST(RegexLimits, SharedAcrossThreads) {
  static const Regex header("^(@@@+\\s+-\\d+(?:,\\d+)?\\s+(?:-\\d+(?:,\\d+)?\\s+)+\\+\\d+(?:,\\d+)?\\s+@@@+)");
  static const Regex digits("\\d+");
  std::string subject = "@@@";
  for (int i = 0; i < 2000; ++i) subject += " -" + std::to_string(i) + ",1";
  subject += " +1,1 @@@";
  std::vector<int> ok(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < ok.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        ok[t] += header.is_match(subject) && digits.count(subject) == 4002 ? 1 : 0;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(4, 20));
}

TEST(RegexLimits, MatchLimitRetriesWithRaisedLimits) {
  const Regex tight("^(a|b)*c$", RegexOptions{.jit = false, .match_limit = 1});
  EXPECT_TRUE(tight.is_match("ababababababc"));
  EXPECT_FALSE(tight.is_match("abababababab"));
  EXPECT_EQ(tight.count("abc"), 1u);
}

TEST(RegexLimits, HugeLineIsAMissNotAnError) {
  // Backtracking over (.+) on ~10 MB passes PCRE2's default match limit.
  const std::string line = "diff --git a/" + std::string(10'000'000, 'x');
  EXPECT_FALSE(Regex("^diff --git a/(.+) b/(.+)$").is_match(line));
  EXPECT_TRUE(Regex("^diff --git").is_match(line));
}

TEST(RegexLimits, InvalidUtf8IsAnInternalError) {
  // Both attempts reject it; that must not pass for "no match".
  EXPECT_THROW(Regex("a").is_match("\xff"), Panic);
}

TEST(Regex, InterpreterAgreesWithJit) {
  const std::vector<const char*> patterns = {"(?i)\\b(WARN|WARNING)\\b", "^\\s*at\\s+[\\w.$]+\\(",
                                             "^[^\\s:]+:\\d+:", "\\d+"};
  const std::vector<std::string> subjects = {"Warning: low disk", "    at Foo.bar$1(x.js)",
                                             "src/a.go:12: x", "abc", "warnings 42"};
  for (const char* p : patterns) {
    const Regex jit(p);
    const Regex interp(p, RegexOptions{.jit = false});
    EXPECT_FALSE(interp.uses_jit());
    for (const std::string& s : subjects) {
      EXPECT_EQ(jit.is_match(s), interp.is_match(s)) << p << " on " << s;
      EXPECT_EQ(jit.count(s), interp.count(s)) << p << " on " << s;
    }
  }
}

}  // namespace

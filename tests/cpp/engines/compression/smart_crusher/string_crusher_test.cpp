#include "engines/compression/smart_crusher/string_crusher.hpp"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace {

using namespace nolvex::compression;

std::vector<std::string> items(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("item " + std::to_string(i));
  return out;
}
// Distinct texts of four characters.
std::vector<std::string> fours(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("t" + std::string(i < 10 ? "00" : "0") + std::to_string(i));
  return out;
}
std::vector<std::string> with(std::vector<std::string> xs, std::size_t at, std::string v) {
  xs[at] = std::move(v);
  return xs;
}

struct StringCase {
  const char* name;
  std::vector<std::string> texts;
  std::vector<std::string> kept;
  const char* label;
};

class StringCrusher : public ::testing::TestWithParam<StringCase> {};

// Text by text, and reading the array's written text whole.
TEST_P(StringCrusher, KeepsAndLabels) {
  const StringCase& c = GetParam();
  const std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
  const StringArrayText written(views);
  for (const StringArrayText* whole : {static_cast<const StringArrayText*>(nullptr), &written}) {
    const StringCrush r = crush_string_array(views, CrushConfig{}, whole);
    EXPECT_EQ(std::vector<std::string>(r.texts.begin(), r.texts.end()), c.kept) << (whole ? "whole" : "one by one");
    EXPECT_EQ(r.label, c.label) << (whole ? "whole" : "one by one");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StringCrusher,
    ::testing::Values(
        StringCase{"eight_pass", items(8), items(8), "string:passthrough"},
        StringCase{"nine_crushed", items(9), {"item 1", "item 5", "item 9"},
                   "string:adaptive(9->3)"},
        StringCase{"twenty_items", items(20), {"item 1", "item 10", "item 20"},
                   "string:adaptive(20->3)"},
        StringCase{"identical_texts", std::vector<std::string>(20, "same text"),
                   {"same text", "same text"}, "string:adaptive(20->2,dedup=2)"},
        StringCase{"error_word_any_case", with(items(20), 5, "TIMEOUT waiting"),
                   {"item 1", "TIMEOUT waiting", "item 20"}, "string:adaptive(20->3,errors=1)"},
        StringCase{"error_inside_a_word", with(items(20), 7, "a terror"),
                   {"item 1", "a terror", "item 20"}, "string:adaptive(20->3,errors=1)"},
        StringCase{"length_outlier_unlabelled", with(items(20), 12, std::string(200, 'x')),
                   {"item 1", std::string(200, 'x'), "item 20"}, "string:adaptive(20->3)"},
        // The outlier is also the tail, yet it still raises the fill's limit.
        StringCase{"outlier_at_the_tail", items(10),
                   {"item 1", "item 5", "item 9", "item 10"}, "string:adaptive(10->4)"},
        // Characters, not bytes: the accented text is as long as the others.
        StringCase{"lengths_in_characters",
                   with(std::vector<std::string>(12, "abcd"), 5, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"),
                   {"abcd", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "abcd"},
                   "string:adaptive(12->3)"},
        // Words at either end of a text, beside empty texts, in the first
        // and the last text: each is found in its own text only.
        StringCase{"words_at_the_edges",
                   {"error", "", "x", "fatal", "", "y", "z", "w", "a", "b", "c", "abort"},
                   {"error", "fatal", "abort"}, "string:adaptive(12->3,errors=3)"},
        StringCase{"words_beside_each_other",
                   with(with(with(items(20), 3, "panic"), 4, "denied"), 5, "timeout"),
                   {"item 1", "panic", "denied", "timeout", "item 20"}, "string:adaptive(20->5,errors=3)"},
        // Escapes change where the written texts lie: an escape's letter
        // makes no word ("\timeout" is a tab, then "imeout").
        StringCase{"escaped_texts",
                   with(with(with(items(20), 3, "\timeout"), 6, "say \"error\""), 9, "a\nb"),
                   {"item 1", "say \"error\"", "a\nb", "item 20"}, "string:adaptive(20->4,errors=1)"},
        // Eight bytes, four characters: no outlier among texts of four,
        // whether the array's text needs escapes or not.
        StringCase{"characters_when_written_plain", with(fours(12), 3, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"),
                   {"t000", "t005", "t011"}, "string:adaptive(12->3)"},
        StringCase{"characters_with_escapes",
                   with(with(fours(12), 2, "\x01\x02\x03\x04"), 3, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"),
                   {"t000", "t005", "t011"}, "string:adaptive(12->3)"},
        // Lengths 3 6 4 5 3 3 4 4 4: mean 4, deviation 1, so the 6 lies
        // exactly two deviations out and is no outlier (only farther
        // counts); a count per length cannot tell, and the list decides.
        StringCase{"length_exactly_at_the_limit",
                   {"aaa", "bbbbbb", "cccc", "ddddd", "eee", "fff", "gggg", "hhhh", "iiii"},
                   {"aaa", "eee", "iiii"}, "string:adaptive(9->3)"},
        StringCase{"one_more_is_past_it",
                   {"aaa", "bbbbbbb", "cccc", "ddddd", "eee", "fff", "gggg", "hhhh", "iiii"},
                   {"aaa", "bbbbbbb", "iiii"}, "string:adaptive(9->3)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Random arrays of plain ASCII texts, whose length outliers come from a
// count per length when read whole: the same as text by text, with lengths
// spread narrow and wide, a few far out, and texts too long to count.
TEST(StringCrusherLengths, CountedAgreeWithTheList) {
  std::mt19937_64 rng(25);
  for (int round = 0; round < 1000; ++round) {
    const std::size_t n = 9 + rng() % (round % 10 == 0 ? 2000 : 60);
    const std::size_t base = rng() % 30;
    const std::size_t spread = 1 + rng() % (round % 3 == 0 ? 4 : 40);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t length = base + rng() % spread;
      if (rng() % 50 == 0) length += rng() % 300;
      if (round % 500 == 7 && i == 3) length = std::size_t{1} << 14;
      std::string t(length, 'a');
      for (char& c : t) c = static_cast<char>('a' + rng() % 26);
      texts.push_back(std::move(t));
    }
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const StringArrayText written(views);
    ASSERT_TRUE(written.plain());
    for (const double z : {2.0, 1.0, 0.5}) {
      CrushConfig config;
      config.outlier_z = z;
      const StringCrush one_by_one = crush_string_array(views, config);
      const StringCrush whole = crush_string_array(views, config, &written);
      ASSERT_EQ(whole.positions, one_by_one.positions) << round << " z " << z;
      ASSERT_EQ(whole.label, one_by_one.label) << round << " z " << z;
    }
  }
}

// The written text is the array's compact JSON, as the writer gives it,
// whatever the texts need: no escape, escapes that outgrow the room made
// for plain texts, characters outside ASCII, every length around the words
// the texts are read by.
TEST(StringArrayText, IsTheCompactJsonOfTheTexts) {
  std::vector<std::vector<std::string>> arrays = {
      {}, {""}, {"", ""}, {"a"}, {"\""}, {"\\", "\n"}, std::vector<std::string>(100, "\x01"),
      {"caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80 x"},
  };
  for (std::size_t length = 0; length <= 40; ++length) {
    std::vector<std::string> plain, escaped;
    for (std::size_t at = 0; at <= length; ++at) {
      std::string text(length, 'a');
      for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i % 26));
      plain.push_back(text);
      if (at < length) {
        for (const char special : {'"', '\\', '\x1f', '\0'}) {
          text[at] = special;
          escaped.push_back(text);
        }
      }
    }
    arrays.push_back(plain);
    arrays.push_back(escaped);
  }
  for (const std::vector<std::string>& texts : arrays) {
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    nolvex::json::Array values;
    bool plain = true;
    for (const std::string& t : texts) {
      values.emplace_back(std::string_view(t));
      plain = plain && nolvex::json::string_literal_length(t) == t.size() + 2;
    }
    const StringArrayText written(views);
    ASSERT_EQ(written.whole(), nolvex::json::write_compact(nolvex::json::Value(std::move(values))));
    EXPECT_EQ(written.plain(), plain) << written.whole();
  }
}

// Written from parsed elements, the text is the one written from their
// texts, for strings held in every place a parse puts them (inside the
// value, in the root array's block, in a nested array of an object, on the
// heap) and for arrays with escapes, whose texts are looked at. Where the
// parse marked every
// string plain, the ends, the length counts and the ASCII test agree with the
// texts, and the crusher reading the elements keeps what it keeps of the
// texts one by one. Lengths gather around the block copies' edges (14 to
// 16, 32, 33); some texts hold an error word or a byte past ASCII. A root
// array given the length of its own JSON text, laid out compact (no room
// to spare) or with white space, gives the same, and so does the text a
// viewing parse wrote of a root array while reading it, which it writes
// exactly when the array holds strings only, all marked plain.
TEST(StringArrayText, FromParsedElementsIsTheTextOfTheirTexts) {
  std::mt19937 random(25);
  constexpr std::size_t kEdges[] = {0, 1, 13, 14, 15, 16, 17, 31, 32, 33, 34, 64, 95, 96};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> texts;
    const std::size_t count = round < 4 ? static_cast<std::size_t>(round) : 1 + random() % 60;
    const std::size_t longest = round % 3 == 0 ? 40 : 130;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t length = random() % 2 == 0 ? kEdges[random() % std::size(kEdges)] : random() % (longest + 1);
      std::string text(length, 'a');
      for (char& c : text) c = static_cast<char>('a' + random() % 26);
      if (round % 5 == 4 && !text.empty() && random() % 8 == 0) text[random() % text.size()] = '"';
      if (round % 7 == 3 && text.size() >= 2 && random() % 6 == 0) text.replace(random() % (text.size() - 1), 2, "\xc3\xa9");
      if (random() % 9 == 0) text += "timeout";
      texts.push_back(text);
    }
    // The array laid out as [<open>text<separator>text...<close>].
    const auto array_of = [&](std::string_view open, std::string_view separator, std::string_view close) {
      std::string array = "[";
      array += open;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) array += separator;
        array += nolvex::json::write_compact(nolvex::json::Value(texts[i]));
      }
      return array.append(close).append("]");
    };
    const std::string array = array_of("", ", ", "");
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const StringArrayText expected(views);
    std::string with_number = array;
    with_number.insert(array.size() - 1, texts.empty() ? "1" : ", 1");
    for (const std::string& doc : {array, "{\"k\": " + array + "}", "[" + array + ", 1]", array_of("", ",", ""),
                                   array_of("\n  ", ",\n  ", "\n"), with_number}) {
      const nolvex::json::Value parsed = *nolvex::json::parse(doc);
      const bool root = doc[1] != '[' && parsed.is_array();
      const nolvex::json::Value& strings =
          parsed.is_object() ? parsed.as_object()[0].second : root ? parsed : parsed.as_array()[0];
      const std::span<const nolvex::json::Value> elements = strings.as_array();
      bool marked = true;
      for (const nolvex::json::Value& e : elements) marked = marked && e.is_plain_string();
      const auto check = [&](const StringArrayText& written) {
        ASSERT_EQ(written.whole(), expected.whole()) << doc;
        EXPECT_EQ(written.plain(), expected.plain()) << doc;
        EXPECT_EQ(written.one_byte_each(), expected.one_byte_each()) << doc;
        const std::span<const std::uint32_t> ends = written.ends();
        ASSERT_EQ(ends.size(), marked ? texts.size() : 0u) << doc;
        ASSERT_EQ(written.counts() != nullptr, marked) << doc;
        std::vector<std::size_t> by_length;
        std::size_t sum = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
          EXPECT_EQ(written.whole().substr(ends[i] - texts[i].size(), texts[i].size()), texts[i]) << doc;
          EXPECT_EQ(written.whole()[ends[i]], '"') << doc;
          if (by_length.size() <= texts[i].size()) by_length.resize(texts[i].size() + 1);
          ++by_length[texts[i].size()];
          sum += texts[i].size();
        }
        if (const LengthCounts* counts = written.counts()) {
          by_length.resize(std::max(by_length.size(), counts->by_length.size()));
          EXPECT_EQ(counts->by_length, by_length) << doc;
          EXPECT_EQ(counts->sum, sum) << doc;
        }
        const StringCrush read = crush_string_array(elements, CrushConfig{}, written);
        const StringCrush one_by_one = crush_string_array(views, CrushConfig{});
        EXPECT_EQ(read.positions, one_by_one.positions) << doc;
        EXPECT_EQ(read.label, one_by_one.label) << doc;
        for (std::size_t i = 0; i < read.texts.size(); ++i) {
          EXPECT_EQ(read.texts[i].data(), elements[read.positions[i]].as_string().data()) << doc;
        }
      };
      if (doc == with_number) {
        // Not all strings: only the parse's own text is in question.
        marked = false;
      } else {
        for (const std::size_t source_bytes : {std::size_t{0}, root ? doc.size() : 0}) {
          check(StringArrayText(elements, source_bytes));
        }
      }
      nolvex::json::PlainStringsText written;
      const auto viewed = nolvex::json::parse_viewing(doc, written);
      ASSERT_TRUE(viewed) << doc;
      EXPECT_EQ(*viewed, parsed) << doc;
      const bool wrote = root && marked && !texts.empty();
      ASSERT_EQ(written.count, wrote ? texts.size() : 0u) << doc;
      if (wrote) check(StringArrayText(std::move(written)));
    }
  }
}

}  // namespace

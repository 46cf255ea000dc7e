/*
 * Tests `route_content`, which returns its input unchanged or a routed form. A JSON array comes
 * back as compact text with sorted keys, and longer plain prose comes back shorter.
 * `route_content_changed` yields the routed text only when it differs from the input and is empty
 * otherwise.
 */
#include "engines/compression/router.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nolvex::compression::kMinRoutedBytes;
using nolvex::compression::route_content;
using nolvex::compression::route_content_changed;

// Pads with `pad` up to `size`; text already that long is returned as is.
std::string padded(std::string text, std::size_t size, char pad = ' ') {
  text.resize(std::max(text.size(), size), pad);
  return text;
}

// Texts whose road leaves them as they are, whatever their size.
TEST(RouteContent, UnchangedInputs) {
  const std::string sentences = "One thing. Two things. Three things. Four. Five. Six of them.";
  // Each case stays as it is for its own reason: it is below kMinRoutedBytes, it is only white
  // space, it fails to parse whole as JSON, its compact form equals its trimmed text, or it is one
  // unbroken unit.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"below the floor", padded(sentences, kMinRoutedBytes - 1)},
      {"white space only", std::string(600, ' ')},
      {"unicode white space only", padded("\u3000\u2028\u00A0", 700, '\t')},
      {"form feed before an array", "\f" + padded("[1, 2, 3]", 600)},
      // Trimmed as white space, but not JSON's: the whole text is no JSON.
      {"no-break space after an array", padded("[1, 2, 3]", 600) + "\u00A0"},
      {"vertical tab after an array", "\n[1, 2, 3]" + std::string(600, ' ') + "\v"},
      {"compact array with padding", "  [1,2,3]" + std::string(600, '\n')},
      {"one long unit", std::string(1 << 20, 'x')},
      {"html", padded("<!DOCTYPE html>\n<html><body>", 4000, '\n')},
      {"deeply nested brackets", std::string(100'000, '[')},
      {"open bracket then noise", "[" + std::string(5000, '{')},
  };
  for (const auto& [name, text] : cases) {
    // Both entry points must agree: route_content gives back the same text, and
    // route_content_changed reports no change.
    EXPECT_EQ(route_content(text), text) << name;
    EXPECT_FALSE(route_content_changed(text)) << name;
  }
}

TEST(RouteContent, ChangedResultsAreTheRoutedText) {
  // The padding and inner spaces are dropped, and 2.50 is written as 2.5.
  const std::string spaced = padded("[ 1, 2.50 ]", 600, '\n');
  const auto out = route_content_changed(spaced);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "[1,2.5]");
}

TEST(RouteContent, JsonArrayIsComparedWithTheTrimmedText) {
  const std::string spaced = padded("  [ 1, 2.50, {\"b\": 1, \"a\": -0} ]", 600, '\n');
  // Keys are sorted, -0 is written as -0.0, and surrounding ASCII white space (\r \n \t and space)
  // is trimmed before the comparison.
  EXPECT_EQ(route_content(spaced), "[1,2.5,{\"a\":-0.0,\"b\":1}]");
  EXPECT_EQ(route_content("\r\n\t " + spaced + "\t\r"), "[1,2.5,{\"a\":-0.0,\"b\":1}]");
  auto spaced_nesting = [](std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += "[ ";
    for (std::size_t i = 0; i < depth; ++i) s += "] ";
    return s;
  };
  // Nesting 127 deep is accepted as JSON and compacted, while 128 deep is refused and the text is
  // returned unchanged.
  EXPECT_EQ(route_content(spaced_nesting(127) + "    "), std::string(127, '[') + std::string(127, ']'));
  const std::string too_deep = spaced_nesting(128);  // not JSON: one unit of plain text
  EXPECT_EQ(route_content(too_deep), too_deep);
}

TEST(RouteContent, PlainTextIsCrushed) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "Sentence number " + std::to_string(i) + " is here. ";
  // The length is given explicitly so that the string keeps its embedded NUL instead of ending
  // there.
  const std::string last("The last\0 sentence 99 is here.", 30);
  text += last;
  const std::string out = route_content(text);
  EXPECT_LT(out.size(), text.size());
  EXPECT_NE(out.find(last), std::string::npos);  // NUL is an ordinary character
}

}  // namespace

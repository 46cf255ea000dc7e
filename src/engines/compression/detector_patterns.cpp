#include "engines/compression/detector_patterns.hpp"

namespace nolvex::compression {

using text::Regex;

const std::vector<LanguagePatternTexts>& language_pattern_texts() {
  static const std::vector<LanguagePatternTexts> table = {
      {"python",
       {R"(^\s*(def|class|import|from|async def)\s+\w+)", R"(^\s*@\w+)", R"(^\s*""")",
        R"(^\s*if __name__\s*==)"}},
      {"javascript",
       {R"(^\s*(function|const|let|var|class|import|export)\s+)", R"(^\s*(async\s+function|=>\s*\{))",
        R"(^\s*module\.exports)"}},
      {"typescript",
       {R"(^\s*(interface|type|enum|namespace)\s+\w+)", R"(^:\s*(string|number|boolean|any|void)\b)"}},
      {"go", {R"(^\s*(func|type|package|import)\s+)", R"(^\s*func\s+\([^)]+\)\s+\w+)"}},
      {"rust", {R"(^\s*(fn|struct|enum|impl|mod|use|pub)\s+)", R"(^\s*#\[)"}},
      {"java",
       {R"(^\s*(public|private|protected)\s+(class|interface|enum))", R"(^\s*@\w+)",
        R"(^\s*package\s+[\w.]+;)"}},
  };
  return table;
}

RegexList::RegexList(const std::vector<std::string_view>& texts) {
  items_.reserve(texts.size());
  for (std::string_view t : texts) items_.push_back(std::make_unique<const Regex>(t));
}

namespace {

// One compiled expression per pattern text, built on its first use only.
template <const std::string_view* Text>
const Regex& compiled() {
  static const Regex re(*Text);
  return re;
}

}  // namespace

const Regex& diff_header_re() { return compiled<&kDiffHeaderPattern>(); }
bool is_diff_header_line(std::string_view line) {
  for (const std::string_view prefix : kDiffHeaderLiteralPrefixes) {
    if (line.starts_with(prefix)) return true;
  }
  return line.starts_with(kDiffHunkHeaderStart) && diff_header_re().is_match(line);
}
const Regex& diff_change_line_re() { return compiled<&kDiffChangeLinePattern>(); }
const Regex& doctype_re() { return compiled<&kDoctypePattern>(); }
const Regex& html_open_re() { return compiled<&kHtmlOpenPattern>(); }
const Regex& head_re() { return compiled<&kHeadPattern>(); }
const Regex& body_re() { return compiled<&kBodyPattern>(); }
const Regex& html_tag_re() { return compiled<&kHtmlTagPattern>(); }
const Regex& search_result_re() { return compiled<&kSearchResultPattern>(); }

const RegexList& log_line_patterns() {
  static const RegexList list(std::vector<std::string_view>(kLogLinePatterns.begin(), kLogLinePatterns.end()));
  return list;
}

const std::vector<LanguagePatterns>& language_patterns() {
  static const std::vector<LanguagePatterns> table = [] {
    std::vector<LanguagePatterns> out;
    for (const LanguagePatternTexts& entry : language_pattern_texts()) {
      out.push_back({entry.name, RegexList(entry.patterns)});
    }
    return out;
  }();
  return table;
}

}  // namespace nolvex::compression

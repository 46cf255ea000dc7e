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

const Regex& diff_header_re() {
  static const Regex re(kDiffHeaderPattern);
  return re;
}
const Regex& diff_change_line_re() {
  static const Regex re(kDiffChangeLinePattern);
  return re;
}
const Regex& doctype_re() {
  static const Regex re(kDoctypePattern);
  return re;
}
const Regex& html_open_re() {
  static const Regex re(kHtmlOpenPattern);
  return re;
}
const Regex& head_re() {
  static const Regex re(kHeadPattern);
  return re;
}
const Regex& body_re() {
  static const Regex re(kBodyPattern);
  return re;
}
const Regex& html_tag_re() {
  static const Regex re(kHtmlTagPattern);
  return re;
}
const Regex& search_result_re() {
  static const Regex re(kSearchResultPattern);
  return re;
}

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

#include "engines/compression/detector_patterns.hpp"

#include <cstdint>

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

// The header pattern's two hunk-header alternatives, read left to right:
//   @@\s+-\d+,\d+\s+\+\d+,\d+\s+@@
//   @@@+\s+-\d+(?:,\d+)?\s+(?:-\d+(?:,\d+)?\s+)+\+\d+(?:,\d+)?\s+@@@+
// Each run is followed by something its class cannot hold, so a line has
// one reading and one pass finds it, where the matcher keeps a backtracking
// frame per range (megabytes for a dense header of many thousand ranges).
// Only ASCII is read: `\s` and `\d` also hold characters beyond it, so a
// class test that meets one gives up and the matcher decides.
class HunkHeaderScan {
 public:
  enum class Answer : std::uint8_t { No, Yes, Unsure };

  static Answer read(std::string_view line) {
    HunkHeaderScan two(line);
    const Answer a = two.two_way();
    if (a == Answer::Yes) return a;
    HunkHeaderScan dense(line);
    const Answer b = dense.dense();
    if (b == Answer::Yes || (a == Answer::No && b == Answer::No)) return b;
    return Answer::Unsure;
  }

 private:
  explicit HunkHeaderScan(std::string_view s) : s_(s) {}

  bool at_end() const { return i_ >= s_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(s_[i_]); }
  bool literal(char c) {
    if (at_end() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  // One or more of a class; false when none. A byte beyond ASCII where the
  // class is asked about makes the scan unsure.
  template <class InClass>
  bool run(InClass in_class) {
    const std::size_t from = i_;
    while (!at_end()) {
      if (peek() >= 0x80) {
        unsure_ = true;
        return false;
      }
      if (!in_class(peek())) break;
      ++i_;
    }
    return i_ > from;
  }
  bool spaces() {
    return run([](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
  }
  bool digits() {
    return run([](unsigned char c) { return c >= '0' && c <= '9'; });
  }
  // ",\d+" when it is there; the group is optional, so a "," without a
  // digit after it is simply not taken (and what follows must then fail).
  void optional_count() {
    if (i_ + 1 < s_.size() && s_[i_] == ',') {
      const std::size_t at = i_;
      ++i_;
      if (!digits()) i_ = at;
    }
  }
  // "-\d+(?:,\d+)?\s+"
  bool range() { return literal('-') && digits() && (optional_count(), spaces()); }
  Answer answer(bool matched) const {
    if (matched) return Answer::Yes;
    return unsure_ ? Answer::Unsure : Answer::No;
  }

  Answer two_way() {
    const bool ok = literal('@') && literal('@') && spaces() && literal('-') && digits() && literal(',') &&
                    digits() && spaces() && literal('+') && digits() && literal(',') && digits() &&
                    spaces() && literal('@') && literal('@');
    return answer(ok);
  }

  Answer dense() {
    std::size_t ats = 0;
    while (literal('@')) ++ats;
    bool ok = ats >= 3 && spaces() && range();
    if (ok) {
      std::size_t more = 0;
      while (!unsure_ && !at_end() && s_[i_] == '-') {
        if (!range()) {
          ok = false;
          break;
        }
        ++more;
      }
      ok = ok && more > 0 && literal('+') && digits() && (optional_count(), spaces());
      std::size_t closing = 0;
      while (ok && literal('@')) ++closing;
      ok = ok && closing >= 3;
    }
    return answer(ok && !unsure_);
  }

  std::string_view s_;
  std::size_t i_ = 0;
  bool unsure_ = false;
};

}  // namespace

const Regex& diff_header_re() { return compiled<&kDiffHeaderPattern>(); }
bool is_diff_header_line(std::string_view line) {
  for (const std::string_view prefix : kDiffHeaderLiteralPrefixes) {
    if (line.starts_with(prefix)) return true;
  }
  if (!line.starts_with(kDiffHunkHeaderStart)) return false;
  switch (HunkHeaderScan::read(line)) {
    case HunkHeaderScan::Answer::Yes: return true;
    case HunkHeaderScan::Answer::No: return false;
    case HunkHeaderScan::Answer::Unsure: break;
  }
  return diff_header_re().is_match(line);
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

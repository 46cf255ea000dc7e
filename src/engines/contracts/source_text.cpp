/*
 * Writes input text into generated test source through one escaping pass, with each append
 * function picking its behaviour from a fixed Escapes value, and builds class and test names. The
 * name builders walk the text one decoded UTF-8 character at a time, so a character is kept or
 * replaced whole; which characters survive is decided by is_name_char alone.
 */
#include "engines/contracts/source_text.hpp"

#include "text/unicode.hpp"

namespace nolvex::contracts {

namespace {

struct Escapes {
  char quote = 0;               // the delimiter to escape, if any
  bool backslash = false;       // a backslash stands for itself only when doubled
  bool controls = false;        // C0 controls but tab, and DEL, as \xNN
  bool line_separators = false; // U+2028 and U+2029 end a line in JavaScript
};

// Literal and docstring modes escape the backslash as well as their delimiter, so the docstring
// mode turns say "hi" into say \"hi\". The comment modes have no delimiter and copy backslashes
// unchanged.
constexpr Escapes kJsLiteral{'\'', true, false, true};
constexpr Escapes kJsComment{0, false, false, true};
constexpr Escapes kPyLiteral{'\'', true, true, false};
constexpr Escapes kPyDocstring{'"', true, true, false};
constexpr Escapes kPyComment{0, false, true, false};

constexpr char kHex[] = "0123456789abcdef";

// One pass over the bytes; runs that need nothing are copied whole.
void append_escaped(std::string& out, std::string_view text, const Escapes& e) {
  // run marks the first byte not yet copied. Each escape flushes up to i, writes its escape and
  // then moves run past the escaped bytes. For a, line feed, b the pass writes a, then \n, then b
  // from the final flush.
  std::size_t run = 0;
  auto flush = [&](std::size_t end) { out.append(text.substr(run, end - run)); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r') {
      flush(i);
      out.push_back('\\');
      out.push_back(c == '\n' ? 'n' : 'r');
    } else if ((e.backslash && c == '\\') || (e.quote != 0 && c == static_cast<unsigned char>(e.quote))) {
      flush(i);
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (e.controls && ((c < 0x20 && c != '\t') || c == 0x7F)) {
      flush(i);
      out.append("\\x");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else if (e.line_separators && c == 0xE2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029. A sequence cut short by
      // the end of the text falls through to the plain branch and is copied unchanged.
      flush(i);
      out.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      i += 2;
    } else {
      // Ordinary bytes skip the run update, so they stay pending until a later flush copies them
      // in one append.
      continue;
    }
    run = i + 1;
  }
  flush(text.size());
}

// CPython 3.10, the oldest Python the wheel serves, knows the characters of
// Unicode 13.0; a name character assigned later would be refused there.
constexpr int kOldestPythonUnicode = 1300;

template <class Fn>
void for_each_char(std::string_view text, Fn fn) {
  for (std::size_t i = 0; i < text.size();) {
    const text::Decoded d = text::decode_utf8(text, i);
    fn(d.cp, text.substr(i, d.len));
    i += d.len;
  }
}

}  // namespace

void append_js_literal(std::string& out, std::string_view text) { append_escaped(out, text, kJsLiteral); }
void append_js_comment(std::string& out, std::string_view text) { append_escaped(out, text, kJsComment); }
void append_py_literal(std::string& out, std::string_view text) { append_escaped(out, text, kPyLiteral); }
void append_py_docstring(std::string& out, std::string_view text) {
  append_escaped(out, text, kPyDocstring);
}
void append_py_comment(std::string& out, std::string_view text) { append_escaped(out, text, kPyComment); }

bool is_name_char(char32_t cp) {
  if (cp < 0x80) return cp == '_' || text::is_alphabetic(cp) || text::is_numeric(cp);
  // Non-ASCII characters must also have a nonzero age, no later than kOldestPythonUnicode, and be
  // identifier-continue characters.
  if (!text::is_alphabetic(cp) && !text::is_numeric(cp)) return false;
  const int age = text::unicode_age(cp);
  return age != 0 && age <= kOldestPythonUnicode && text::is_xid_continue(cp);
}

std::string class_name(std::string_view method, std::string_view endpoint) {
  std::string raw = "Test";
  if (!method.empty()) {
    // Only the first decoded character is upper-cased, so get becomes Get. The endpoint
    // /users/{id} then adds _users_id, giving TestGet_users_id, and a byte such as - is dropped by
    // the filter below.
    const std::size_t first = text::decode_utf8(method, 0).len;
    raw += text::to_upper(method.substr(0, first));
    raw += method.substr(first);
  }
  for (char c : endpoint) {
    if (c == '/') {
      raw.push_back('_');
    } else if (c != '{' && c != '}') {
      raw.push_back(c);
    }
  }
  std::string name;
  name.reserve(raw.size());
  for_each_char(raw, [&](char32_t cp, std::string_view bytes) {
    if (is_name_char(cp)) name.append(bytes);
  });
  return name;
}

std::string test_name(std::string_view description) {
  std::string kept;
  kept.reserve(description.size());
  for_each_char(description, [&](char32_t cp, std::string_view bytes) {
    // Underscore and each rejected character become one _, whatever their byte length, and
    // lower-casing follows: Returns 200 OK! gives test_returns_200_ok_.
    if (cp != '_' && is_name_char(cp)) {
      kept.append(bytes);
    } else {
      kept.push_back('_');
    }
  });
  return "test_" + text::to_lower(kept);
}

}  // namespace nolvex::contracts

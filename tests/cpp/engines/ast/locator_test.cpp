/*
 * Tests the call-site locator: its small predicates (class names from package names, identifiers,
 * comment and import lines, bindings), a fixed scan, and a randomized check against a reference
 * scanner. The reference reads a file line by line. It collects client bindings first, then emits
 * call sites per line in a fixed order: imports, method patterns, URLs, type references, and at
 * most one binding use. `scan_text_callsites` must produce the same sites, counts and order on 400
 * random configurations and files.
 */
#include "engines/ast/locator.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/find.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

using nolvex::ast::add_binding;
using nolvex::ast::Callsite;
using nolvex::ast::CallsiteKind;
using nolvex::ast::CallsiteScan;
using nolvex::ast::client_class_name;
using nolvex::ast::ClientBinding;
using nolvex::ast::collect_client_bindings;
using nolvex::ast::is_comment_line;
using nolvex::ast::is_identifier;
using nolvex::ast::is_import_of;
using nolvex::ast::scan_text_callsites;
using nolvex::ast::ScanContext;
using nolvex::records::ScanConfig;

TEST(AstLocator, ClientClassName) {
  // The cases expect the class name to come from the last '/'-separated piece, up to its first
  // '-', with its first character fully upper-cased and the rest kept. For example,
  // "@stripe/stripe-node" gives the piece "stripe", which becomes "Stripe". An empty piece
  // ("a/b/") or an empty part before '-' ("-x") gives "". 'ß' becomes "SS", and a leading digit
  // stays as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"stripe", "Stripe"},
      {"@stripe/stripe-node", "Stripe"},
      {"@anthropic-ai/sdk", "Sdk"},
      {"openai", "Openai"},
      {"@octokit/rest", "Rest"},
      {"@@x", "X"},
      {"a/b/", ""},
      {"-x", ""},
      {"", ""},
      {"\xC3\x9F" "dk", "SSdk"},        // one character may become two
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // only the first changes
      {"1abc", "1abc"},
  };
  for (const auto& [package, name] : cases) EXPECT_EQ(client_class_name(package), name) << package;
}

TEST(AstLocator, IsIdentifier) {
  // The cases expect the first character to be a letter, '_' or '$'. After it, numeric characters
  // are also allowed, including non-ASCII digits and letter numbers. Spaces, commas, dots, braces
  // and colons all reject the text.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"client", true},   {"_x", true},   {"$", true},         {"a1$_", true},
      {"\xC3\xB1" "ame", true},            // ñame
      {"x\xD9\xA3", true},                 // an Arabic-Indic digit after a letter
      {"x\xE2\x85\xA0", true},             // a Roman numeral (letter number)
      {"", false},        {"1x", false},  {"st, os", false},   {"a.b", false},
      {"{ Stripe }", false}, {"client: Stripe", false},
      {"\xD9\xA3x", false},                // a digit first
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_identifier(text), ok) << text;
}

TEST(AstLocator, CommentAndImportTests) {
  for (const char* t : {"// x", "#!", "/* a", "* b", "*/"}) EXPECT_TRUE(is_comment_line(t)) << t;
  for (const char* t : {" // x", "/ /", "x // y", ""}) EXPECT_FALSE(is_comment_line(t)) << t;

  // Quoted forms need the name followed by the same kind of quote. "from 'stripe/x'" and
  // "require('stripe\"" fail, and so does the unquoted "from stripe" with nothing after it. The
  // keyword is case-sensitive, and "import stripe_utils" still counts.
  for (const char* t : {"from 'stripe'", "from \"stripe\"", "require('stripe'",
                        "require(\"stripe\"", "import stripe_utils", "x from stripe import y",
                        "from stripe.api import z"}) {
    EXPECT_TRUE(is_import_of(t, "stripe")) << t;
  }
  for (const char* t : {"from 'stripe/x'", "require('stripe\"", "imports stripe", "from stripe",
                        "Import stripe"}) {
    EXPECT_FALSE(is_import_of(t, "stripe")) << t;
  }
}

TEST(AstLocator, AddBindingKeepsIdentifiersOnce) {
  // An exact repeat of alias and module is dropped, but the same alias with another module is
  // kept. Aliases that are empty or not identifiers ("st, os") are ignored.
  std::vector<ClientBinding> b;
  add_binding(b, "client", "stripe");
  add_binding(b, "client", "stripe");
  add_binding(b, "client", "other");
  add_binding(b, "st, os", "stripe");
  add_binding(b, "", "stripe");
  EXPECT_EQ(b, (std::vector<ClientBinding>{{"client", "stripe"}, {"client", "other"}}));
}

TEST(AstLocator, CollectsBindingsInDiscoveryOrder) {
  ScanConfig config;
  config.sdk_names = {"stripe", "@stripe/stripe-node"};
  CallsiteScan scan;
  const ScanContext context(config, scan);
  // Line by line, each SDK name is tried in config order. That is why `a` binds to both names:
  // both class names are "Stripe". The comment line is skipped, and leading spaces and the "\r"
  // are trimmed. The require with mismatched quotes still binds `f`, because any quote may close
  // the name. The repeated last line adds nothing.
  const std::string text =
      "const a = new Stripe(k)\n"        // both names give the class Stripe
      "// const b = new Stripe(k)\n"
      "  let c = require('stripe')\r\n"
      "import stripe as d\n"
      "import @stripe/stripe-node as e\n"  // not an identifier: no Python alias
      "var f = require(\"@stripe/stripe-node')\n"
      "const a = new Stripe(k)\n";
  EXPECT_EQ(collect_client_bindings(context, text),
            (std::vector<ClientBinding>{{"a", "stripe"},
                                        {"a", "@stripe/stripe-node"},
                                        {"c", "stripe"},
                                        {"d", "stripe"},
                                        {"f", "@stripe/stripe-node"}}));
}

TEST(AstLocator, ScanTextCountsAndRecords) {
  ScanConfig config;
  config.sdk_names = {"stripe"};
  config.method_patterns = {"x"};
  CallsiteScan scan;
  ScanContext context(config, scan);
  // The empty file counts as scanned, but "caf\xE9" is not valid UTF-8 and is neither scanned nor
  // counted. That leaves three scanned files. A path containing U+FFFD is kept byte for byte.
  scan_text_callsites(context, "", "empty.py");
  scan_text_callsites(context, "caf\xE9", "latin1.py");
  scan_text_callsites(context, "nothing here\n", "plain.py");
  scan_text_callsites(context, "# import stripe\n", "p\xEF\xBF\xBD.py");
  EXPECT_EQ(scan.files_scanned, 3u);
  EXPECT_EQ(scan.files_with_hits, 1u);
  ASSERT_EQ(scan.callsites.size(), 1u);
  const Callsite& c = scan.callsites[0];
  // A comment line still yields an import: "# import " is 9 bytes, so the name starts at byte 9,
  // and 1-based columns give 10.
  EXPECT_EQ(c, (Callsite{"p\xEF\xBF\xBD.py", 1, 10, "# import stripe", CallsiteKind::Import,
                         "stripe", std::nullopt}));
}


// The scanner against a plain reading of its rules: every SDK name, pattern,
// URL and binding tried on every line with one substring search each. The
// scanner visits only what its needle sets find on a line; on random
// configurations and files both must give the same call sites in the same
// order.
namespace text = nolvex::text;

constexpr std::size_t npos = std::string_view::npos;

// Splits at '\n' and drops one '\r' only when it comes right before a '\n'. So "a\r\nb\r" gives
// "a" and "b\r". A trailing '\n' yields no empty last line, and empty text yields no lines.
std::vector<std::string_view> lines_of(std::string_view t) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < t.size()) {
    std::size_t nl = t.find('\n', pos);
    const bool last = nl == npos;
    if (last) nl = t.size();
    std::string_view line = t.substr(pos, nl - pos);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

// Returns the longest prefix of '_', '$', Alphabetic or Numeric characters, decoded from UTF-8.
// For example, "Stripe(k)" gives "Stripe", which is then compared whole with the class name after
// "new ".
std::string_view ident_run(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    const text::Decoded d = text::decode_utf8(t, i);
    if (!(d.cp == '_' || d.cp == '$' || text::is_alphabetic(d.cp) || text::is_numeric(d.cp))) break;
    i += d.len;
  }
  return t.substr(0, i);
}

// The bindings are collected before any call site is emitted, so a binding declared on a later
// line still matches uses on earlier lines.
std::vector<ClientBinding> reference_bindings(const ScanConfig& config,
                                              const std::vector<std::string_view>& lines) {
  std::vector<ClientBinding> out;
  for (std::string_view line : lines) {
    const std::string_view t = text::trim(line);
    if (is_comment_line(t)) continue;
    for (const std::string& s : config.sdk_names) {
      const std::string c = client_class_name(s);
      for (std::string_view kw : {"const ", "let ", "var "}) {
        if (!t.starts_with(kw)) continue;
        const std::string_view rest = t.substr(kw.size());
        const std::size_t eq = rest.find('=');
        if (eq != npos) {
          const std::string_view alias = text::trim(rest.substr(0, eq));
          const std::string_view value = text::trim_start(rest.substr(eq + 1));
          // Both checks run on the same value, and `add_binding` drops any repeat. The require
          // form needs the SDK name immediately after the opening quote, followed by either quote
          // character.
          if (value.starts_with("new ") && ident_run(value.substr(4)) == c) add_binding(out, alias, s);
          if (value.starts_with("require('") || value.starts_with("require(\"")) {
            const std::string_view tail = value.substr(9);
            if (tail.starts_with(s) && tail.size() > s.size() &&
                (tail[s.size()] == '\'' || tail[s.size()] == '"')) {
              add_binding(out, alias, s);
            }
          }
        }
        // The three keywords cannot all prefix one line, so the first one that matches settles the
        // line.
        break;
      }
      // The Python alias form is tried only for SDK names that are identifiers. So
      // "@x/stripe-node" never binds this way.
      if (is_identifier(s) && t.starts_with("import ")) {
        const std::string_view spec = t.substr(7);
        const std::size_t as = spec.find(" as ");
        if (as != npos && text::trim(spec.substr(0, as)) == s) {
          add_binding(out, text::trim(spec.substr(as + 4)), s);
        }
      }
    }
  }
  return out;
}

void reference_scan(const ScanConfig& config, std::string_view file, std::string_view path,
                    CallsiteScan& scan) {
  // Invalid files return before the counter is raised, matching the "caf\xE9" case above.
  if (!text::is_valid_utf8(file)) return;
  ++scan.files_scanned;
  const std::vector<std::string_view> lines = lines_of(file);
  const std::vector<ClientBinding> bindings = reference_bindings(config, lines);
  std::vector<Callsite> found;
  // Columns are 1-based byte offsets into the untrimmed line, while the tests for comments and
  // imports look at the trimmed line.
  const auto add = [&](std::uint64_t n, std::string_view line, std::size_t at, CallsiteKind kind,
                       std::string_view pattern, std::optional<std::string> alias = std::nullopt) {
    found.push_back({std::string(path), n, at + 1, std::string(line), kind, std::string(pattern),
                     std::move(alias)});
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view line = lines[k];
    const std::uint64_t n = k + 1;
    const std::string_view t = text::trim(line);
    const bool comment = is_comment_line(t);
    bool any_import = false, method_call = false;
    for (const std::string& s : config.sdk_names) {
      if (!is_import_of(t, s)) continue;
      any_import = true;
      add(n, line, text::find_bytes(line, s), CallsiteKind::Import, s);
    }
    for (const std::string& p : config.method_patterns) {
      const std::size_t at = text::find_bytes(line, p);
      if (comment || at == npos) continue;
      method_call = true;
      add(n, line, at, CallsiteKind::MethodCall, p);
    }
    for (const std::string& u : config.api_base_urls) {
      const std::size_t at = text::find_bytes(line, u);
      if (at != npos) add(n, line, at, CallsiteKind::UrlReference, u);
    }
    if (comment) continue;
    for (const std::string& s : config.sdk_names) {
      const std::string c = client_class_name(s);
      // A type reference needs the class name on the line, but not as part of an import of that
      // same SDK. Its column is the first occurrence in the raw line.
      if (text::contains_bytes(t, c) && !is_import_of(t, s)) {
        add(n, line, text::find_bytes(line, c), CallsiteKind::TypeReference, c);
      }
    }
    // Binding uses are looked for only on lines with no method-pattern hit and no import.
    if (method_call || any_import) continue;
    for (const ClientBinding& b : bindings) {
      // An alias equal to its module, as in "import stripe as stripe", is never reported as a use.
      if (b.alias == b.module) continue;
      const std::string dotted = b.alias + ".";
      std::size_t at = text::find_bytes(line, dotted);
      // A match right after an ASCII letter, digit, '$' or '_' belongs to a longer name. So
      // "myclient.x()" is no use of "client", and the search resumes one byte further on. A match
      // at byte 0 is accepted.
      while (at != npos && at > 0) {
        const auto c = static_cast<unsigned char>(line[at - 1]);
        const bool glued = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
                           c == '$' || c == '_';
        if (!glued) break;
        at = text::find_bytes(line, dotted, at + 1);
      }
      if (at == npos) continue;
      add(n, line, at, CallsiteKind::MethodCall, b.module, b.alias);
      // Only the first binding, in discovery order, that is used on the line is recorded.
      break;
    }
  }
  if (!found.empty()) ++scan.files_with_hits;
  scan.callsites.insert(scan.callsites.end(), found.begin(), found.end());
}

// Texts that begin, end or overlap one another, one-byte ones, non-ASCII
// ones and empty ones: the configured texts and the files are made of them.
const std::vector<std::string> kNames = {
    "stripe", "st", "s", "", "@x/stripe-node", "stripe-node", "\xC3\xA9t\xC3\xA9", "openai",
    "c", "charges", "ab", "@@", "sdk1", "sdk12", "a/", "\xC3\x9F" "dk"};
// The patterns overlap on purpose: "op1.create" is a prefix of "op12.create", "c" and "." occur
// almost everywhere, one pattern is empty, and one is long with repeats.
const std::vector<std::string> kPatterns = {
    "charges.create", "create", "c", ".", "", "st.", "client.", "(", "\xC3\xA9", "Stripe",
    "charges.create(x); charges.create(y) and then some", "sdk1", "op1.create", "op12.create"};
// These include an empty URL, one-byte "a", and the non-ASCII "€.io". The last is also one of the
// fragments, so it is sure to be found.
const std::vector<std::string> kUrls = {"api.stripe.com", "https://", "a", "", "//", "h1.example.com",
                                        "\xE2\x82\xAC.io"};
const std::vector<std::string> kFragments = {
    "const client = new Stripe(key)", "let c = require('stripe')", "var s = require(\"stripe')",
    "import stripe as st", "import stripe", "from 'stripe'", "from stripe import x",
    "from openai.api import y", "st.charges.create(amount=1)", "client.refunds.create(x)",
    "myclient.x()", "(client.x())", "// client.x()", "# import stripe", "* api.stripe.com",
    "new Openai()", "const \xC3\xA9t\xC3\xA9 = new \xC3\x89t\xC3\xA9(k)", "\xC3\xA9t\xC3\xA9.go()",
    "const c1 = new Sdk1()", "c1.run(); c.go()", "import sdk12 as z", "z.q()",
    "charges.create", "fetch('https://api.stripe.com/v1')", "Stripe", "SSdk", "op12.create(x)",
    "  ", "\t", "x", "=", "\xE2\x80\x83", "\xE2\x82\xAC.io"};

TEST(AstLocator, AgreesWithThePlainReadingOnRandomConfigsAndFiles) {
  // The fixed seed makes each run see the same 400 cases. Since `pick` may return the same entry
  // twice, configurations can hold duplicates.
  std::mt19937 rng(1612);
  const auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 400; ++round) {
    ScanConfig config;
    const std::size_t sdks = rng() % 6, methods = rng() % 6, urls = rng() % 4;
    for (std::size_t i = 0; i < sdks; ++i) config.sdk_names.push_back(pick(kNames));
    for (std::size_t i = 0; i < methods; ++i) config.method_patterns.push_back(pick(kPatterns));
    for (std::size_t i = 0; i < urls; ++i) config.api_base_urls.push_back(pick(kUrls));
    // Every third configuration is large: many names and patterns, all alike.
    if (round % 3 == 0) {
      for (int i = 0; i < 60; ++i) {
        config.sdk_names.push_back("sdk" + std::to_string(rng() % 200));
        config.method_patterns.push_back("op" + std::to_string(rng() % 200) + ".create");
        config.api_base_urls.push_back("h" + std::to_string(rng() % 200) + ".example.com");
      }
    }
    std::string file;
    const std::size_t lines = rng() % 30;
    for (std::size_t l = 0; l < lines; ++l) {
      if (rng() % 3 == 0) file += std::string(rng() % 3, ' ');
      for (std::size_t f = 1 + rng() % 3; f > 0; --f) file += pick(kFragments) + (rng() % 2 ? " " : "");
      // This injects a method pattern and an import on one line. Their numbers share the 0–199
      // range of the generated names, so they sometimes match the large configurations.
      if (rng() % 5 == 0) file += "client.op" + std::to_string(rng() % 200) + ".create(x); import sdk" +
                                  std::to_string(rng() % 200);
      // The use names `c` plus a random number below 30, so it may refer to a binding made on
      // another line, or to none.
      if (rng() % 7 == 0) file += "const c" + std::to_string(l) + " = new Sdk" + std::to_string(rng() % 200) +
                                  "(); c" + std::to_string(rng() % 30) + ".go()";
      file += rng() % 4 == 0 ? "\r\n" : "\n";
    }
    // This pops only the '\n'. After a "\r\n" the '\r' stays, and `lines_of` keeps it in the last
    // line.
    if (rng() % 3 == 0 && !file.empty()) file.pop_back();  // a last line without its line end
    // An appended 0xE9 is a lead byte with nothing after it, so the whole file becomes invalid and
    // is expected to be neither scanned nor counted.
    if (rng() % 20 == 0) file += "\xE9";                   // not UTF-8

    CallsiteScan expected, got;
    reference_scan(config, file, "f.ts", expected);
    ScanContext context(config, got);
    scan_text_callsites(context, file, "f.ts");
    ASSERT_EQ(got.files_scanned, expected.files_scanned) << file;
    ASSERT_EQ(got.files_with_hits, expected.files_with_hits) << file;
    ASSERT_EQ(got.callsites.size(), expected.callsites.size()) << file;
    for (std::size_t i = 0; i < got.callsites.size(); ++i) {
      // On a mismatch, the message shows the expected site's line, pattern and column beside the
      // pattern and column the scanner actually gave.
      ASSERT_EQ(got.callsites[i], expected.callsites[i])
          << "call site " << i << " of line " << expected.callsites[i].line_number << ": '"
          << expected.callsites[i].line_content << "' expected " << expected.callsites[i].matched_pattern
          << " at " << expected.callsites[i].column << ", got " << got.callsites[i].matched_pattern
          << " at " << got.callsites[i].column;
    }
  }
}

}  // namespace

#include "engines/ast/locator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  scan_text_callsites(context, "", "empty.py");
  scan_text_callsites(context, "caf\xE9", "latin1.py");
  scan_text_callsites(context, "nothing here\n", "plain.py");
  scan_text_callsites(context, "# import stripe\n", "p\xEF\xBF\xBD.py");
  EXPECT_EQ(scan.files_scanned, 3u);
  EXPECT_EQ(scan.files_with_hits, 1u);
  ASSERT_EQ(scan.callsites.size(), 1u);
  const Callsite& c = scan.callsites[0];
  EXPECT_EQ(c, (Callsite{"p\xEF\xBF\xBD.py", 1, 10, "# import stripe", CallsiteKind::Import,
                         "stripe", std::nullopt}));
}

}  // namespace

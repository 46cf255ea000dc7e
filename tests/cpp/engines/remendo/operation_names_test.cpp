/*
 * Checks the helpers that turn OpenAPI operations and SDK call text into shared dotted names.
 * Paths become resource segments, segments are camel-cased, and each method and path adds
 * resource-and-verb names to an OperationIndex, where a later add overwrites an earlier one. Call
 * text is normalized by removing a receiver prefix and trailing parentheses, then looked up in the
 * index before the fixed SDK_OPERATION_TABLE. The last two tests match a written URL to a spec
 * path and cut that URL out of a source line.
 */
#include "engines/remendo/operation_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace nolvex::remendo;
using Views = std::vector<std::string_view>;

// Version segments such as v1 or V3 and api segments are dropped regardless of case. Date segments
// go too, and so does a digit-led segment with a dash such as 20-x. A .json suffix is removed
// repeatedly, and a segment left empty by that removal is dropped. Empty pieces from doubled or
// trailing slashes are skipped.
TEST(OperationNames, ResourceSegmentsLeaveOutVersionsDatesAndJsonSuffixes) {
  const std::vector<std::pair<std::string_view, Views>> cases = {
      {"/v1/customers/{customer}", {"customers", "{customer}"}},
      {"/2010-04-01/Accounts/{AccountSid}/Messages.json", {"Accounts", "{AccountSid}", "Messages"}},
      {"/", {}},
      {"/v1", {}},
      {"/api/v2", {}},
      {"/API/V3/x", {"x"}},
      {"/a.json.json", {"a"}},
      {"/.json/b", {"b"}},
      {"//x//y/", {"x", "y"}},
      {"/2024/x", {"2024", "x"}},  // a year without "-" is no date
      {"/20-x", {}},
      {"", {}},
  };
  // Streaming the path into the message names the failing case, since every case shares one
  // EXPECT.
  for (const auto& [path, want] : cases) EXPECT_EQ(resource_segments(path), want) << path;
}

// Removing an underscore or dash raises the next character. A doubled separator raises only once
// (a__b gives aB), a digit stays as it is (a_1b gives a1b), and a trailing separator just
// disappears. Only a leading capital is lowered, so ABC keeps BC, while a leading separator raises
// the letter after it (_foo gives Foo). Non-ASCII bytes and braces pass through unchanged.
TEST(OperationNames, CamelFormRaisesAfterSeparatorsAndLowersALeadingCapital) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"payment_intents", "paymentIntents"},
      {"billing-portal", "billingPortal"},
      {"Messages", "messages"},
      {"_foo", "Foo"},
      {"a__b", "aB"},
      {"a_1b", "a1b"},
      {"ABC", "aBC"},
      {"x_", "x"},
      {"\xC3\xA9_t", "\xC3\xA9T"},
      {"{id}", "{id}"},
  };
  for (const auto& [part, want] : cases) EXPECT_EQ(camel_form(part), want) << part;
}

// Adds each operation's names in list order, so a later operation replaces an earlier one that
// produced the same name.
OperationIndex index_of(const std::vector<std::pair<std::string_view, std::string_view>>& ops) {
  OperationIndex index;
  for (const auto& [method, path] : ops) add_operation_names(index, method, path);
  return index;
}

// Keeps only the keys, in a set, so comparisons ignore the index's iteration order.
std::set<std::string> names_of(const OperationIndex& index) {
  std::set<std::string> out;
  for (const auto& [name, target] : index) out.insert(name);
  return out;
}

// POST gives create and new on a collection but only update on an item. GET gives retrieve and get
// on an item, and list and all on a collection. PATCH and PUT give update and modify, and DELETE
// gives del, delete and cancel. A segment after a placeholder becomes the verb. When camel_form
// changes a resource, its raw spelling is added too. HEAD, OPTIONS and paths with no resource left
// add nothing.
TEST(OperationNames, EachOperationGetsItsResourceAndVerbNames) {
  struct Case {
    std::string_view method, path;
    std::set<std::string> names;
  };
  const std::vector<Case> cases = {
      {"post", "/v1/customers", {"customers.create", "customers.new"}},
      {"get", "/v1/customers/{customer}", {"customers.retrieve", "customers.get"}},
      {"get", "/v1/customers", {"customers.list", "customers.all"}},
      {"post", "/v1/customers/{customer}", {"customers.update"}},
      {"patch", "/v1/x", {"x.update", "x.modify"}},
      {"put", "/v1/x/{id}", {"x.update", "x.modify"}},
      {"delete", "/v1/x/{id}", {"x.del", "x.delete", "x.cancel"}},
      {"post",
       "/v1/payment_intents/{intent}/confirm",
       {"paymentIntents.confirm", "payment_intents.confirm"}},
      {"get", "/v1/customers/{customer}/sources", {"sources.list", "sources.all"}},
      {"post", "/2010-04-01/Accounts/{AccountSid}/Messages.json", {"messages.create", "messages.new"}},
      {"get", "/v1/billing_portal/sessions", {"billingPortal.sessions.list", "billing_portal.sessions.list",
                                              "billingPortal.sessions.all", "billing_portal.sessions.all"}},
      // The action keeps its case as the verb and drops every segment equal to it.
      {"get", "/v1/orders/Confirm/x/Confirm", {"orders.x.Confirm"}},
      {"delete", "/v1/invoices/cancel", {"invoices.cancel"}},
      {"get", "/a/{x}/{y}", {"{y}.retrieve", "{y}.get"}},
      {"post", "/v1/cancel", {}},
      {"head", "/v1/customers", {}},
      {"options", "/v1/customers", {}},
      {"get", "/v1", {}},
      {"get", "/{id}", {}},
  };
  for (const Case& c : cases) {
    const OperationIndex index = index_of({{c.method, c.path}});
    EXPECT_EQ(names_of(index), c.names) << c.method << " " << c.path;
    // Every name must lead back to the path as written and to the method in upper case.
    for (const auto& [name, target] : index) {
      EXPECT_EQ(target.path, c.path);
      EXPECT_EQ(target.http_method, c.method == "delete" ? "DELETE" : c.method == "post" ? "POST"
                                    : c.method == "get"  ? "GET"
                                    : c.method == "put"  ? "PUT"
                                                         : "PATCH");
    }
  }
}

// Both PATCH and POST on an item produce update, so the one added last holds it, while modify
// comes only from PATCH.
TEST(OperationNames, TheOperationAddedLastWinsAName) {
  // The endpoint map visits patch before post.
  const OperationIndex index = index_of({{"patch", "/v1/customers/{customer}"}, {"post", "/v1/customers/{customer}"}});
  EXPECT_EQ(index.at("customers.update"), (OperationTarget{"POST", "/v1/customers/{customer}"}));
  EXPECT_EQ(index.at("customers.modify"), (OperationTarget{"PATCH", "/v1/customers/{customer}"}));
}

// After an optional await and this., one receiver followed by a dot is removed, once and
// case-sensitively. A doubled receiver keeps its second copy, and a bare word with no dot is left
// alone.
TEST(OperationNames, ReceiverPrefixesLoseOnlyTheFirstMatch) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"await this.stripe.customers.create", "customers.create"},
      {"stripe.stripe.charges.create", "stripe.charges.create"},
      {"stripeClient.customers.list", "customers.list"},
      {"stripeApi.x", "x"},
      {"await client.a", "a"},
      {"Stripe.x", "Stripe.x"},
      {"client", "client"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(strip_receiver_prefix(text), want) << text;
}

// Trims white space, strips the receiver, removes one run of trailing ( and trims again. For
// charges.create(( ( the blank ends the run after a single (, so (( remains. A trailing { is not
// removed.
TEST(OperationNames, OperationNameTrimsAndDropsTrailingParentheses) {
  EXPECT_EQ(operation_name_of("  await stripe.customers.create( \t"), "customers.create");
  EXPECT_EQ(operation_name_of("charges.create(( ("), "charges.create((");  // one pass of each step
  EXPECT_EQ(operation_name_of("charges.create(((  "), "charges.create");
  EXPECT_EQ(operation_name_of("\xE2\x80\x83stripe.x\xC2\xA0"), "x");  // Unicode white space
  EXPECT_EQ(operation_name_of("charges.create({"), "charges.create({");
}

// The index is consulted before SDK_OPERATION_TABLE, and the first matching table row wins.
// Partial names, extra suffixes, a leftover second receiver and the empty string resolve to
// nothing.
TEST(OperationNames, IndexAnswersFirstThenTheFirstTableRow) {
  const OperationIndex empty;
  struct Case {
    std::string_view pattern;
    std::optional<OperationTarget> want;
  };
  const std::vector<Case> cases = {
      {"charges.create", OperationTarget{"POST", "/v1/charges"}},
      {"charges.create({", OperationTarget{"POST", "/v1/charges"}},
      {"stripe.charges.create({ amount }", OperationTarget{"POST", "/v1/charges"}},
      {"messages.create", OperationTarget{"POST", "/v1/messages"}},  // row 66, never row 72
      {"calls.create", OperationTarget{"POST", "/2010-04-01/Accounts/{AccountSid}/Calls.json"}},
      {"rest.pulls.create", OperationTarget{"POST", "/repos/{owner}/{repo}/pulls"}},
      {"octokit.rest.repos.get", OperationTarget{"GET", "/repos/{owner}/{repo}"}},
      {"subscriptions.cancel", OperationTarget{"DELETE", "/v1/subscriptions"}},
      {"customers.retrieve", OperationTarget{"GET", "/v1/customers"}},
      {"charges.createX", std::nullopt},
      {"charges.creat", std::nullopt},
      {"stripe.stripe.charges.create", std::nullopt},
      {"calls.fetch", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_method_pattern(c.pattern, empty), c.want) << c.pattern;

  // Index entries take precedence over the table: customers.retrieve now yields the /v2 item path
  // instead of the table's /v1/customers.
  const OperationIndex index = index_of({{"get", "/v2/customers/{customer}"}, {"post", "/2010-04-01/Accounts/{AccountSid}/Messages.json"}});
  EXPECT_EQ(resolve_method_pattern("customers.retrieve", index), (OperationTarget{"GET", "/v2/customers/{customer}"}));
  EXPECT_EQ(resolve_method_pattern("twilio.messages.create(", index),
            (OperationTarget{"POST", "/2010-04-01/Accounts/{AccountSid}/Messages.json"}));
  // The index is asked for the exact name only; the "(" form goes to the table.
  EXPECT_EQ(resolve_method_pattern("customers.retrieve(id", index), (OperationTarget{"GET", "/v1/customers"}));
}

// The table is indexed from zero here, so index 65 is the 66th row and comes before the
// Messages.json row at 71. Every row must use GET, POST or DELETE and an absolute path.
TEST(OperationNames, TheTableHoldsItsSeventySixRowsInOrder) {
  EXPECT_EQ(SDK_OPERATION_TABLE.front().sdk_method, "charges.create");
  EXPECT_EQ(SDK_OPERATION_TABLE[65].sdk_method, "messages.create");
  EXPECT_EQ(SDK_OPERATION_TABLE[65].path, "/v1/messages");
  EXPECT_EQ(SDK_OPERATION_TABLE[71].path, "/2010-04-01/Accounts/{AccountSid}/Messages.json");
  EXPECT_EQ(SDK_OPERATION_TABLE.back().sdk_method, "rest.issues.create");
  for (const SdkOperation& row : SDK_OPERATION_TABLE) {
    EXPECT_TRUE(row.http_method == "GET" || row.http_method == "POST" || row.http_method == "DELETE")
        << row.sdk_method;
    EXPECT_TRUE(row.path.starts_with('/')) << row.sdk_method;
  }
}

// A URL matches when it contains the spec path as text. Otherwise the scheme and host are removed
// and the query is cut off, then the remaining pieces must line up with the path's pieces, where a
// placeholder takes any one piece. Empty pieces are skipped, so two empty paths match. A spec path
// longer than the URL's path fails, and a slash inside the query does not start a piece.
TEST(OperationNames, UrlMatchesByContainmentOrPieceByPiece) {
  struct Case {
    std::string_view url, path;
    bool want;
  };
  const std::vector<Case> cases = {
      {"https://api.stripe.com/v1/customers/cus_123?expand=x", "/v1/customers/{customer}", true},
      {"https://api.stripe.com/v1/customers/cus_123?expand=x", "/v1/customers", true},
      {"https://api.stripe.com/v1/charges/ch_1/refund", "/v1/charges", true},
      {"https://api.stripe.com/v1/customers", "/v1/customers/{customer}", false},
      {"https://api.stripe.com/v2/customers/c", "/v1/customers/{customer}", false},
      {"/v1/items/9", "/v1/items/{id}", true},  // no scheme: split whole
      {"v1/items/9", "/v1/items/{id}", true},
      {"api.stripe.com", "/v1/charges", false},
      {"https://api.stripe.com", "/{a}/{b}", true},  // scheme with colon, then host
      {"https://api.stripe.com", "/https:/api.stripe.com", true},
      {"https://api.stripe.com", "/v1/charges", false},
      {"https://h/a?x=/b", "/a/{p}", false},
      {"anything", "", true},
      {"", "/{x}", false},
      {"", "/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(url_matches_path(c.url, c.path), c.want) << c.url << " " << c.path;
}

// The base URL is located in the line and widened both ways until a quote, backtick, parenthesis,
// comma or white space, Unicode spaces included. A [ does not stop it, and an empty base matches
// at the start of the line. When the base is absent, the base itself is returned.
TEST(OperationNames, TheUrlTokenIsTheRunAroundTheBaseUrl) {
  struct Case {
    std::string_view line, base, want;
  };
  const std::vector<Case> cases = {
      {"fetch(\"https://api.example.com/v1/charges\")", "api.example.com", "https://api.example.com/v1/charges"},
      {"const u = 'https://a.b/v1/x?y=1';", "https://a.b", "https://a.b/v1/x?y=1"},
      {"curl https://a.b/v1/x -d", "a.b", "https://a.b/v1/x"},
      {"<a href=`https://a.b/c`>", "a.b", "https://a.b/c"},
      {"[a.b/x, a.b/y]", "a.b", "[a.b/x"},
      {"x\xC2\xA0https://a.b/v1\xE2\x80\x83y", "a.b", "https://a.b/v1"},  // Unicode white space
      {"a.b", "a.b", "a.b"},
      {"nothing here", "a.b", "a.b"},
      {"  see (a b/c) now", "a b", "a b/c"},  // the base URL's own blanks do not cut it
      {"https://x/y z", "", "https://x/y"},
  };
  for (const Case& c : cases) EXPECT_EQ(url_token_in_line(c.line, c.base), c.want) << c.line;
}

}  // namespace

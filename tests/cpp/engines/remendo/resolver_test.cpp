/*
 * Tests how the resolver builds an operation index from a description and gives each call site a
 * verdict against one changed operation. A verdict is affected, provably unaffected, or unresolved
 * with a reason and evidence text. Imports and type references come back unresolved. Method calls
 * resolve through the index and then the built-in table, while URL references compare the URL
 * written on the line with the operation's path. The last test checks what an affected call site
 * keeps.
 */
#include "engines/remendo/resolver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixtures.hpp"

namespace {

using namespace nolvex;
using remendo::CallsiteVerdict;
using records::UnresolvedReason;
using Kind = CallsiteVerdict::Kind;
using remendo::testing::spec_of;

ast::Callsite callsite(ast::CallsiteKind kind, std::string pattern, std::string line = "") {
  std::string content = line.empty() ? pattern : std::move(line);
  return remendo::testing::site("src/a.ts", 7, kind, std::move(pattern), std::move(content));
}

// The change list stays empty, so these verdicts depend only on method and path.
openapi::EndpointDiff endpoint(std::string method, std::string path) {
  return openapi::EndpointDiff{std::move(path), std::move(method), {}};
}

CallsiteVerdict unresolved(UnresolvedReason reason, std::string evidence) {
  return CallsiteVerdict{Kind::Unresolved, reason, std::move(evidence)};
}

// Verdict equality compares all three fields, so resolved verdicts are expected to carry
// MissingSpecMapping and empty evidence.
const CallsiteVerdict kAffected{Kind::Affected, UnresolvedReason::MissingSpecMapping, ""};
const CallsiteVerdict kUnaffected{Kind::ProvablyUnaffected, UnresolvedReason::MissingSpecMapping, ""};
const std::string kDynamic =
    "Method invocation path is resolved dynamically via variable indexing or runtime property access.";
const std::string kWrapper = "Custom wrapper function or generic transport layer obscures underlying HTTP endpoint.";

// Quotes the pattern exactly as matched, surrounding blanks included.
std::string missing(std::string_view pattern) {
  return "Method pattern '" + std::string(pattern) +
         "' has no matching operation in OpenAPI specification or canonical routes.";
}

TEST(Resolver, IndexFollowsTheEndpointMapOrder) {
  // patch sorts before post in the map, so post wins customers.update.
  const auto index = remendo::build_operation_index(
      spec_of({{"post", "/v1/customers/{customer}"}, {"patch", "/v1/customers/{customer}"}}));
  EXPECT_EQ(index.at("customers.update").http_method, "POST");
  EXPECT_EQ(index.at("customers.modify").http_method, "PATCH");
  // HEAD and OPTIONS add no names, so such a description gives an empty index.
  EXPECT_TRUE(remendo::build_operation_index(spec_of({{"head", "/v1/a"}, {"options", "/v1/b"}})).empty());
}

// Method comparison ignores case, so POST matches post. Table rows carry collection paths, so
// charges.update misses the item path. A URL reference is affected for POST and DELETE alike, and
// an empty operation path matches any URL. Unresolved method calls get a dynamic, wrapper or
// missing-mapping reason depending on the pattern's text.
TEST(Resolver, VerdictsByKindAndPattern) {
  const auto index = remendo::build_operation_index(spec_of({
      {"post", "/v1/customers"},
      {"get", "/v1/customers/{customer}"},
  }));
  using CK = ast::CallsiteKind;
  struct Case {
    ast::Callsite site;
    openapi::EndpointDiff op;
    CallsiteVerdict want;
  };
  const std::vector<Case> cases = {
      {callsite(CK::Import, "stripe", "import Stripe from 'stripe';"), endpoint("post", "/v1/customers"),
       unresolved(UnresolvedReason::ImportReference,
                  "Import statement only; cannot determine executed HTTP operation without callsite tracing.")},
      {callsite(CK::TypeReference, "Stripe"), endpoint("post", "/v1/customers"),
       unresolved(UnresolvedReason::TypeReference,
                  "Type reference or interface declaration; does not execute an HTTP operation at runtime.")},
      // Resolved through the index, then compared by path and method.
      {callsite(CK::MethodCall, "await this.stripe.customers.create"), endpoint("post", "/v1/customers"), kAffected},
      {callsite(CK::MethodCall, "customers.create"), endpoint("POST", "/v1/customers"), kAffected},
      {callsite(CK::MethodCall, "customers.create"), endpoint("get", "/v1/customers"), kUnaffected},
      {callsite(CK::MethodCall, "customers.retrieve"), endpoint("get", "/v1/customers/{customer}"), kAffected},
      {callsite(CK::MethodCall, "customers.retrieve"), endpoint("post", "/v1/customers"), kUnaffected},
      // Resolved through the table, whose rows carry the collection path.
      {callsite(CK::MethodCall, "charges.update"), endpoint("post", "/v1/charges"), kAffected},
      {callsite(CK::MethodCall, "charges.update"), endpoint("post", "/v1/charges/{charge}"), kUnaffected},
      // Unresolved: the reason tests read the pattern as written.
      {callsite(CK::MethodCall, "twilio.calls.fetch"), endpoint("post", "/v1/customers"),
       unresolved(UnresolvedReason::CustomWrapper, kWrapper)},
      {callsite(CK::MethodCall, "client[method]"), endpoint("post", "/v1/customers"),
       unresolved(UnresolvedReason::DynamicMethodChain, kDynamic)},
      {callsite(CK::MethodCall, "getattr(client, name).send"), endpoint("post", "/v1/customers"),
       unresolved(UnresolvedReason::DynamicMethodChain, kDynamic)},
      {callsite(CK::MethodCall, "$api.x"), endpoint("post", "/v1/customers"),
       unresolved(UnresolvedReason::DynamicMethodChain, kDynamic)},
      {callsite(CK::MethodCall, "api.request"), endpoint("post", "/v1/customers"),
       unresolved(UnresolvedReason::CustomWrapper, kWrapper)},
      {callsite(CK::MethodCall, "openai.models.del"), endpoint("post", "/v1/customers"),
       unresolved(UnresolvedReason::MissingSpecMapping, missing("openai.models.del"))},
      {callsite(CK::MethodCall, " x.Send "), endpoint("post", "/v1/customers"),
       unresolved(UnresolvedReason::MissingSpecMapping, missing(" x.Send "))},
      // A binding call's pattern is the SDK name itself.
      {callsite(CK::MethodCall, "stripe", "stripe.x()"), endpoint("post", "/v1/customers"),
       unresolved(UnresolvedReason::MissingSpecMapping, missing("stripe"))},
      // URL references by the URL the line writes, not the configured base.
      {callsite(CK::UrlReference, "api.example.com", "fetch(\"https://api.example.com/v1/customers\")"),
       endpoint("post", "/v1/customers"), kAffected},
      {callsite(CK::UrlReference, "api.example.com", "fetch(\"https://api.example.com/v1/customers\")"),
       endpoint("delete", "/v1/customers"), kAffected},
      {callsite(CK::UrlReference, "api.example.com", "fetch(\"https://api.example.com/v1/charges\")"),
       endpoint("post", "/v1/customers"), kUnaffected},
      {callsite(CK::UrlReference, "https://a.b", "u = 'https://a.b/v1/customers/cus_1?x=1'"),
       endpoint("get", "/v1/customers/{customer}"), kAffected},
      {callsite(CK::UrlReference, "https://a.b", "# base https://a.b only"), endpoint("get", "/v1/customers"),
       kUnaffected},
      {callsite(CK::UrlReference, "https://a.b", "# base https://a.b only"), endpoint("get", ""), kAffected},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remendo::classify_callsite(c.site, c.op, index), c.want)
        << c.site.matched_pattern << " vs " << c.op.method << " " << c.op.path;
  }
}

// With an empty index the table decides, and its first messages.create row points at /v1/messages,
// so the Messages.json operation is unaffected.
TEST(Resolver, AnEmptyIndexSendsEveryPatternToTheTable) {
  const remendo::OperationIndex empty;
  const auto site = callsite(ast::CallsiteKind::MethodCall, "anthropic.messages.create");
  EXPECT_EQ(remendo::classify_callsite(site, endpoint("post", "/v1/messages"), empty), kAffected);
  EXPECT_EQ(remendo::classify_callsite(site, endpoint("post", "/2010-04-01/Accounts/{AccountSid}/Messages.json"),
                                       empty),
            kUnaffected);
}

// Only the file, line, raw line content (leading blanks and carriage return kept) and pattern are
// carried over. The column and alias set here do not appear in the result.
TEST(Resolver, AffectedCallsiteCarriesPlaceLineAndPattern) {
  ast::Callsite c = callsite(ast::CallsiteKind::MethodCall, "charges.create", "  await charges.create(x)\r");
  c.column = 9;
  c.alias = "client";
  EXPECT_EQ(remendo::affected_from_callsite(c),
            (records::AffectedCallsite{"src/a.ts", 7, "  await charges.create(x)\r", "charges.create"}));
}

}  // namespace

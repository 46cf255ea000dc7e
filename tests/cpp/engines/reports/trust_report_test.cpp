/*
 * Checks the text render_trust builds from a MaintenancePlan. Summed callsite totals stop at the
 * largest value instead of wrapping. The per-reason tally of unresolved callsites is listed by
 * name only when the unresolvable total is non-zero. trust_report_render hands a reader's parse
 * error back unchanged.
 */
#include "engines/reports/trust_report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace nolvex::records;
using nolvex::reports::render_trust;
using nolvex::reports::trust_report_render;

// Only the reason matters to the tally, so every other field keeps its default.
UnresolvedCallsite unresolved(UnresolvedReason reason) {
  UnresolvedCallsite u;
  u.reason = reason;
  return u;
}

TEST(TrustReport, TotalsSaturateInsteadOfWrapping) {
  MaintenancePlan plan;
  plan.api_name = "Pay";
  ImpactedEndpoint e;
  e.path = "/p";
  e.method = "get";
  // This is the largest 64-bit unsigned count, so a plain sum over the two copies of this endpoint
  // would wrap. The expected header shows the same maximum instead.
  e.confirmed_count = 18446744073709551615ULL;
  e.false_positive_count = 1;
  plan.impacted_endpoints = {e, e};
  const std::string report = render_trust(plan);
  EXPECT_NE(report.find("[CONFIRMED AFFECTED] 18446744073709551615 callsites\n\nGET /p\n"),
            std::string::npos);
  EXPECT_NE(report.find("[PROVABLY UNAFFECTED] 2 callsites\n\n"), std::string::npos);
}

TEST(TrustReport, TallyListsEveryReasonInByteOrderOfItsName) {
  MaintenancePlan plan;
  ImpactedEndpoint e;
  // A non-zero unresolvable total is what lets the per-reason tally appear.
  e.unresolvable_count = 1;
  // Walks the reasons from last to first so that input order differs from name order. Reason r is
  // added r % 3 + 1 times, giving counts of 1, 2 or 3.
  for (std::size_t r = Enum<UnresolvedReason>::names.size(); r-- > 0;) {
    for (std::size_t n = 0; n <= r % 3; ++n) {
      e.unresolved_callsites.push_back(unresolved(static_cast<UnresolvedReason>(r)));
    }
  }
  plan.impacted_endpoints = {e};
  const std::string report = render_trust(plan);
  const std::string tally =
      "  AmbiguousOperation: 1\n  CustomWrapper: 2\n  DynamicEndpointConstruction: 1\n"
      "  DynamicMethodChain: 3\n  GeneratedCode: 1\n  GenericHttpClient: 3\n"
      "  ImportReference: 1\n  InsufficientEvidence: 3\n  MissingSpecMapping: 3\n"
      "  ReflectionOrMetaprogramming: 2\n  RuntimeOnlyDependency: 2\n  TypeReference: 2\n"
      "  UnsupportedLanguageConstruct: 1\n\n  Auto-fix:\n";
  EXPECT_NE(report.find("references\n\n" + tally), std::string::npos) << report;
}

TEST(TrustReport, NoTallyWhileTheThirdTotalIsZero) {
  MaintenancePlan plan;
  ImpactedEndpoint e;
  e.unresolved_callsites = {unresolved(UnresolvedReason::TypeReference)};
  plan.impacted_endpoints = {e};
  const std::string report = render_trust(plan);
  EXPECT_EQ(report.find("TypeReference"), std::string::npos);
  // With the unresolvable total at zero, the section shows (None) in place of any reason.
  EXPECT_NE(report.find("0 references\n\n  (None)\n\n===="), std::string::npos);
}

TEST(TrustReport, ReaderMessagePassesThrough) {
  auto report = trust_report_render("[");
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "EOF while parsing a list at line 1 column 1");
}

}  // namespace

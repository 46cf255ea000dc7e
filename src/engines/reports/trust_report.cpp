/*
 * Renders a maintenance plan as plain text: a ruled title with the API name, then the confirmed,
 * provably unaffected and unresolved sections split by "---" lines, and a closing rule. Each
 * section's heading total is summed, saturating, from the endpoints' count fields, while the lines
 * under it come from their call-site lists. A zero total prints "(None)"; otherwise endpoints with
 * a zero count are skipped. The unresolved section lists no call sites, only a tally by reason
 * followed by fixed blocks.
 */
#include "engines/reports/trust_report.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>
#include <utility>

#include "engines/reports/text_out.hpp"
#include "text/unicode.hpp"

namespace nolvex::reports {

namespace {

using records::ImpactedEndpoint;
using records::UnresolvedReason;

constexpr std::string_view kRule =
    "================================================================================";
// Holds the rule at exactly 80 characters.
static_assert(kRule.size() == 80);

// Fixed text written under every endpoint with confirmed call sites; none of it is read from the
// plan.
constexpr std::string_view kConfirmedEvidence =
    "  Evidence:\n"
    "  - SDK operation resolved\n"
    "  - HTTP method matched\n"
    "  - Endpoint path matched\n"
    "  - Changed parameter or response field verified\n"
    "  - Surgical patch rule available\n\n";
constexpr std::string_view kConfirmedAction =
    "  Action:\n  Surgical patch generated & queued for isolated verification.\n\n";
constexpr std::string_view kUnaffectedReason =
    "  Reason:\n  SDK reference resolves to a different API operation.\n\n";
constexpr std::string_view kUnaffectedAction =
    "  Action:\n  Zero change required. Proactively rejected from patch queue.\n\n";
constexpr std::string_view kUnresolvedAutoFix =
    "  Auto-fix:\n  DISABLED (Evidence threshold not met. Quarantined for safety.)\n\n";
constexpr std::string_view kUnresolvedReason =
    "  Reason:\n  Static AST cannot prove target API contract without runtime traces.\n\n";
constexpr std::string_view kEmptySection = "  (None)\n\n";
constexpr std::string_view kSeparator = "---\n\n";

// Counts in a plan come from outside; a total that wrapped would show a
// section with entries as empty.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Clamps instead of wrapping: a = max − 1 and b = 5 gives max, since 5 exceeds the remaining 1.
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

struct Totals {
  std::uint64_t confirmed = 0;
  std::uint64_t unaffected = 0;
  std::uint64_t unresolved = 0;
};

// Sums the count fields, not the lengths of the call-site lists, so a heading's total and the
// lines printed under it agree only as far as the plan's own fields do.
Totals sum_totals(const std::vector<ImpactedEndpoint>& endpoints) {
  Totals t;
  for (const ImpactedEndpoint& e : endpoints) {
    t.confirmed = saturating_add(t.confirmed, e.confirmed_count);
    t.unaffected = saturating_add(t.unaffected, e.false_positive_count);
    t.unresolved = saturating_add(t.unresolved, e.unresolvable_count);
  }
  return t;
}

// The reasons in byte order of their names, each with its count; names that
// do not occur are left out.
void write_reason_tally(TextOut& out, const std::vector<ImpactedEndpoint>& endpoints) {
  constexpr std::size_t kReasons = records::Enum<UnresolvedReason>::names.size();
  // One counter per reason, indexed by the enum's value, so every reason in the plan must have a
  // value below the number of names.
  std::array<std::uint64_t, kReasons> counts{};
  for (const ImpactedEndpoint& e : endpoints) {
    for (const records::UnresolvedCallsite& u : e.unresolved_callsites) {
      // The tally counts list entries, not unresolvable_count, so its lines need not add up to the
      // heading's total.
      ++counts[static_cast<std::size_t>(u.reason)];
    }
  }
  std::array<UnresolvedReason, kReasons> order{};
  for (std::size_t i = 0; i < kReasons; ++i) order[i] = static_cast<UnresolvedReason>(i);
  // Every reason is ordered by its name, so the printed order does not follow the enum's values.
  std::sort(order.begin(), order.end(), [](UnresolvedReason a, UnresolvedReason b) {
    return records::unresolved_reason_name(a) < records::unresolved_reason_name(b);
  });
  for (UnresolvedReason r : order) {
    const std::uint64_t n = counts[static_cast<std::size_t>(r)];
    if (n != 0) out << "  " << records::unresolved_reason_name(r) << ": " << n << "\n";
  }
}

}  // namespace

std::string render_trust(const records::MaintenancePlan& plan) {
  TextOut out;
  out << kRule << "\nUPSTREAM CONTRACT DRIFT: " << plan.api_name << "\n" << kRule << "\n\n";
  const Totals totals = sum_totals(plan.impacted_endpoints);

  out << "[CONFIRMED AFFECTED] " << totals.confirmed << " callsites\n\n";
  if (totals.confirmed == 0) {
    out << kEmptySection;
  } else {
    for (const ImpactedEndpoint& e : plan.impacted_endpoints) {
      // An endpoint is skipped by its count, not by whether affected_callsites is empty.
      if (e.confirmed_count == 0) continue;
      // The method is upper-cased for display, "get" becoming "GET", and each call site below
      // prints as file and line, such as "src/api.ts:L42".
      out << text::to_upper(e.method) << " " << e.path << "\n";
      for (const records::AffectedCallsite& c : e.affected_callsites) {
        out << "  " << c.file_path << ":L" << c.line_number << "\n";
      }
      out << kConfirmedEvidence << kConfirmedAction;
    }
  }
  out << kSeparator;

  out << "[PROVABLY UNAFFECTED] " << totals.unaffected << " callsites\n\n";
  if (totals.unaffected == 0) {
    out << kEmptySection;
  } else {
    for (const ImpactedEndpoint& e : plan.impacted_endpoints) {
      if (e.false_positive_count == 0) continue;
      out << "Target Endpoint: " << text::to_upper(e.method) << " " << e.path << "\n";
      for (const records::AffectedCallsite& c : e.provably_unaffected_callsites) {
        // Unaffected lines also show the matched pattern in backticks, written as it is.
        out << "  " << c.file_path << ":L" << c.line_number << " (`" << c.matched_pattern << "`)\n";
      }
      out << kUnaffectedReason << kUnaffectedAction;
    }
  }
  out << kSeparator;

  out << "[UNRESOLVED: HUMAN REVIEW REQUIRED] " << totals.unresolved << " references\n\n";
  if (totals.unresolved == 0) {
    out << kEmptySection;
  } else {
    // Reached on a nonzero summed count; the tally comes from the lists and prints no line if they
    // are all empty.
    write_reason_tally(out, plan.impacted_endpoints);
    out << "\n" << kUnresolvedAutoFix << kUnresolvedReason;
  }

  out << kRule << "\n";
  return out.take();
}

std::expected<std::string, std::string> trust_report_render(std::string_view plan_json) {
  auto plan = records::parse_maintenance_plan(plan_json);
  // A parse failure's message is passed on unchanged and nothing is rendered.
  if (!plan) return std::unexpected(std::move(plan.error()));
  return render_trust(*plan);
}

}  // namespace nolvex::reports

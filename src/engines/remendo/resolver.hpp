// Does a call site found in a repository reach a changed operation of an API?
// The resolver answers with a verdict: affected, provably reaching another
// operation, or unresolved with a reason and its evidence. Method calls are
// resolved through the operation index built from the new description (and
// the fixed SDK table behind it), URL references by the URL their line writes;
// imports and type references never execute an operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engines/ast/callsite.hpp"
#include "engines/openapi/openapi.hpp"
#include "engines/remendo/operation_names.hpp"
#include "records/plan.hpp"

namespace nolvex::remendo {

// The names of every operation of the description, visited in the order of
// its endpoint map, so a later operation wins a shared name.
OperationIndex build_operation_index(const openapi::ApiSpec& spec);

struct CallsiteVerdict {
  enum class Kind : std::uint8_t { Affected, ProvablyUnaffected, Unresolved };
  Kind kind = Kind::Unresolved;
  // Only for Unresolved.
  records::UnresolvedReason reason = records::UnresolvedReason::MissingSpecMapping;
  std::string evidence;
  friend bool operator==(const CallsiteVerdict&, const CallsiteVerdict&) = default;
};

// What a call site resolves to, whichever operation it is then judged
// against: worked out once per call site, so a plan over many operations
// resolves each call site's pattern once.
struct CallsiteResolution {
  enum class Kind : std::uint8_t { Unresolved, Operation, Url };
  Kind kind = Kind::Unresolved;
  records::UnresolvedReason reason = records::UnresolvedReason::MissingSpecMapping;  // Unresolved
  std::string evidence;                                                              // Unresolved
  OperationTarget target;                                                            // Operation
  std::string_view url;  // Url: the URL the line writes; points into the call site
};

// The call site must outlive the resolution (a URL points into its line).
CallsiteResolution resolve_callsite(const ast::Callsite& callsite, const OperationIndex& index);

// For a resolution of kind Operation or Url: whether it reaches the
// operation (path exact, method without regard to ASCII case; a URL by its
// path alone).
bool resolution_reaches(const CallsiteResolution& resolution, std::string_view path,
                        std::string_view method);

CallsiteVerdict verdict_for(const CallsiteResolution& resolution, std::string_view path,
                            std::string_view method);

CallsiteVerdict classify_callsite(const ast::Callsite& callsite, const openapi::EndpointDiff& endpoint,
                                  const OperationIndex& index);

// File, line number, line and matched pattern of the call site.
records::AffectedCallsite affected_from_callsite(const ast::Callsite& callsite);

}  // namespace nolvex::remendo

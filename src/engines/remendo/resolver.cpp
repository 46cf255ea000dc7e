/*
 * Resolves a call site once, to a named operation, a URL written in its line, or an unresolved
 * reason with evidence, and then judges that resolution against one changed endpoint's path and
 * method. Imports and type references are unresolved at once. Method calls go through
 * resolve_method_pattern on the index built from the description's endpoints, and a pattern the
 * index cannot place gets its reason from its own text. classify_callsite chains resolve_callsite
 * and verdict_for, while a caller with many endpoints can resolve once and call verdict_for for
 * each.
 */
#include "engines/remendo/resolver.hpp"

#include <algorithm>

namespace nolvex::remendo {

namespace {

using records::UnresolvedReason;

constexpr std::string_view kImportEvidence =
    "Import statement only; cannot determine executed HTTP operation without callsite tracing.";
constexpr std::string_view kTypeEvidence =
    "Type reference or interface declaration; does not execute an HTTP operation at runtime.";
constexpr std::string_view kDynamicEvidence =
    "Method invocation path is resolved dynamically via variable indexing or runtime property access.";
constexpr std::string_view kWrapperEvidence =
    "Custom wrapper function or generic transport layer obscures underlying HTTP endpoint.";
constexpr std::string_view kMissingEvidenceHead = "Method pattern '";
constexpr std::string_view kMissingEvidenceTail =
    "' has no matching operation in OpenAPI specification or canonical routes.";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Only A to Z are folded and every other byte must match exactly, after the sizes agree: "get"
// equals "GET", but "get " does not.
bool ascii_iequals(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Builds an Unresolved resolution; target and url keep their defaults.
CallsiteResolution unresolved(UnresolvedReason reason, std::string evidence) {
  CallsiteResolution r;
  r.kind = CallsiteResolution::Kind::Unresolved;
  r.reason = reason;
  r.evidence = std::move(evidence);
  return r;
}

// A method call that names no known operation: its pattern, as the call
// site has it, tells which kind of indirection is likely in the way.
CallsiteResolution unresolved_method_call(std::string_view pattern) {
  // These are case-sensitive substring tests in this order, so "ops[name].send" is a dynamic chain
  // rather than a wrapper, and "api.sendInvoice" counts as a wrapper because it contains "send".
  if (contains(pattern, "[") || contains(pattern, "$") || contains(pattern, "getattr"))
    return unresolved(UnresolvedReason::DynamicMethodChain, std::string(kDynamicEvidence));
  if (contains(pattern, "request") || contains(pattern, "call") || contains(pattern, "send"))
    return unresolved(UnresolvedReason::CustomWrapper, std::string(kWrapperEvidence));
  // Otherwise the evidence quotes the pattern: "client.foo" gives "Method pattern 'client.foo' has
  // no matching operation…", and the reserve fits the three pieces exactly.
  std::string evidence;
  evidence.reserve(kMissingEvidenceHead.size() + pattern.size() + kMissingEvidenceTail.size());
  evidence.append(kMissingEvidenceHead).append(pattern).append(kMissingEvidenceTail);
  return unresolved(UnresolvedReason::MissingSpecMapping, std::move(evidence));
}

}  // namespace

OperationIndex build_operation_index(const openapi::ApiSpec& spec) {
  OperationIndex index;
  // Each endpoint's method and path go to add_operation_names in the map's iteration order.
  for (const auto& [key, endpoint] : spec.endpoints) add_operation_names(index, endpoint.method, endpoint.path);
  return index;
}

CallsiteResolution resolve_callsite(const ast::Callsite& callsite, const OperationIndex& index) {
  switch (callsite.kind) {
    case ast::CallsiteKind::Import:
      return unresolved(UnresolvedReason::ImportReference, std::string(kImportEvidence));
    case ast::CallsiteKind::TypeReference:
      return unresolved(UnresolvedReason::TypeReference, std::string(kTypeEvidence));
    case ast::CallsiteKind::UrlReference: {
      // Judged by the URL the line writes: the configured base URL is often
      // a bare host, which on its own would prove nothing about the path.
      CallsiteResolution r;
      r.kind = CallsiteResolution::Kind::Url;
      // The url is a view that url_token_in_line takes over the call site's line, so it dangles
      // once that call site is gone.
      r.url = url_token_in_line(callsite.line_content, callsite.matched_pattern);
      return r;
    }
    case ast::CallsiteKind::MethodCall:
      break;
  }
  // A found target is moved into the resolution; a pattern the index cannot place falls through to
  // the text tests.
  if (auto target = resolve_method_pattern(callsite.matched_pattern, index)) {
    CallsiteResolution r;
    r.kind = CallsiteResolution::Kind::Operation;
    r.target = std::move(*target);
    return r;
  }
  return unresolved_method_call(callsite.matched_pattern);
}

bool resolution_reaches(const CallsiteResolution& resolution, std::string_view path, std::string_view method) {
  switch (resolution.kind) {
    case CallsiteResolution::Kind::Operation:
      // The path must match byte for byte and the method without ASCII case: target ("/v1/users",
      // "get") reaches ("/v1/users", "GET") but not ("/v1/users/", "GET").
      return resolution.target.path == path && ascii_iequals(resolution.target.http_method, method);
    case CallsiteResolution::Kind::Url:
      return url_matches_path(resolution.url, path);
    case CallsiteResolution::Kind::Unresolved:
      break;
  }
  return false;
}

CallsiteVerdict verdict_for(const CallsiteResolution& resolution, std::string_view path, std::string_view method) {
  CallsiteVerdict v;
  // Reason and evidence are copied, so the verdict does not need the resolution to live on, and
  // they come out the same for every endpoint.
  if (resolution.kind == CallsiteResolution::Kind::Unresolved) {
    v.kind = CallsiteVerdict::Kind::Unresolved;
    v.reason = resolution.reason;
    v.evidence = resolution.evidence;
  } else {
    v.kind = resolution_reaches(resolution, path, method) ? CallsiteVerdict::Kind::Affected
                                                          : CallsiteVerdict::Kind::ProvablyUnaffected;
  }
  return v;
}

CallsiteVerdict classify_callsite(const ast::Callsite& callsite, const openapi::EndpointDiff& endpoint,
                                  const OperationIndex& index) {
  // Resolves afresh on each call; for one call site judged against many endpoints, resolving once
  // and calling verdict_for avoids repeating the lookup.
  return verdict_for(resolve_callsite(callsite, index), endpoint.path, endpoint.method);
}

records::AffectedCallsite affected_from_callsite(const ast::Callsite& callsite) {
  return {callsite.file_path, callsite.line_number, callsite.line_content, callsite.matched_pattern};
}

}  // namespace nolvex::remendo

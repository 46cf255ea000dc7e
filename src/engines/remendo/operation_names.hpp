// The names under which an HTTP operation is known to SDK code, and the
// resolution of a method pattern from a source line to one operation: the
// names derived from an operation's path and method (the operation index),
// the receiver prefixes that are cut off a pattern first, and the fixed table
// of well-known SDK methods that answers for names the index does not hold.
// Text-level only: it knows nothing of the OpenAPI model or the scan.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nolvex::remendo {

// An HTTP operation that a name resolves to.
struct OperationTarget {
  std::string http_method;  // upper case, such as POST
  std::string path;         // the path template, such as /v1/customers/{customer}
  friend bool operator==(const OperationTarget&, const OperationTarget&) = default;
};

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Operation name to target; asked only for exact names, so its order never
// shows.
using OperationIndex = std::unordered_map<std::string, OperationTarget, NameHash, std::equal_to<>>;

struct SdkOperation {
  std::string_view sdk_method;
  std::string_view http_method;
  std::string_view path;
};

inline constexpr std::size_t kSdkOperationRows = 76;
extern const std::array<SdkOperation, kSdkOperationRows> SDK_OPERATION_TABLE;
extern const std::array<std::string_view, 22> RECEIVER_PREFIXES;
extern const std::array<std::string_view, 9> ACTION_VERBS;

// A text that begins with "{" and ends with "}" (the two braces alone count).
bool is_path_param(std::string_view segment);

// The resource segments of a path: its pieces between "/", each without its
// trailing ".json"s, leaving out empty pieces, version pieces (v1, v2, v3),
// "api" and dates (a piece beginning "20" that holds "-").
std::vector<std::string_view> resource_segments(std::string_view path);

// The verbs that `http_method` (upper case) gives an operation whose last
// segment is not an action; `last_is_param` picks the item column.
std::vector<std::string_view> method_verbs(std::string_view http_method, bool last_is_param);

// "payment_intents" as "paymentIntents": "-" and "_" dropped, the letter after
// them raised, a leading capital lowered; ASCII letters only.
std::string camel_form(std::string_view part);

// Adds the names of one operation to the index; a name already held is
// replaced, so among operations giving one name the last added wins.
// `method` is the operation's method in any case.
void add_operation_names(OperationIndex& index, std::string_view method, std::string_view path);

// The text without the first receiver prefix it begins with (one at most).
std::string_view strip_receiver_prefix(std::string_view text);

// The operation name a method pattern asks for: trimmed, its trailing "("s
// removed, trimmed again, its receiver prefix removed.
std::string_view operation_name_of(std::string_view pattern);

// The index's target for the pattern, else the first matching table row,
// else nothing.
std::optional<OperationTarget> resolve_method_pattern(std::string_view pattern,
                                                      const OperationIndex& index);

// Whether a URL text reaches the path template: it holds the path, or its
// path part (after scheme and host, before the query) matches the template
// piece by piece, a path parameter matching any piece.
bool url_matches_path(std::string_view url, std::string_view path);

// The URL that a line writes around the first occurrence of `base_url`: the
// longest run around it free of white space, quotes, backticks, parentheses,
// angle brackets and commas. The base URL itself when the line lacks it.
std::string_view url_token_in_line(std::string_view line, std::string_view base_url);

}  // namespace nolvex::remendo

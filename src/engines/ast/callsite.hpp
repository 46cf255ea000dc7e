// The call-site scan's result records and its one entry point: every reference
// to a configured SDK found under a source tree, with the two counts. The
// inventory, the dependency graph and the planner all read source code only
// through `locate_callsites`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.hpp"
#include "records/scan_config.hpp"

namespace nolvex::ast {

enum class CallsiteKind : std::uint8_t { Import, MethodCall, UrlReference, TypeReference };

struct Callsite {
  std::string file_path;         // the root as given, then "/"-joined names (lossy UTF-8)
  std::uint64_t line_number = 0; // 1-based
  std::uint64_t column = 0;      // 1 + byte offset in the untrimmed line
  std::string line_content;      // the line as read, without its line end
  CallsiteKind kind = CallsiteKind::Import;
  std::string matched_pattern;   // the configured text, or the derived client class name
  std::optional<std::string> alias;  // only for calls through a client binding
  friend bool operator==(const Callsite&, const Callsite&) = default;
};

struct CallsiteScan {
  std::vector<Callsite> callsites;  // walk order; one file's call sites stand together
  std::uint64_t files_scanned = 0;  // matched extension and read whole as UTF-8
  std::uint64_t files_with_hits = 0;
  friend bool operator==(const CallsiteScan&, const CallsiteScan&) = default;
};

// Walks `root` (a directory; anything else gives an empty scan) and scans every
// file whose extension is in `config.extensions`. Never fails: whatever cannot
// be read is left out. Links are followed only inside the canonical root.
[[nodiscard]] CallsiteScan locate_callsites(std::string_view root,
                                            const records::ScanConfig& config);

// The scan as pretty JSON: keys in declaration order, `kind` by name, a
// missing alias as null, no final line feed.
[[nodiscard]] std::string write_callsite_scan(const CallsiteScan& scan);

}  // namespace nolvex::ast

namespace nolvex::records {

template <>
struct Enum<ast::CallsiteKind> {
  static constexpr std::string_view name = "CallsiteKind";
  static constexpr std::array<std::string_view, 4> names = {"Import", "MethodCall",
                                                            "UrlReference", "TypeReference"};
};

template <>
struct Record<ast::Callsite> {
  static constexpr std::string_view name = "Callsite";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("file_path", &ast::Callsite::file_path),
      required("line_number", &ast::Callsite::line_number),
      required("column", &ast::Callsite::column),
      required("line_content", &ast::Callsite::line_content),
      required("kind", &ast::Callsite::kind),
      required("matched_pattern", &ast::Callsite::matched_pattern),
      optional("alias", &ast::Callsite::alias));
};

template <>
struct Record<ast::CallsiteScan> {
  static constexpr std::string_view name = "CallsiteScan";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("callsites", &ast::CallsiteScan::callsites),
      required("files_scanned", &ast::CallsiteScan::files_scanned),
      required("files_with_hits", &ast::CallsiteScan::files_with_hits));
};

}  // namespace nolvex::records

// The scan configuration: what a source-tree scan looks for (SDK names, API
// base URLs, method patterns) and which file extensions it reads. Read only;
// the module never writes it.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.hpp"

namespace nolvex::records {

struct ScanConfig {
  std::vector<std::string> sdk_names;
  std::vector<std::string> api_base_urls;
  std::vector<std::string> method_patterns;
  std::vector<std::string> extensions;  // without the leading dot

  friend bool operator==(const ScanConfig&, const ScanConfig&) = default;
};

// ts, tsx, js, jsx, mjs, py, go, rs: a new list each call.
std::vector<std::string> default_extensions();
// Three empty lists and the default extensions.
ScanConfig default_scan_config();

template <>
struct Record<ScanConfig> {
  static constexpr std::string_view name = "ScanConfig";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("sdk_names", &ScanConfig::sdk_names),
      required("api_base_urls", &ScanConfig::api_base_urls),
      required("method_patterns", &ScanConfig::method_patterns),
      defaulted("extensions", &ScanConfig::extensions, &default_extensions));
};

// The whole text as one ScanConfig; the error is the reader's text.
[[nodiscard]] std::expected<ScanConfig, std::string> parse_scan_config(std::string_view text);

// The entries' rule: "" or exactly "{}" is the default configuration, any
// other text is read.
[[nodiscard]] std::expected<ScanConfig, std::string> scan_config_argument(std::string_view text);

}  // namespace nolvex::records

/*
 * Builds the default scan configuration and reads one from text, turning a read failure into the
 * reader's error text.
 */
#include "records/scan_config.hpp"

namespace nolvex::records {

std::vector<std::string> default_extensions() {
  return {"ts", "tsx", "js", "jsx", "mjs", "py", "go", "rs"};
}

ScanConfig default_scan_config() {
  ScanConfig config;
  config.extensions = default_extensions();
  return config;
}

std::expected<ScanConfig, std::string> parse_scan_config(std::string_view text) {
  auto result = read_text<ScanConfig>(text);
  if (!result) return std::unexpected(result.error().text());
  return std::move(*result);
}

std::expected<ScanConfig, std::string> scan_config_argument(std::string_view text) {
  // Only these two texts skip the reader; any other text is read as given, including "{ }" with a
  // space.
  if (text.empty() || text == "{}") return default_scan_config();
  return parse_scan_config(text);
}

}  // namespace nolvex::records

// The provider catalogue: the five web-API providers the drift tooling knows
// by heart, with the names their SDKs are installed and imported under, the
// host that betrays raw HTTP use of their API, the SDK method names a source
// scan looks for, their latest version, deadline and documentation page.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "records/scan_config.hpp"

namespace nolvex::inventory {

struct ProviderSpec {
  std::string name;
  std::vector<std::string> sdk_packages;
  std::vector<std::string> base_urls;  // one bare host
  std::vector<std::string> method_patterns;
  std::string latest_version;
  std::string deprecation_deadline;  // YYYY-MM-DD, or empty when none
  std::string migration_guide_url;

  friend bool operator==(const ProviderSpec&, const ProviderSpec&) = default;
};

ProviderSpec provider_entry(std::string_view name, std::initializer_list<std::string_view> sdk_packages,
                            std::string_view host, std::initializer_list<std::string_view> method_patterns,
                            std::string_view latest_version, std::string_view deprecation_deadline,
                            std::string_view migration_guide_url);

// Stripe, OpenAI, Anthropic, Twilio, GitHub: a new list on every call.
std::vector<ProviderSpec> provider_catalogue();

// What looks for one provider in a source tree: the entry's SDK names, host
// and method names, with the default file extensions.
records::ScanConfig provider_scan_config(const ProviderSpec& provider);

}  // namespace nolvex::inventory

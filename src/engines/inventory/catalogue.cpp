/*
 * Builds the fixed provider table afresh on each call and turns one entry into the settings for
 * its scan. provider_entry copies literal views into an owned ProviderSpec, provider_catalogue
 * lists the five entries, and provider_scan_config hands an entry's package names, host and method
 * names to a ScanConfig together with the default extensions.
 */
#include "engines/inventory/catalogue.hpp"

namespace nolvex::inventory {

namespace {

// Each view is copied into an owned string, keeping the list's order, so the entry holds no view
// into the caller's list.
std::vector<std::string> copy_all(std::initializer_list<std::string_view> texts) {
  return {texts.begin(), texts.end()};
}

}  // namespace

ProviderSpec provider_entry(std::string_view name, std::initializer_list<std::string_view> sdk_packages,
                            std::string_view host, std::initializer_list<std::string_view> method_patterns,
                            std::string_view latest_version, std::string_view deprecation_deadline,
                            std::string_view migration_guide_url) {
  // The braces follow ProviderSpec's member order, so adding or moving a member there shifts every
  // value here; the single host becomes the one-element base_urls list.
  return ProviderSpec{std::string(name),           copy_all(sdk_packages),
                      {std::string(host)},         copy_all(method_patterns),
                      std::string(latest_version), std::string(deprecation_deadline),
                      std::string(migration_guide_url)};
}

std::vector<ProviderSpec> provider_catalogue() {
  // Hosts are bare: the scan looks for them as plain substrings of a line.
  std::vector<ProviderSpec> out;
  // Matches the five entries pushed below, so the vector is allocated once.
  out.reserve(5);
  out.push_back(provider_entry("Stripe", {"stripe", "@stripe/stripe-node"}, "api.stripe.com",
                               {"charges.create", "paymentIntents.create", "customers.create", "refunds.create"},
                               "2026-02-15", "", "https://docs.stripe.com/upgrades"));
  out.push_back(provider_entry("OpenAI", {"openai", "@openai/openai"}, "api.openai.com",
                               {"chat.completions.create", "responses.create", "completions.create",
                                "embeddings.create"},
                               "v2", "", "https://platform.openai.com/docs/deprecations"));
  out.push_back(provider_entry("Anthropic", {"anthropic", "@anthropic-ai/sdk"}, "api.anthropic.com",
                               {"messages.create", "completions.create"}, "2024-10-22", "",
                               "https://docs.anthropic.com/en/docs/about-claude/model-deprecations"));
  // The only entry with a non-empty deadline, so it is the only one build_inventory can mark
  // Deprecated.
  out.push_back(provider_entry("Twilio", {"twilio"}, "api.twilio.com", {"messages.create", "calls.create"},
                               "5.x", "2026-04-28",
                               "https://www.twilio.com/docs/global-infrastructure/migration-guide"));
  // No method names, so this entry's scan config carries an empty method list and relies on its
  // package names and host.
  out.push_back(provider_entry("GitHub", {"@octokit/rest", "octokit", "PyGithub"}, "api.github.com", {},
                               "2022-11-28", "",
                               "https://docs.github.com/en/rest/about-the-rest-api/api-versions"));
  return out;
}

records::ScanConfig provider_scan_config(const ProviderSpec& provider) {
  return records::ScanConfig{provider.sdk_packages, provider.base_urls, provider.method_patterns,
                             records::default_extensions()};
}

}  // namespace nolvex::inventory

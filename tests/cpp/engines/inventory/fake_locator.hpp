// A stand-in for the source-tree scan in the inventory and graph tests: each
// provider's scan, keyed by the provider's first SDK name, is given whole.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/inventory/inventory.hpp"

namespace nolvex::fixtures {

inline ast::Callsite site(std::string file, std::uint64_t line, std::uint64_t column, std::string pattern,
                          std::string content = "x") {
  return ast::Callsite{std::move(file), line, column, std::move(content), ast::CallsiteKind::MethodCall,
                       std::move(pattern), std::nullopt};
}

class FakeLocator {
 public:
  FakeLocator& scan(std::string first_sdk, std::vector<ast::Callsite> sites, std::uint64_t files_scanned = 1) {
    scans_[std::move(first_sdk)] = ast::CallsiteScan{std::move(sites), files_scanned, 0};
    return *this;
  }
  FakeLocator& scanned(std::string first_sdk, std::uint64_t files_scanned) {
    scans_[std::move(first_sdk)].files_scanned = files_scanned;
    return *this;
  }

  // What each scan was asked, in order: the root and the configuration.
  std::vector<std::pair<std::string, records::ScanConfig>>& asked() { return asked_; }

  inventory::CallsiteLocator locator() {
    return [this](std::string_view root, const records::ScanConfig& config) {
      asked_.emplace_back(std::string(root), config);
      auto it = config.sdk_names.empty() ? scans_.end() : scans_.find(config.sdk_names.front());
      return it == scans_.end() ? ast::CallsiteScan{} : it->second;
    };
  }

 private:
  std::map<std::string, ast::CallsiteScan> scans_;
  std::vector<std::pair<std::string, records::ScanConfig>> asked_;
};

}  // namespace nolvex::fixtures

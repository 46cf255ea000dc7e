// The inventory scan: one source-tree scan per catalogue provider, and the
// providers found at least once, in catalogue order, with their call-site
// counts, files and the catalogue's health verdict.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engines/ast/callsite.hpp"
#include "engines/inventory/catalogue.hpp"
#include "records/inventory_report.hpp"

namespace nolvex::inventory {

// The source-tree scan the inventory and the graph run, passed in so that
// tests can hand them scans of their own.
using CallsiteLocator = std::function<ast::CallsiteScan(std::string_view root, const records::ScanConfig& config)>;

records::InventoryReport build_inventory(std::string_view repo_root, const CallsiteLocator& locate);

// The report as pretty JSON.
std::string inventory_scan(std::string_view repo_root, const CallsiteLocator& locate);

}  // namespace nolvex::inventory

#include "engines/ast/callsite.hpp"

namespace nolvex::ast {

CallsiteScan locate_callsites(std::string_view /*root*/, const records::ScanConfig& /*config*/) {
  return {};
}

std::string write_callsite_scan(const CallsiteScan& scan) { return records::write_text(scan); }

}  // namespace nolvex::ast

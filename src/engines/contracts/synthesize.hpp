// Contract-test synthesis: the verification specs become suites of checks,
// written as one vitest or pytest file. The file is returned, never written.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/contracts/suites.hpp"

namespace nolvex::contracts {

enum class Dialect { Vitest, Pytest };

// The dialect that `lang` names, compared after full Unicode lower-casing.
[[nodiscard]] std::optional<Dialect> dialect_for(std::string_view lang);

struct FileHeader {
  std::string_view api_name;
  std::string_view old_version;
  std::string_view new_version;
};

[[nodiscard]] std::string render_vitest(const FileHeader& header,
                                        const std::vector<ContractSuite>& suites);
[[nodiscard]] std::string render_pytest(const FileHeader& header,
                                        const std::vector<ContractSuite>& suites);

// Reads the specs first, so an unreadable specs text is reported before a
// language that is not accepted.
[[nodiscard]] std::expected<std::string, std::string> synthesize_contracts(
    std::string_view api_name, std::string_view old_ver, std::string_view new_ver,
    std::string_view specs_json, std::string_view lang);

}  // namespace nolvex::contracts

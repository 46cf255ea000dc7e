/*
 * Reads a whole text as an array of verification specs; on failure it passes back only the
 * reader's error text.
 */
#include "records/verification_spec.hpp"

namespace nolvex::records {

std::expected<std::vector<VerificationSpec>, std::string> read_verification_specs(
    std::string_view text) {
  auto result = read_text<std::vector<VerificationSpec>>(text);
  if (!result) return std::unexpected(result.error().text());
  return std::move(*result);
}

}  // namespace nolvex::records

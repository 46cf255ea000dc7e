// A verification spec: one endpoint, its HTTP method and the fields a contract
// test must verify. Read as the whole specs argument of contract synthesis and
// as a list inside the maintenance plan; written inside the plan.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.hpp"

namespace nolvex::records {

struct VerificationSpec {
  std::string endpoint;
  std::string method;
  std::vector<std::string> fields_to_verify;

  friend bool operator==(const VerificationSpec&, const VerificationSpec&) = default;
};

template <>
struct Record<VerificationSpec> {
  static constexpr std::string_view name = "VerificationSpec";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("endpoint", &VerificationSpec::endpoint),
      required("method", &VerificationSpec::method),
      required("fields_to_verify", &VerificationSpec::fields_to_verify));
};

// The whole text as one array of specs; the error is the reader's text.
[[nodiscard]] std::expected<std::vector<VerificationSpec>, std::string> read_verification_specs(
    std::string_view text);

}  // namespace nolvex::records

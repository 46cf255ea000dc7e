// The summary of one OpenAPI description that the schema-diff result writes
// twice (old and new), as an object member of the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "json/pretty.hpp"
#include "records/record.hpp"

namespace nolvex::records {

struct SpecSummary {
  std::string title;
  std::string version;
  std::uint64_t endpoint_count = 0;
  friend bool operator==(const SpecSummary&, const SpecSummary&) = default;
};

template <>
struct Record<SpecSummary> {
  static constexpr std::string_view name = "SpecSummary";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("title", &SpecSummary::title),
      required("version", &SpecSummary::version),
      required("endpoint_count", &SpecSummary::endpoint_count));
};

inline void write_spec_summary(json::PrettyWriter& w, std::string_view key,
                               const SpecSummary& summary) {
  w.key(key);
  write_value(w, summary);
}

}  // namespace nolvex::records

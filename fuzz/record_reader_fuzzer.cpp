// Fuzzes one record reader, chosen at build time by NOLVEX_FUZZ_RECORD (one
// target per reader). Any bytes give a record or a message that ends in the
// reader's position inside the text; a plan that was read must also survive
// its pretty writer and reading back, as the report functions rely on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "records/plan.hpp"
#include "records/scan_config.hpp"
#include "records/verification_spec.hpp"
#include "records/workflow.hpp"

namespace {

using nolvex::fuzz::fail;

// "... at line L column C" with L and C inside `text`.
void check_message(std::string_view message, std::string_view text) {
  const std::string_view line_tag = " at line ";
  const std::size_t at = message.rfind(line_tag);
  if (at == std::string_view::npos) fail("a reader message without its position");
  std::size_t line = 0, column = 0;
  const std::string_view rest = message.substr(at + line_tag.size());
  const std::size_t col = rest.find(" column ");
  if (col == std::string_view::npos) fail("a reader message without its column");
  const std::string_view line_digits = rest.substr(0, col);
  const std::string_view col_digits = rest.substr(col + 8);
  auto all_digits = [](std::string_view s) {
    return !s.empty() && s.size() < 20 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(line_digits) || !all_digits(col_digits)) fail("a position that is not two numbers");
  line = std::stoull(std::string(line_digits));
  column = std::stoull(std::string(col_digits));
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (line < 1 || line > lines + 1) fail("an error line outside the text");
  if (column > text.size()) fail("an error column beyond the text");
}

template <class Result>
void check(const Result& result, std::string_view text, std::string_view prefix = {}) {
  if (result) return;
  if (!result.error().starts_with(prefix)) fail("a reader message without its prefix");
  check_message(result.error(), text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace r = nolvex::records;
#if NOLVEX_FUZZ_RECORD == 1
  check(r::parse_scan_config(text), text);
  (void)r::scan_config_argument(text);
#elif NOLVEX_FUZZ_RECORD == 2
  check(r::read_verification_specs(text), text);
#elif NOLVEX_FUZZ_RECORD == 3
  check(r::parse_workflow_def(text), text, r::kWorkflowParseErrorPrefix);
#elif NOLVEX_FUZZ_RECORD == 4
  auto plan = r::parse_maintenance_plan(text);
  check(plan, text);
  if (plan) {
    const std::string written = r::write_maintenance_plan(*plan);
    auto again = r::parse_maintenance_plan(written);
    if (!again) fail("a written plan does not read back");
    if (r::write_maintenance_plan(*again) != written) fail("a plan changed through its text");
  }
#else
#error "NOLVEX_FUZZ_RECORD selects the reader: 1 scan config, 2 specs, 3 workflow, 4 plan"
#endif
  return 0;
}

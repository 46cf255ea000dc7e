// Fuzzes contract synthesis. The input's first four lines are lang, api_name,
// old_ver and new_ver, the rest is the specs text. Generated source must keep
// one line per piece of its layout whatever the texts hold (no inserted text
// may break a line), carry no character that would end a literal or comment
// of its dialect, and be the same on a second call.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/contracts/synthesize.hpp"
#include "fuzz_input.hpp"
#include "records/verification_spec.hpp"

namespace {

using nolvex::fuzz::fail;

std::string_view take_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return line;
}

void check_source(std::string_view src, nolvex::contracts::Dialect dialect,
                  const std::vector<nolvex::records::VerificationSpec>& specs) {
  const bool pytest = dialect == nolvex::contracts::Dialect::Pytest;
  std::size_t lines = 4;
  for (const auto& spec : specs) lines += 3 + (pytest ? 4 : 3) * spec.fields_to_verify.size();
  if (static_cast<std::size_t>(std::count(src.begin(), src.end(), '\n')) != lines) {
    fail("an inserted text broke a line of the generated file");
  }
  for (std::size_t i = 0; i < src.size(); ++i) {
    const auto c = static_cast<unsigned char>(src[i]);
    if (c == '\r') fail("a raw carriage return in generated source");
    if (pytest && ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F)) {
      fail("a raw control character in generated pytest source");
    }
    if (!pytest && c == 0xE2 && i + 2 < src.size() && static_cast<unsigned char>(src[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(src[i + 2]) & 0xFE) == 0xA8) {
      fail("a raw line or paragraph separator in generated vitest source");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = nolvex::fuzz::strict_utf8(data, size);
  std::string_view rest = text;
  const std::string_view lang = take_line(rest);
  const std::string_view api = take_line(rest);
  const std::string_view old_ver = take_line(rest);
  const std::string_view new_ver = take_line(rest);
  const std::string_view specs_json = rest;

  auto source = nolvex::contracts::synthesize_contracts(api, old_ver, new_ver, specs_json, lang);
  auto specs = nolvex::records::read_verification_specs(specs_json);
  const auto dialect = nolvex::contracts::dialect_for(lang);
  if (!specs) {
    if (source || source.error() != specs.error()) fail("the specs reader's message did not come first");
    return 0;
  }
  if (!dialect) {
    if (source || !source.error().starts_with("Unsupported contract language: '")) {
      fail("an unaccepted language without its message");
    }
    return 0;
  }
  if (!source) fail("readable specs and an accepted language failed");
  check_source(*source, *dialect, *specs);
  nolvex::fuzz::check_text_result(text, *source, [&] {
    return *nolvex::contracts::synthesize_contracts(api, old_ver, new_ver, specs_json, lang);
  });
  return 0;
}

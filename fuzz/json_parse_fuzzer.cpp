// Fuzzes the generic JSON parse and the compact writer. Any bytes must give a
// value or a positioned error; a value must survive writing and reading back
// unchanged, and its compact text must be a fixed point of that round trip.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"

using nolvex::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = nolvex::json::parse(text);
  if (!parsed) {
    const auto& e = parsed.error();
    if (e.message.empty()) fail("an error without a message");
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (e.line < 1 || e.line > lines + 1) fail("an error line outside the text");
    if (e.column > size) fail("an error column beyond the text");
    const std::string suffix =
        " at line " + std::to_string(e.line) + " column " + std::to_string(e.column);
    const std::string shown = e.text();
    if (!shown.ends_with(suffix) || shown.size() != e.message.size() + suffix.size()) {
      fail("an error text that is not the message and its position");
    }
    return 0;
  }

  const std::string compact = nolvex::json::write_compact(*parsed);
  auto again = nolvex::json::parse(compact);
  if (!again) fail("the compact text of a value does not parse");
  if (!(*again == *parsed)) fail("a value changed through its compact text");
  if (nolvex::json::write_compact(*again) != compact) fail("the compact text is not stable");
  if (nolvex::fuzz::is_strict_utf8(text) && !nolvex::fuzz::is_strict_utf8(compact)) {
    fail("strict UTF-8 in, something else out");
  }
  return 0;
}

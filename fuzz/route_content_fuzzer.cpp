// Fuzzes route_content, the whole compression road. Besides crashes, leaks and
// undefined behaviour it checks what callers rely on: short texts come back
// as they are, the result is strict UTF-8 (the binding turns it into a str),
// and the same text gives the same result on a second call.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/compression/router.hpp"
#include "fuzz_input.hpp"

namespace {

using nolvex::compression::kMinRoutedBytes;

// Most roads start at the length floor, which random mutation reaches slowly;
// a short text is also routed lifted over it in one of three ways.
std::string lift(std::string text) {
  const std::size_t missing = kMinRoutedBytes - text.size();
  switch (text.size() % 3) {
    case 0:  // trailing line feeds keep a JSON array a JSON array
      text.append(missing, '\n');
      break;
    case 1: {  // many copies: logs and diffs with repeated lines and hunks
      const std::string unit = text;
      while (text.size() < 8 * kMinRoutedBytes) {
        text += '\n';
        text += unit;
      }
      break;
    }
    default:  // leading blanks exercise the trimming before the JSON test
      text.insert(0, missing, ' ');
      break;
  }
  return text;
}

void check_route(const std::string& content) {
  const std::string out = nolvex::compression::route_content(content);
  if (content.size() < kMinRoutedBytes && out != content) {
    nolvex::fuzz::fail("a text under the length floor came back changed");
  }
  nolvex::fuzz::check_text_result(content, out,
                                  [&] { return nolvex::compression::route_content(content); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string content = nolvex::fuzz::strict_utf8(data, size);
  check_route(content);
  if (content.size() < kMinRoutedBytes) check_route(lift(content));
  return 0;
}

// Fuzzes the text crusher on its own: search results, source code and plain
// text all end here, whatever the detector makes of them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/compression/text_crusher/text_crusher.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string content = nolvex::fuzz::strict_utf8(data, size);
  const std::string out = nolvex::compression::crush_text(content);
  nolvex::fuzz::check_text_result(content, out,
                                  [&] { return nolvex::compression::crush_text(content); });
  return 0;
}

// Fuzzes the log compressor on its own, ahead of the router's detection, so
// that every shape of log text reaches its classification and selection.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/compression/log_compressor.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string content = nolvex::fuzz::strict_utf8(data, size);
  const std::string out = nolvex::compression::compress_log(content);
  nolvex::fuzz::check_text_result(content, out,
                                  [&] { return nolvex::compression::compress_log(content); });
  return 0;
}

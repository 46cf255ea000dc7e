// Fuzzes one compressor of the text roads on its own, ahead of the router's
// detection, so that every shape of text reaches its reader and selection.
// NOLVEX_FUZZ_ROAD picks it at build time (one target per compressor).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engines/compression/diff_compressor.hpp"
#include "engines/compression/log_compressor.hpp"
#include "engines/compression/text_crusher/text_crusher.hpp"
#include "fuzz_input.hpp"

namespace {

std::string compress(std::string_view content) {
#if NOLVEX_FUZZ_ROAD == 1
  return nolvex::compression::compress_diff(content).compressed;
#elif NOLVEX_FUZZ_ROAD == 2
  return nolvex::compression::compress_log(content);
#elif NOLVEX_FUZZ_ROAD == 3
  return nolvex::compression::crush_text(content);
#else
#error "NOLVEX_FUZZ_ROAD selects the compressor: 1 diff, 2 log, 3 text"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string content = nolvex::fuzz::strict_utf8(data, size);
  const std::string out = compress(content);
  nolvex::fuzz::check_text_result(content, out, [&] { return compress(content); });
  return 0;
}

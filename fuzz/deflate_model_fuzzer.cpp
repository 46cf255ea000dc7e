// Holds the deflate model to zlib's own count on any bytes: the input as it
// is, and repeated so that it reaches across blocks and window moves.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hash/deflate_len.hpp"
#include "hash/deflate_model.hpp"

namespace {

void check(std::string_view text) {
  nolvex::hash::DeflateLength zlib;
  zlib.feed(text);
  const std::uint64_t expected = zlib.finish();
  const std::uint64_t modelled = nolvex::hash::modelled_deflate_len(text);
  if (modelled != expected) {
    std::fprintf(stderr, "deflate model says %llu bytes for %zu input bytes, zlib wrote %llu\n",
                 static_cast<unsigned long long>(modelled), text.size(), static_cast<unsigned long long>(expected));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text);
  if (size > 1) {
    // The first byte says how often the rest comes again, each time with one
    // byte changed so that the copies are not a single long match.
    const std::size_t copies = 1 + data[0] % 16;
    std::string grown;
    for (std::size_t i = 0; i < copies && grown.size() < (std::size_t{1} << 20); ++i) {
      grown.append(text.substr(1));
      grown[grown.size() - 1 - i % (size - 1)] ^= static_cast<char>(i);
    }
    check(grown);
  }
  return 0;
}

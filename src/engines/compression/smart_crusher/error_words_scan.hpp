// The two ways the error-word search reads a text, open to tests so each is
// checked on this machine: the portable one (SSE2 where there is SSE2), and
// one with AVX2 where the processor has it, chosen once per process.
#pragma once

#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NOLVEX_ERROR_SCAN_WIDE 1
#else
#define NOLVEX_ERROR_SCAN_WIDE 0
#endif

namespace nolvex::compression::error_scan {

// Whether an error word stands in the `size` bytes, ASCII letters of either
// case matching and every other byte a non-letter.
bool portable(const unsigned char* bytes, std::size_t size);
// The same; call it only when wide_available().
bool wide(const unsigned char* bytes, std::size_t size);
bool wide_available();
// Where the first word found stands, as find_error_word gives it.
std::size_t first_portable(const unsigned char* bytes, std::size_t size);
std::size_t first_wide(const unsigned char* bytes, std::size_t size);

}  // namespace nolvex::compression::error_scan

// The error words by which the crushers keep texts and members that report a
// failure: matched as substrings of the lower-cased text, so "terror" and
// "TIMEOUT" count.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace nolvex::compression {

inline constexpr std::array<std::string_view, 12> ERROR_WORDS = {
    "error", "exception", "failed", "failure", "critical", "fatal",
    "crash", "panic",     "abort",  "timeout", "denied",   "rejected",
};

// Whether any word stands in `text` lower-cased with the full Unicode
// mapping (found without building the lowered text).
bool mentions_error_word(std::string_view text);
// The same search, giving a position inside a word that stands there, such
// that no word ends before it; npos when none stands. Texts joined with
// non-letters between them are searched in one call this way, as no word
// spans two of them.
std::size_t find_error_word(std::string_view text);

}  // namespace nolvex::compression

// UTF-8 checks for bytes that come from the operating system (paths, the
// environment, platform messages) rather than from Python, which only ever
// hands over valid text.
#pragma once

#include <string>
#include <string_view>

namespace nolvex::text {

bool is_utf8(std::string_view bytes);

// The bytes with each maximal ill-formed subsequence replaced by one U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace nolvex::text

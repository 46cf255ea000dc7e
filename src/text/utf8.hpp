// Strict UTF-8 validation of outside bytes (file contents, file names) and the
// lossy form that shows such bytes as text: each maximal ill-formed subpart
// becomes one U+FFFD, as Python's "replace" error handler does.
#pragma once

#include <string>
#include <string_view>

namespace nolvex::text {

// No overlong forms, no surrogates, nothing above U+10FFFF, no truncation.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

void append_lossy_utf8(std::string& out, std::string_view bytes);
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

}  // namespace nolvex::text

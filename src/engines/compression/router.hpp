// route_and_compress: decides what kind of text it was given and runs the
// compressor for that kind; returns the compressor's result when it differs
// from the input, else the input. Never fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nolvex::compression {

// Inputs shorter than this (in bytes) come back unchanged.
inline constexpr std::size_t kMinRoutedBytes = 512;

std::string route_content(std::string_view content);

// The same result, or nothing when it is the input itself, so a caller that
// holds the input can hand it back without a copy.
[[nodiscard]] std::optional<std::string> route_content_changed(std::string_view content);

}  // namespace nolvex::compression

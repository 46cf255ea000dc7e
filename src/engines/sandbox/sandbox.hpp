// The process sandbox: the fixed answer of sandbox_check_supported.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nolvex::sandbox {

// Three entries: supported, platform, details. Where the Seatbelt sandbox does
// not exist (anything but macOS) the answer says so instead of claiming support.
std::vector<std::pair<std::string, std::string>> check_supported();

}  // namespace nolvex::sandbox

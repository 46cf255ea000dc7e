// The process sandbox: the fixed answer of sandbox_check_supported, and
// sandbox_apply, which confines the calling process for good with the
// Seatbelt profile that opens one worktree for reading and writing.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/sandbox/profile.hpp"
#include "engines/sandbox/seatbelt.hpp"

namespace nolvex::sandbox {

// Three entries: supported, platform, details. Where the Seatbelt sandbox does
// not exist (anything but macOS) the answer says so instead of claiming support.
std::vector<std::pair<std::string, std::string>> check_supported();

inline constexpr std::string_view kApplyFailed = "Sandbox application failed: ";

// Builds the profile and hands it to Seatbelt. Refused before the platform is
// asked: a profile holding NUL, then a worktree that is not absolute or whose
// canonical path is the file-system root (it would open the whole disk).
// Every failure text begins with kApplyFailed; success means confined.
[[nodiscard]] std::expected<void, std::string> apply(std::string_view worktree_path,
                                                     bool block_network, const Probes& probes,
                                                     const SeatbeltApi& seatbelt);

// The same with the machine's own probes and Seatbelt.
[[nodiscard]] std::expected<void, std::string> apply(std::string_view worktree_path,
                                                     bool block_network);

}  // namespace nolvex::sandbox

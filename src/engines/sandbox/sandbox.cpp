/*
 * Reports the platform this build targets and whether Seatbelt is there, fixed at compile time,
 * and applies the sandbox. apply builds the profile and refuses one holding NUL, a relative
 * worktree, or one that is the file-system root. Only then does it call Seatbelt's init with flags
 * 0. Every failure goes through failure(), so its text begins with kApplyFailed.
 */
#include "engines/sandbox/sandbox.hpp"

#include <cstddef>

#include "text/utf8.hpp"

namespace nolvex::sandbox {
namespace {

constexpr std::string_view kNulInProfile = "Profile contains null byte";
constexpr std::string_view kNotAbsolute = "worktree path must be absolute";
constexpr std::string_view kFileSystemRoot = "worktree path must not be the file-system root";
constexpr std::string_view kSeatbeltFailed = "macOS Seatbelt sandbox failed: ";
constexpr std::string_view kUnknownError = "Unknown sandbox_init error";

// Prefixes the message: failure("x") gives "Sandbox application failed: x".
std::unexpected<std::string> failure(std::string_view message) {
  std::string text(kApplyFailed);
  text.append(message);
  return std::unexpected(std::move(text));
}

// Whether the "." and ".." segments alone lead the path back to "/"; the test
// for a worktree that cannot be resolved, such as "/missing/..".
bool names_root_lexically(std::string_view path) {
  // Counts depth segment by segment, with ".." never going below zero: "/missing/.." goes to 1
  // then 0 and names the root, "/a/./b" ends at 2, and "/.." stays at 0.
  std::size_t depth = 0;
  std::size_t pos = 0;
  // The <= lets the segment after the last "/" be read; "/" yields two empty segments and depth 0.
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(pos, end - pos);
    if (segment == "..") {
      if (depth > 0) --depth;
    } else if (!segment.empty() && segment != ".") {
      ++depth;
    }
    pos = end + 1;
  }
  return depth == 0;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> check_supported() {
#if defined(__APPLE__)
  return {{"supported", "true"},
          {"platform", "macos"},
          {"details", "macOS Seatbelt sandbox available (sandbox_init API)"}};
#else
#if defined(__linux__)
  constexpr const char* platform = "linux";
#elif defined(_WIN32)
  constexpr const char* platform = "windows";
#elif defined(__FreeBSD__)
  constexpr const char* platform = "freebsd";
#else
  constexpr const char* platform = "unknown";
#endif
  return {{"supported", "false"},
          {"platform", platform},
          {"details", "Seatbelt sandbox is only available on macOS"}};
#endif
}

std::expected<void, std::string> apply(std::string_view worktree_path, bool block_network,
                                       const Probes& probes, const SeatbeltApi& seatbelt) {
  const Profile profile = build_profile(worktree_path, block_network, probes);
  if (profile.text.find('\0') != std::string::npos) return failure(kNulInProfile);
  if (!worktree_path.starts_with('/')) return failure(kNotAbsolute);
  // The canonical path decides when the worktree resolves; otherwise the lexical test does.
  const bool root = profile.canonical_worktree ? *profile.canonical_worktree == "/"
                                               : names_root_lexically(worktree_path);
  if (root) return failure(kFileSystemRoot);

  char* error = nullptr;
  // A zero return means the process is now confined; otherwise error may point to a message that
  // must go back through free_error.
  if (seatbelt.init(profile.text.c_str(), 0, &error) == 0) return {};
  std::string message(kSeatbeltFailed);
  if (error != nullptr) {
    // Released once, after the copy, even when copying throws.
    struct Release {
      const SeatbeltApi& api;
      char* text;
      ~Release() { api.free_error(text); }
    } release{seatbelt, error};
    // Invalid UTF-8 in the platform's message is replaced rather than rejected.
    message.append(text::lossy_utf8(error));
  } else {
    message.append(kUnknownError);
  }
  return failure(message);
}

std::expected<void, std::string> apply(std::string_view worktree_path, bool block_network) {
  // Builds fresh system probes and the platform's Seatbelt on each call.
  return apply(worktree_path, block_network, system_probes(), platform_seatbelt());
}

}  // namespace nolvex::sandbox

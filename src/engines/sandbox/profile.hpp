// The Seatbelt profile: a text in Seatbelt's profile language that opens the
// system's directories for reading, the worktree and the temporary
// directories for reading and writing, keeps credential and browser files
// under the home directory closed, and allows or blocks the network. What it
// asks of the machine comes in through Probes, so tests can give a fake one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nolvex::sandbox {

struct Probes {
  // Whether the path's status can be asked, following symbolic links.
  std::function<bool(const std::string& path)> exists;
  // The absolute path with every link, "." and ".." resolved, as raw bytes;
  // nullopt when it cannot be resolved.
  std::function<std::optional<std::string>(const std::string& path)> canonical;
  // The HOME environment variable's raw bytes, nullopt when unset.
  std::function<std::optional<std::string>()> home;
};

// stat, realpath and getenv. A path holding NUL neither exists nor resolves:
// the C calls would see a shorter path than the profile names.
Probes system_probes();

struct Profile {
  std::string text;
  // The worktree's canonical path (invalid UTF-8 replaced by U+FFFD).
  std::optional<std::string> canonical_worktree;
};

// Doubles every backslash, then puts one before every double quote, so the
// text cannot leave the quoted string it is written into.
std::string escape_profile_string(std::string_view path);

Profile build_profile(std::string_view worktree_path, bool block_network, const Probes& probes);

}  // namespace nolvex::sandbox

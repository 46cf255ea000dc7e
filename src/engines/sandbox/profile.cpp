/*
 * Builds a Seatbelt profile as text in a fixed order: the header rules, and the worktree for
 * reading and writing, as given and, when different, canonical. Next come the system directories
 * that exist, for reading, then the temporary directories and /dev that exist, for reading and
 * writing. After them come read and write denials for credential and browser entries under the
 * home directory, and last the network rules. Every path written goes through
 * escape_profile_string inside a subpath clause. Probes supplies existence, canonical paths and
 * HOME, and system_probes backs them with stat, realpath and getenv.
 */
#include "engines/sandbox/profile.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "text/utf8.hpp"

namespace nolvex::sandbox {
namespace {

// Deny by default, then allow process, sysctl, shared memory and Mach lookups, and reading "/"
// itself as a literal, not the tree beneath it.
constexpr std::array<std::string_view, 11> kFixedRules = {
    "(version 1)\n",
    "(deny default)\n",
    "(allow process-exec*)\n",
    "(allow process-fork)\n",
    "(allow process-info*)\n",
    "(allow sysctl-read)\n",
    "(allow ipc-posix-shm*)\n",
    "(allow mach-lookup)\n",
    "(allow mach-per-user-lookup)\n",
    "(allow mach-task-name)\n",
    "(allow file-read* (literal \"/\"))\n",
};

// Read-only, each added only when it exists on this machine.
constexpr std::array<std::string_view, 10> kSystemReadPaths = {
    "/usr", "/bin", "/sbin", "/etc", "/opt", "/System", "/Library", "/nix", "/private", "/var",
};

// The device directory is opened like the temporary ones, after them.
constexpr std::array<std::string_view, 5> kTempWritePaths = {
    "/tmp", "/var/tmp", "/private/tmp", "/private/var/tmp", "/dev",
};

// Relative to the home directory; each is denied for reading and writing only when it exists.
constexpr std::array<std::string_view, 26> kHomeDenyEntries = {
    ".ssh",
    ".aws",
    ".azure",
    ".gcloud",
    ".config/gcloud",
    ".docker/config.json",
    ".git-credentials",
    ".gitconfig",
    ".gnupg",
    ".bash_history",
    ".zsh_history",
    ".zshrc",
    ".bashrc",
    ".bash_profile",
    ".config",
    "Library/Application Support/Google",
    "Library/Application Support/Firefox",
    "Library/Application Support/BraveSoftware",
    "Library/Application Support/Chromium",
    "Library/Keychains",
    ".npmrc",
    ".yarnrc",
    ".yarnrc.yml",
    ".pypirc",
    ".kube",
    ".netrc",
};

constexpr std::array<std::string_view, 2> kNetworkAllowed = {
    "(allow network*)\n",
    "(allow system-socket)\n",
};

// Denies all network use, then reopens TCP on localhost and the mDNSResponder socket under both of
// its paths.
constexpr std::array<std::string_view, 6> kNetworkBlocked = {
    "(deny network*)\n",
    "(allow network-outbound (remote tcp \"localhost:*\"))\n",
    "(allow network-inbound (local tcp \"localhost:*\"))\n",
    "(allow network-bind (local tcp \"localhost:*\"))\n",
    "(allow network-outbound (path \"/private/var/run/mDNSResponder\"))\n",
    "(allow network-outbound (path \"/var/run/mDNSResponder\"))\n",
};

// Writes head, the escaped path in a subpath clause and the closing parentheses: head "(allow
// file-read*" with path "/w" gives (allow file-read* (subpath "/w")).
void append_rule(std::string& profile, std::string_view head, std::string_view path) {
  profile.append(head).append(" (subpath \"").append(escape_profile_string(path)).append("\"))\n");
}

void allow_read_subpath(std::string& profile, std::string_view path) {
  append_rule(profile, "(allow file-read*", path);
}

// Read and write are two separate rules over the same subpath.
void allow_read_write_subpath(std::string& profile, std::string_view path) {
  allow_read_subpath(profile, path);
  append_rule(profile, "(allow file-write*", path);
}

void deny_home_entries(std::string& profile, std::string_view home, const Probes& probes) {
  for (std::string_view entry : kHomeDenyEntries) {
    std::string path;
    path.reserve(home.size() + 1 + entry.size());
    // Joined without normalising: HOME "/Users/x/" gives "/Users/x//.ssh".
    path.append(home).append("/").append(entry);
    // Existence goes through the probe, which follows links; a missing entry adds no rule.
    if (!probes.exists(path)) continue;
    append_rule(profile, "(deny file-read*", path);
    append_rule(profile, "(deny file-write*", path);
  }
}

bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

std::string escape_profile_string(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 8);
  // Backslashes are doubled and quotes get one before them, so a"b\c becomes a\"b\\c; every other
  // byte, NUL included, passes through.
  for (char c : path) {
    if (c == '\\') {
      out.append("\\\\");
    } else if (c == '"') {
      out.append("\\\"");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Profile build_profile(std::string_view worktree_path, bool block_network, const Probes& probes) {
  Profile result;
  std::string& profile = result.text;
  profile.reserve(4096);
  for (std::string_view rule : kFixedRules) profile.append(rule);

  allow_read_write_subpath(profile, worktree_path);
  // The canonical path is kept, with invalid UTF-8 replaced, for the root check in apply; it gets
  // its own rules only when it differs from the given text.
  if (auto canonical = probes.canonical(std::string(worktree_path))) {
    result.canonical_worktree = text::lossy_utf8(*canonical);
    if (*result.canonical_worktree != worktree_path) {
      allow_read_write_subpath(profile, *result.canonical_worktree);
    }
  }

  // A directory such as /nix that is missing on this machine adds no rule.
  for (std::string_view path : kSystemReadPaths) {
    if (probes.exists(std::string(path))) allow_read_subpath(profile, path);
  }
  for (std::string_view path : kTempWritePaths) {
    if (probes.exists(std::string(path))) allow_read_write_subpath(profile, path);
  }

  // Seatbelt matches resolved paths, so the entries under HOME alone would
  // leave credentials open when HOME goes through a link or ends in "/": the
  // same entries are closed under the canonical home directory as well.
  if (auto home = probes.home(); home && text::is_valid_utf8(*home)) {
    // Reached only when HOME is set and valid UTF-8; otherwise no home entry is denied.
    deny_home_entries(profile, *home, probes);
    if (auto canonical = probes.canonical(*home)) {
      const std::string canonical_home = text::lossy_utf8(*canonical);
      if (canonical_home != *home) deny_home_entries(profile, canonical_home, probes);
    }
  }

  // Network rules come last, chosen by block_network.
  if (block_network) {
    for (std::string_view rule : kNetworkBlocked) profile.append(rule);
  } else {
    for (std::string_view rule : kNetworkAllowed) profile.append(rule);
  }
  return result;
}

Probes system_probes() {
  Probes probes;
  probes.exists = [](const std::string& path) {
    struct stat status {};
    // The NUL check comes first, since stat would read the path only up to its first NUL.
    return !holds_nul(path) && ::stat(path.c_str(), &status) == 0;
  };
  probes.canonical = [](const std::string& path) -> std::optional<std::string> {
    if (holds_nul(path)) return std::nullopt;
    // realpath with a null buffer allocates its result, which the unique_ptr frees with std::free
    // on every way out.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                                &std::free);
    if (resolved == nullptr) return std::nullopt;
    return std::string(resolved.get());
  };
  probes.home = []() -> std::optional<std::string> {
    // The environment's value is copied at once into the returned string.
    const char* value = std::getenv("HOME");
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  return probes;
}

}  // namespace nolvex::sandbox

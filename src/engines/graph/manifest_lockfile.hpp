// The manifest and lock-file readers: which package manager a repository
// root uses, which version its manifest declares for an SDK package and which
// exact version its lock file pins. Only files directly in the root are read.
// They fail closed: when the manager, the manifest or the declared version
// cannot be established the package is left out; only the exact version is
// softened, to the declared one less its leading '^' and then '~', when the
// lock file is absent or silent about the package.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/parse.hpp"
#include "json/value.hpp"

namespace nolvex::graph {

enum class PackageManager : std::uint8_t { Npm, Pnpm, Yarn, Cargo };

// The lock file of each manager, indexed by its value.
inline constexpr std::array<std::string_view, 4> kLockfileNames = {
    "package-lock.json", "pnpm-lock.yaml", "yarn.lock", "Cargo.lock"};

// "npm", "pnpm", "yarn", "cargo".
std::string_view as_str(PackageManager manager);
// "Cargo.toml" for cargo, "package.json" for the other three.
std::string_view manifest_name(PackageManager manager);

struct ManifestDependency {
  std::string package_name;
  std::string declared_version;
  std::string resolved_version;
  std::string manifest_path;  // the bare file name of the manifest
  PackageManager package_manager = PackageManager::Npm;

  friend bool operator==(const ManifestDependency&, const ManifestDependency&) = default;
};

[[nodiscard]] std::expected<PackageManager, std::string> detect_package_manager(std::string_view repo_root);

[[nodiscard]] std::expected<std::string, std::string> read_declared_version(std::string_view manifest,
                                                                            PackageManager manager,
                                                                            std::string_view package);

[[nodiscard]] std::expected<std::string, std::string> resolve_locked_version(std::string_view lock,
                                                                             PackageManager manager,
                                                                             std::string_view package);

// The declared version less every leading '^', then every leading '~'.
std::string fallback_version(std::string_view declared);

// One package: detection, manifest and lock file read afresh.
[[nodiscard]] std::expected<ManifestDependency, std::string> read_manifest_dependency(
    std::string_view repo_root, std::string_view package);

// The manifest and lock file of one root, detected and read once, with their
// JSON parsed once, for asking about many packages: each answer is the one
// `read_manifest_dependency` gives for the root as it was read.
class RootManifests {
 public:
  explicit RootManifests(std::string_view repo_root);

  [[nodiscard]] std::expected<ManifestDependency, std::string> dependency(std::string_view package) const;

 private:
  std::expected<PackageManager, std::string> manager_;
  std::expected<std::string, std::string> manifest_;        // text, or the failure of every package
  std::optional<std::expected<std::string, std::string>> lock_;  // absent lock: nullopt
  std::optional<std::expected<json::Value, json::ReadError>> manifest_json_;
  std::optional<std::expected<json::Value, json::ReadError>> lock_json_;
};

}  // namespace nolvex::graph

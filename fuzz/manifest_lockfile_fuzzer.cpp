// Fuzzes the manifest and lock-file readers on one file's bytes: the first
// byte picks the file kind, the rest is the file's text. Every read gives a
// version or one of the readers' messages; a version read line by line is a
// piece of the text, and asking again gives the same answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engines/graph/manifest_lockfile.hpp"
#include "fuzz_input.hpp"

namespace {

using nolvex::fuzz::fail;
using nolvex::graph::PackageManager;

// The same text is read once for each name: a plain name, a scoped name with '@' and '/', and a
// one-letter name.
constexpr std::string_view kPackages[] = {"stripe", "@stripe/stripe-node", "openai", "s"};

// A success passes. A failure must be the exact not-found text naming this package and lock file,
// or start with the package-lock.json parse prefix.
template <class Result>
void check_message(const Result& result, std::string_view package, std::string_view lock_name) {
  if (result) return;
  const std::string& m = result.error();
  const std::string not_found =
      "FAIL_CLOSED: Could not resolve exact version for '" + std::string(package) + "' in " + std::string(lock_name);
  if (m != not_found && !m.starts_with("Failed to parse package-lock.json: ")) fail("an unknown lock message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Empty input has no kind byte, so there is nothing to read.
  if (size == 0) return 0;
  // Kinds 0 and 1 are the two manifests and 2 to 5 index kLocks. A first byte of 9, for example,
  // gives kind 3, which is Pnpm.
  const unsigned kind = data[0] % 6;
  const std::string text = nolvex::fuzz::strict_utf8(data + 1, size - 1);
  namespace g = nolvex::graph;
  for (std::string_view package : kPackages) {
    if (kind < 2) {
      // The two manifests.
      const PackageManager manager = kind == 0 ? PackageManager::Npm : PackageManager::Cargo;
      // The expected value is compared with a second read so that any hidden state or
      // nondeterminism shows up as a failure.
      const auto declared = g::read_declared_version(text, manager, package);
      if (declared != g::read_declared_version(text, manager, package)) fail("a second read differs");
      if (declared) {
        if (!nolvex::fuzz::is_strict_utf8(*declared)) fail("a declared version that is not UTF-8");
        // Only a Cargo manifest's declared version is required to appear verbatim in the text.
        if (manager == PackageManager::Cargo && text.find(*declared) == std::string::npos) {
          fail("a Cargo.toml version that is not in the text");
        }
        const std::string fallback = g::fallback_version(*declared);
        // fallback_version must return a suffix of the declared version it was given.
        if (!declared->ends_with(fallback)) fail("a fallback that is not a tail of the declared version");
      } else {
        const std::string& m = declared.error();
        if (!m.starts_with("Failed to parse package.json: ") && !m.starts_with("FAIL_CLOSED: Dependency '") &&
            !m.starts_with("Dependency ")) {
          fail("an unknown manifest message");
        }
      }
      continue;
    }
    static constexpr PackageManager kLocks[] = {PackageManager::Npm, PackageManager::Pnpm, PackageManager::Yarn,
                                                PackageManager::Cargo};
    // kind is 2 to 5 here, so kind - 2 always falls inside kLocks.
    const PackageManager manager = kLocks[kind - 2];
    const auto locked = g::resolve_locked_version(text, manager, package);
    if (locked != g::resolve_locked_version(text, manager, package)) fail("a second read differs");
    // The lock file name is looked up by the manager's enum value, and the not-found message must
    // contain it.
    check_message(locked, package, g::kLockfileNames[static_cast<std::size_t>(manager)]);
    // The in-text check is skipped for npm lock results.
    if (locked && manager != PackageManager::Npm && text.find(*locked) == std::string::npos) {
      fail("a locked version that is not in the text");
    }
    if (locked && !nolvex::fuzz::is_strict_utf8(*locked)) fail("a locked version that is not UTF-8");
  }
  return 0;
}

/*
 * Checks build_profile's Seatbelt profile text and escape_profile_string against a FakeMachine
 * whose Probes answer from fixed tables. Every expected text is assembled in the same sequence:
 * the fixed preamble, worktree read-write pairs, read-only system paths, read-write scratch paths,
 * home denials, then one of two network tails chosen by the block flag. Each test compares the
 * whole text, so both which lines appear and their order are checked.
 */
#include "engines/sandbox/profile.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using nolvex::sandbox::build_profile;
using nolvex::sandbox::escape_profile_string;
using nolvex::sandbox::Probes;

// A machine made of a set of existing paths, a table of canonical paths and
// a HOME value; anything else neither exists nor resolves.
struct FakeMachine {
  std::set<std::string> present;
  std::map<std::string, std::string> canonical;
  std::optional<std::string> home;

  // The lambdas capture this, so the returned Probes must not outlive the FakeMachine. The tests
  // use them only within the build_profile call.
  Probes probes() const {
    return Probes{
        [this](const std::string& p) { return present.contains(p); },
        [this](const std::string& p) -> std::optional<std::string> {
          auto it = canonical.find(p);
          if (it == canonical.end()) return std::nullopt;
          return it->second;
        },
        [this] { return home; },
    };
  }
};

// Preamble that every expected profile starts with, whatever the worktree or machine.
const std::string kFixed =
    "(version 1)\n"
    "(deny default)\n"
    "(allow process-exec*)\n"
    "(allow process-fork)\n"
    "(allow process-info*)\n"
    "(allow sysctl-read)\n"
    "(allow ipc-posix-shm*)\n"
    "(allow mach-lookup)\n"
    "(allow mach-per-user-lookup)\n"
    "(allow mach-task-name)\n"
    "(allow file-read* (literal \"/\"))\n";

// Tail expected when blocking is on: all network access is denied except localhost TCP and the two
// mDNSResponder socket paths.
const std::string kNetworkBlocked =
    "(deny network*)\n"
    "(allow network-outbound (remote tcp \"localhost:*\"))\n"
    "(allow network-inbound (local tcp \"localhost:*\"))\n"
    "(allow network-bind (local tcp \"localhost:*\"))\n"
    "(allow network-outbound (path \"/private/var/run/mDNSResponder\"))\n"
    "(allow network-outbound (path \"/var/run/mDNSResponder\"))\n";

// Tail expected when blocking is off.
const std::string kNetworkAllowed = "(allow network*)\n(allow system-socket)\n";

// Read-write pair for one already escaped path, with the read line before the write line.
std::string read_write(const std::string& escaped) {
  return "(allow file-read* (subpath \"" + escaped + "\"))\n(allow file-write* (subpath \"" +
         escaped + "\"))\n";
}

// Deny pair for one already escaped path, in the same read-then-write order.
std::string deny(const std::string& escaped) {
  return "(deny file-read* (subpath \"" + escaped + "\"))\n(deny file-write* (subpath \"" +
         escaped + "\"))\n";
}

TEST(SandboxProfile, WholeTextForAFakeMachine) {
  FakeMachine machine;
  // /h/.netrc-not exists but is not a home entry the profile checks, so it gets no deny. /usr and
  // /bin get read access only; /tmp and /dev get read and write.
  machine.present = {"/usr", "/bin", "/tmp", "/dev", "/h/.ssh", "/h/.gitconfig", "/h/.netrc-not"};
  // The worktree canonicalises to a different path, so it gets a second pair. Its quote and
  // backslash appear escaped in the text but raw in canonical_worktree.
  machine.canonical = {{"/tmp/w\"x\\y", "/private/tmp/w\"x\\y"}};
  machine.home = "/h";

  const std::string middle =
      "(allow file-read* (subpath \"/tmp/w\\\"x\\\\y\"))\n"
      "(allow file-write* (subpath \"/tmp/w\\\"x\\\\y\"))\n"
      "(allow file-read* (subpath \"/private/tmp/w\\\"x\\\\y\"))\n"
      "(allow file-write* (subpath \"/private/tmp/w\\\"x\\\\y\"))\n"
      "(allow file-read* (subpath \"/usr\"))\n"
      "(allow file-read* (subpath \"/bin\"))\n"
      "(allow file-read* (subpath \"/tmp\"))\n"
      "(allow file-write* (subpath \"/tmp\"))\n"
      "(allow file-read* (subpath \"/dev\"))\n"
      "(allow file-write* (subpath \"/dev\"))\n"
      "(deny file-read* (subpath \"/h/.ssh\"))\n"
      "(deny file-write* (subpath \"/h/.ssh\"))\n"
      "(deny file-read* (subpath \"/h/.gitconfig\"))\n"
      "(deny file-write* (subpath \"/h/.gitconfig\"))\n";

  const auto blocked = build_profile("/tmp/w\"x\\y", true, machine.probes());
  EXPECT_EQ(blocked.text, kFixed + middle + kNetworkBlocked);
  EXPECT_EQ(blocked.canonical_worktree, "/private/tmp/w\"x\\y");
  EXPECT_EQ(build_profile("/tmp/w\"x\\y", false, machine.probes()).text,
            kFixed + middle + kNetworkAllowed);
}

TEST(SandboxProfile, EveryTablePathInItsOrder) {
  FakeMachine machine;
  // The set sorts these, yet the output must follow the profile's own table order, which the two
  // loops below spell out.
  machine.present = {"/var", "/private", "/nix", "/Library", "/System", "/opt", "/etc", "/sbin",
                     "/bin", "/usr", "/dev", "/private/var/tmp", "/private/tmp", "/var/tmp", "/tmp"};
  std::string expected = kFixed + read_write("/w");
  for (const char* p : {"/usr", "/bin", "/sbin", "/etc", "/opt", "/System", "/Library", "/nix",
                        "/private", "/var"}) {
    expected += "(allow file-read* (subpath \"" + std::string(p) + "\"))\n";
  }
  for (const char* p : {"/tmp", "/var/tmp", "/private/tmp", "/private/var/tmp", "/dev"}) {
    expected += read_write(p);
  }
  EXPECT_EQ(build_profile("/w", false, machine.probes()).text, expected + kNetworkAllowed);

  const std::vector<std::string> entries = {
      ".ssh", ".aws", ".azure", ".gcloud", ".config/gcloud", ".docker/config.json",
      ".git-credentials", ".gitconfig", ".gnupg", ".bash_history", ".zsh_history", ".zshrc",
      ".bashrc", ".bash_profile", ".config", "Library/Application Support/Google",
      "Library/Application Support/Firefox", "Library/Application Support/BraveSoftware",
      "Library/Application Support/Chromium", "Library/Keychains", ".npmrc", ".yarnrc",
      ".yarnrc.yml", ".pypirc", ".kube", ".netrc"};
  FakeMachine home;
  home.home = "/u";
  std::string denies;
  // Entries go into the set in reverse, yet the denies must come out in list order.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) home.present.insert("/u/" + *it);
  for (const auto& e : entries) denies += deny("/u/" + e);
  EXPECT_EQ(build_profile("/w", true, home.probes()).text,
            kFixed + read_write("/w") + denies + kNetworkBlocked);
}

TEST(SandboxProfile, CanonicalWorktreePairOnlyWhenItDiffers) {
  struct Case {
    std::optional<std::string> canonical;
    std::string pairs;
  };
  const std::vector<Case> cases = {
      {std::nullopt, read_write("/w")},
      {"/w", read_write("/w")},
      {"/real/w", read_write("/w") + read_write("/real/w")},
      // Bytes that are not UTF-8 are written, and compared, as U+FFFD.
      {"/w\xff", read_write("/w") + read_write("/w\xEF\xBF\xBD")},
  };
  for (const Case& c : cases) {
    FakeMachine machine;
    // Only the worktree's canonical entry is set, so the cases differ just in the worktree pairs.
    if (c.canonical) machine.canonical["/w"] = *c.canonical;
    EXPECT_EQ(build_profile("/w", false, machine.probes()).text, kFixed + c.pairs + kNetworkAllowed)
        << c.canonical.value_or("(none)");
  }
  // Once its bad byte becomes U+FFFD, the canonical path equals the worktree text, so the two
  // compare equal and no second pair is written.
  FakeMachine lossy;
  lossy.canonical["/w\xEF\xBF\xBD"] = "/w\xff";
  EXPECT_EQ(build_profile("/w\xEF\xBF\xBD", false, lossy.probes()).text,
            kFixed + read_write("/w\xEF\xBF\xBD") + kNetworkAllowed);
}

TEST(SandboxProfile, HomeEntries) {
  struct Case {
    const char* what;
    std::optional<std::string> home;
    std::set<std::string> present;
    std::map<std::string, std::string> canonical;
    std::string denies;
  };
  // With HOME unset no denies appear even though /.ssh exists, and a non-UTF-8 HOME is skipped.
  // /h/.kube/x does not make /h/.kube count. A linked home gives HOME's entries, then those of the
  // canonical home. A trailing slash is joined as given, producing /h//.ssh.
  const std::vector<Case> cases = {
      {"HOME unset", std::nullopt, {"/.ssh", "/h/.ssh"}, {}, ""},
      {"HOME not UTF-8", "/h\xff", {"/h\xff/.ssh"}, {}, ""},
      {"only existing entries", "/h", {"/h/.gitconfig", "/h/.ssh", "/h/.kube/x"}, {},
       deny("/h/.ssh") + deny("/h/.gitconfig")},
      {"canonical home equal to HOME", "/h", {"/h/.ssh"}, {{"/h", "/h"}}, deny("/h/.ssh")},
      {"home through a link", "/link/h", {"/link/h/.ssh", "/real/h/.ssh", "/real/h/.aws"},
       {{"/link/h", "/real/h"}}, deny("/link/h/.ssh") + deny("/real/h/.ssh") + deny("/real/h/.aws")},
      {"trailing slash", "/h/", {"/h//.ssh", "/h/.ssh"}, {{"/h/", "/h"}},
       deny("/h//.ssh") + deny("/h/.ssh")},
      {"home with quotes", "/h\"q", {"/h\"q/.ssh"}, {}, deny("/h\\\"q/.ssh")},
  };
  for (const Case& c : cases) {
    FakeMachine machine{c.present, c.canonical, c.home};
    EXPECT_EQ(build_profile("/w", false, machine.probes()).text,
              kFixed + read_write("/w") + c.denies + kNetworkAllowed)
        << c.what;
  }
}

TEST(SandboxProfile, EscapesEveryInsertedPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      // Backslashes are doubled first: the one put before a quote stays single.
      {"\\\"", "\\\\\\\""},
      {"\"\\", "\\\"\\\\"},
      {"a\nb", "a\nb"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_profile_string(in), out) << in;

  FakeMachine machine;
  // With no probe answering, only the escaped worktree pair sits between the preamble and the
  // network tail.
  EXPECT_EQ(build_profile("/w/a\"b\\c\nd", true, machine.probes()).text,
            kFixed + read_write("/w/a\\\"b\\\\c\nd") + kNetworkBlocked);
}

}  // namespace

#include "engines/sandbox/sandbox.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace sandbox = nolvex::sandbox;
using nolvex::sandbox::build_profile;
using nolvex::sandbox::Probes;
using nolvex::sandbox::SeatbeltApi;

// A Seatbelt that records how it was called and answers as told. It lives in
// this test binary only: no build of the module can reach it.
struct FakeSeatbelt {
  // All state is static because SeatbeltApi holds plain function pointers, which cannot carry a
  // captured object. reset must run before each apply call.
  static inline int answer = 0;
  static inline std::optional<std::string> error_text;
  static inline int init_calls = 0;
  static inline std::vector<char*> freed;
  static inline char* handed_out = nullptr;
  static inline std::string profile;
  // Starts at a non-zero value, so a later 0 can only have come from apply.
  static inline std::uint64_t flags = 99;
  static inline bool error_null_on_entry = false;

  static void reset(int result, std::optional<std::string> error) {
    answer = result;
    error_text = std::move(error);
    init_calls = 0;
    freed.clear();
    handed_out = nullptr;
    profile.clear();
    flags = 99;
    error_null_on_entry = false;
  }

  static int init(const char* text, std::uint64_t f, char** error) {
    ++init_calls;
    profile = text;
    flags = f;
    // Records whether apply cleared the error slot before the call.
    error_null_on_entry = *error == nullptr;
    if (error_text) {
      // The text is copied into malloc'd memory so that free_error can release it with free. The
      // tests can then match the freed pointer against handed_out.
      handed_out = static_cast<char*>(std::malloc(error_text->size() + 1));
      std::memcpy(handed_out, error_text->c_str(), error_text->size() + 1);
      *error = handed_out;
    }
    return answer;
  }

  static void free_error(char* error) {
    freed.push_back(error);
    std::free(error);
  }

  static constexpr SeatbeltApi api{&init, &free_error};
};

// Only /tmp exists and HOME is /h, which has no canonical form, so no home denies appear. Every
// other path canonicalises to the given value, or to nothing.
Probes machine(std::optional<std::string> canonical_of_worktree) {
  return Probes{
      [](const std::string& p) { return p == "/tmp"; },
      [canonical_of_worktree](const std::string& p) -> std::optional<std::string> {
        if (p == "/h") return std::nullopt;
        return canonical_of_worktree;
      },
      [] { return std::optional<std::string>("/h"); },
  };
}

TEST(SandboxApply, RefusedBeforeThePlatformIsAsked) {
  struct Case {
    std::string worktree;
    std::optional<std::string> canonical;
    std::string message;
  };
  // Refusals come in this order: a NUL byte first, then a relative path, judged on the path as
  // given rather than its canonical form, then the root. The root is found either lexically
  // (/a/.., //, /missing/../.) or through the canonical path (/link-to-root).
  const std::vector<Case> cases = {
      {std::string("/tmp/a\0b", 8), std::nullopt, "Profile contains null byte"},
      // The NUL refusal comes first, even for a path that is also relative.
      {std::string("a\0", 2), std::nullopt, "Profile contains null byte"},
      {"", std::nullopt, "worktree path must be absolute"},
      {"work", "/home/u/work", "worktree path must be absolute"},
      {"./w", std::nullopt, "worktree path must be absolute"},
      {"/", "/", "worktree path must not be the file-system root"},
      {"/a/..", "/", "worktree path must not be the file-system root"},
      {"//", std::nullopt, "worktree path must not be the file-system root"},
      {"/missing/../.", std::nullopt, "worktree path must not be the file-system root"},
      {"/link-to-root", "/", "worktree path must not be the file-system root"},
  };
  for (const Case& c : cases) {
    FakeSeatbelt::reset(0, std::nullopt);
    const auto result = sandbox::apply(c.worktree, true, machine(c.canonical), FakeSeatbelt::api);
    ASSERT_FALSE(result) << c.worktree;
    EXPECT_EQ(result.error(), "Sandbox application failed: " + c.message) << c.worktree;
    EXPECT_EQ(FakeSeatbelt::init_calls, 0) << c.worktree;
  }
}

TEST(SandboxApply, HandsTheProfileToThePlatform) {
  // /..w names a directory rather than a parent step, and /missing/x/.. reduces to /missing, so
  // none of these is the root.
  for (const char* worktree : {"/w", "/a/../b", "/..w", "/missing/x/.."}) {
    for (bool block : {false, true}) {
      FakeSeatbelt::reset(0, std::nullopt);
      const auto result = sandbox::apply(worktree, block, machine(std::nullopt), FakeSeatbelt::api);
      EXPECT_TRUE(result) << worktree;
      EXPECT_EQ(FakeSeatbelt::init_calls, 1);
      // The profile equals build_profile on the unchanged worktree, so apply does not normalise
      // the path first.
      EXPECT_EQ(FakeSeatbelt::profile, build_profile(worktree, block, machine(std::nullopt)).text);
      EXPECT_EQ(FakeSeatbelt::flags, 0u);
      EXPECT_TRUE(FakeSeatbelt::error_null_on_entry);
      EXPECT_TRUE(FakeSeatbelt::freed.empty());
    }
  }
}

TEST(SandboxApply, PlatformRefusal) {
  struct Case {
    int answer;
    std::optional<std::string> error;
    std::string message;
  };
  // Any non-zero answer fails. A missing error text gives a fixed message, an empty one stays
  // empty, and each byte that is not UTF-8 becomes U+FFFD.
  const std::vector<Case> cases = {
      {1, "profile syntax error", "profile syntax error"},
      {-1, std::nullopt, "Unknown sandbox_init error"},
      {1, std::string("bad \xff\xfe byte"), "bad \xEF\xBF\xBD\xEF\xBF\xBD byte"},
      {1, "", ""},
  };
  for (const Case& c : cases) {
    FakeSeatbelt::reset(c.answer, c.error);
    const auto result = sandbox::apply("/w", false, machine(std::nullopt), FakeSeatbelt::api);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Sandbox application failed: macOS Seatbelt sandbox failed: " + c.message);
    EXPECT_EQ(FakeSeatbelt::init_calls, 1);
    // apply must free the platform's text exactly once, and only when one was handed out.
    if (c.error) {
      ASSERT_EQ(FakeSeatbelt::freed.size(), 1u);
      EXPECT_EQ(FakeSeatbelt::freed[0], FakeSeatbelt::handed_out);
    } else {
      EXPECT_TRUE(FakeSeatbelt::freed.empty());
    }
  }
}

#if !defined(__APPLE__)
TEST(SandboxApply, StandInNeverConfines) {
  const auto& seatbelt = nolvex::sandbox::platform_seatbelt();
  char* error = nullptr;
  EXPECT_NE(seatbelt.init("(version 1)\n(allow default)\n", 0, &error), 0);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "Seatbelt is not available on this system; the process was not confined");
  seatbelt.free_error(error);
  // A null error slot is accepted and is still reported as failure.
  EXPECT_NE(seatbelt.init("", 0, nullptr), 0);

  const std::string worktree = std::filesystem::temp_directory_path().string();
  for (bool block : {false, true}) {
    const auto result = sandbox::apply(worktree, block);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Sandbox application failed: macOS Seatbelt sandbox failed: Seatbelt is not "
              "available on this system; the process was not confined");
  }
}
#endif

TEST(SandboxApply, SystemProbes) {
  const Probes probes = nolvex::sandbox::system_probes();
  // The process id keeps concurrent runs apart, and remove_all clears anything left from an
  // earlier run.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("nolvex-sandbox-probe-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "real");
  std::filesystem::create_symlink(dir / "real", dir / "link");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  // Expected paths start from the resolved directory, since the temporary directory may itself be
  // reached through a link.
  const std::string d = std::filesystem::canonical(dir).string();

  EXPECT_TRUE(probes.exists(d + "/real"));
  EXPECT_TRUE(probes.exists(d + "/link"));
  // exists follows links, so a dangling link counts as missing.
  EXPECT_FALSE(probes.exists(d + "/dangling"));
  EXPECT_FALSE(probes.exists(d + "/missing"));
  // The C call would see the path cut at the NUL, which exists.
  EXPECT_FALSE(probes.exists(d + std::string("/real\0x", 7)));
  // canonical resolves the link and drops the . step and the trailing slash. An unresolvable path
  // gives nullopt.
  EXPECT_EQ(probes.canonical(d + "/link/./"), d + "/real");
  EXPECT_EQ(probes.canonical(d + "/real/.."), d);
  EXPECT_EQ(probes.canonical(d + "/dangling"), std::nullopt);
  EXPECT_EQ(probes.canonical(d + std::string("/real\0x", 7)), std::nullopt);
  std::filesystem::remove_all(dir);

  const char* saved = std::getenv("HOME");
  // The value is copied before setenv, which may invalidate the pointer getenv returned.
  const std::optional<std::string> home = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("HOME", "/h\xff", 1);
  // home returns HOME's bytes unchanged, with no UTF-8 check.
  EXPECT_EQ(probes.home(), "/h\xff");
  ::unsetenv("HOME");
  EXPECT_EQ(probes.home(), std::nullopt);
  // HOME is restored only if it was set; if it was unset, it stays unset.
  if (home) ::setenv("HOME", home->c_str(), 1);
}

}  // namespace

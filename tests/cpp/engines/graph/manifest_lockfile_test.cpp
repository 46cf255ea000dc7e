/*
 * Tests how a dependency's declared and locked versions are read from a project root.
 * detect_package_manager picks a manager from the first known lock or manifest name present.
 * read_declared_version reads package.json or Cargo.toml text, resolve_locked_version reads each
 * lock format, and fallback_version strips leading range marks when no lock answers.
 * read_manifest_dependency runs these in turn and applies the file rules: regular files only,
 * links only inside the root, no NUL in a path. RootManifests reads a root once and must answer as
 * read_manifest_dependency does per package.
 */
#include "engines/graph/manifest_lockfile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engines/graph/root_file.hpp"
#include "engines/graph/temp_root.hpp"

namespace {

using namespace nolvex::graph;
using nolvex::fixtures::Files;
using nolvex::fixtures::TempRoot;
namespace fs = std::filesystem;

// The smallest manifest used below: one stripe requirement whose fallback, with the caret
// stripped, is "14.2.0".
const std::string kPj = R"({"dependencies": {"stripe": "^14.2.0"}})";

// kLockfileNames is indexed by the enum's underlying value, so enumerator order and array order
// must agree. The three JavaScript managers share package.json.
TEST(PackageManager, TextsAndFiles) {
  const std::pair<PackageManager, std::array<std::string_view, 3>> rows[] = {
      {PackageManager::Npm, {"npm", "package-lock.json", "package.json"}},
      {PackageManager::Pnpm, {"pnpm", "pnpm-lock.yaml", "package.json"}},
      {PackageManager::Yarn, {"yarn", "yarn.lock", "package.json"}},
      {PackageManager::Cargo, {"cargo", "Cargo.lock", "Cargo.toml"}},
  };
  for (const auto& [manager, texts] : rows) {
    EXPECT_EQ(as_str(manager), texts[0]);
    EXPECT_EQ(kLockfileNames[static_cast<std::size_t>(manager)], texts[1]);
    EXPECT_EQ(manifest_name(manager), texts[2]);
  }
}

TEST(DetectPackageManager, FirstPresentFileDecides) {
  const std::pair<std::vector<std::string>, PackageManager> rows[] = {
      {{"package.json"}, PackageManager::Npm},
      {{"package-lock.json", "yarn.lock"}, PackageManager::Yarn},
      {{"pnpm-lock.yaml", "yarn.lock", "package-lock.json"}, PackageManager::Pnpm},
      {{"Cargo.lock", "package.json"}, PackageManager::Cargo},
      {{"Cargo.lock", "package-lock.json"}, PackageManager::Npm},
  };
  for (const auto& [names, want] : rows) {
    TempRoot root;
    for (const auto& n : names) root.write(n, "");
    const auto got = detect_package_manager(root.path());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, want) << names.front();
  }
  // A directory of a detection name exists as well.
  TempRoot dir;
  // Detection only asks whether the name exists, so a directory called yarn.lock still selects
  // Yarn.
  fs::create_directory(dir.at("yarn.lock"));
  EXPECT_EQ(detect_package_manager(dir.path()), PackageManager::Yarn);
}

// Cargo.toml is not a detection name, so a root holding only it fails. The root is debug-quoted,
// with quote, backslash and tab escaped, and a path that does not exist fails the same way.
TEST(DetectPackageManager, NothingToDetectQuotesTheRoot) {
  TempRoot root(Files{{"Cargo.toml", "[dependencies]\n"}});
  EXPECT_EQ(detect_package_manager(root.path()).error(),
            "FAIL_CLOSED: Unable to detect package manager in directory: \"" + root.path() + "\"");
  EXPECT_EQ(detect_package_manager(root.path() + "/a\"b\\c\td").error(),
            "FAIL_CLOSED: Unable to detect package manager in directory: \"" + root.path() +
                "/a\\\"b\\\\c\\td\"");
}

// Each row runs under all three JavaScript managers. dependencies is read before devDependencies,
// and a non-string value there passes on to devDependencies. peerDependencies is not read, and
// keys match case-sensitively. A non-object section or top-level value counts as not found. Parse
// errors carry line and column, and a leading byte-order mark fails at column 1.
TEST(ReadDeclaredVersion, PackageJson) {
  struct Row {
    std::string manifest;
    std::string package;
    std::string want;  // the version, or the message
    bool ok;
  };
  const Row rows[] = {
      {kPj, "stripe", "^14.2.0", true},
      {R"({"dependencies": {"stripe": "1"}, "devDependencies": {"stripe": "2"}})", "stripe", "1", true},
      {R"({"devDependencies": {"@stripe/stripe-node": "~2.0"}})", "@stripe/stripe-node", "~2.0", true},
      {R"({"dependencies": {"stripe": 14}, "devDependencies": {"stripe": "~13.0.0"}})", "stripe", "~13.0.0", true},
      // Duplicate keys: the later member stands.
      {R"({"dependencies": {"stripe": "1", "stripe": "2"}})", "stripe", "2", true},
      {R"({"dependencies": {"Stripe": "1"}, "peerDependencies": {"stripe": "1"}})", "stripe",
       "FAIL_CLOSED: Dependency 'stripe' not found in package.json manifest", false},
      {R"({"dependencies": ["stripe"]})", "stripe",
       "FAIL_CLOSED: Dependency 'stripe' not found in package.json manifest", false},
      {R"(["stripe"])", "stripe", "FAIL_CLOSED: Dependency 'stripe' not found in package.json manifest", false},
      {"{\"dependencies\": {\"stripe\": \"1\"}", "stripe",
       "Failed to parse package.json: EOF while parsing an object at line 1 column 32", false},
      {"\xEF\xBB\xBF{}", "stripe", "Failed to parse package.json: expected value at line 1 column 1", false},
  };
  for (const Row& row : rows) {
    for (PackageManager m : {PackageManager::Npm, PackageManager::Pnpm, PackageManager::Yarn}) {
      const auto got = read_declared_version(row.manifest, m, row.package);
      ASSERT_EQ(got.has_value(), row.ok) << row.manifest;
      EXPECT_EQ(row.ok ? *got : got.error(), row.want) << row.manifest;
    }
  }
}

// Cargo.toml is scanned line by line with no regard to tables. The first trimmed line with the
// name, blanks, then "=" supplies the value. A quoted value ends at its closing quote, so a later
// comment or inner "=" is ignored. An inline table gives its version key in any position, and an
// unquoted value is taken as written.
TEST(ReadDeclaredVersion, CargoToml) {
  const std::pair<std::string, std::string> rows[] = {
      {"[dependencies]\nstripe = \"0.25\"\n", "0.25"},
      {"  stripe = \"0.25\"  \r\n", "0.25"},
      // A comment after the closing quote is not part of the version.
      {"stripe = \"0.25\" # pinned = yes\n", "0.25"},
      {"stripe = \"0.25\"#pinned\n", "0.25"},
      // An '=' inside the quoted requirement belongs to it.
      {"stripe = \"=0.25.4\"\n", "=0.25.4"},
      {"stripe = \">=0.25, <0.30\"\n", ">=0.25, <0.30"},
      {"stripe = { version = \"0.25\", features = [\"x\"] } # c\n", "0.25"},
      {"stripe = {features=[\"x\"],version=\"0.26\"}\n", "0.26"},
      {"stripe = { path = \"../stripe\" }\n", "{ path"},
      // Table headers play no part: the first matching line wins.
      {"[features]\nstripe = [\"dep:stripe\"]\n[dependencies]\nstripe = \"1\"\n", "[\"dep:stripe\"]"},
      {"stripe-rust = \"9\"\nstripe.workspace = true\nstripe = \"1\"\n", "1"},
      {"stripe =1.0\n", "1.0"},
  };
  for (const auto& [manifest, want] : rows) {
    const auto got = read_declared_version(manifest, PackageManager::Cargo, "stripe");
    ASSERT_TRUE(got) << manifest << got.error();
    EXPECT_EQ(*got, want) << manifest;
  }
  // Not found: an empty manifest, a name joined straight to "=", a commented line, or only another
  // package. This message carries no FAIL_CLOSED mark and no quotes.
  for (std::string_view manifest : {"", "stripe=\"1\"\n", "# stripe = \"1\"\n", "[dependencies]\nopenai = \"1\""}) {
    EXPECT_EQ(read_declared_version(manifest, PackageManager::Cargo, "stripe").error(),
              "Dependency stripe not found in Cargo.toml")
        << manifest;
  }
}

// npm reads the "node_modules/<name>" package version, else dependencies.<name>.version; nested
// installs and numbers do not count. Yarn takes an entry whose header lists a "<name>@" spec and
// ends in ':', then its first version line with a value, in either form, quoted or not. Cargo
// needs name before version in one [[package]] block. Pnpm takes a key "<name>@<version>" cut at
// '_' or '(', an exact dependencies line, or an importer version line, but refuses a range.
TEST(ResolveLockedVersion, EachFormat) {
  struct Row {
    PackageManager manager;
    std::string lock;
    std::string want;  // empty optional: not resolved
    bool ok;
  };
  const Row rows[] = {
      {PackageManager::Npm, R"({"packages": {"node_modules/stripe": {"version": "14.5.0"}}})", "14.5.0", true},
      {PackageManager::Npm,
       R"({"packages": {"node_modules/stripe": {"resolved": "x"}}, "dependencies": {"stripe": {"version": "14.1.0"}}})",
       "14.1.0", true},
      {PackageManager::Npm, R"({"packages": [], "dependencies": {"stripe": {"version": "14.1.0"}}})", "14.1.0", true},
      {PackageManager::Npm, R"({"packages": {"node_modules/x/node_modules/stripe": {"version": "1"}}})", "", false},
      {PackageManager::Npm, R"({"dependencies": {"stripe": {"version": 14}}})", "", false},
      {PackageManager::Yarn, "# yarn lockfile v1\n\n\nstripe@^14.2.0:\n  version \"14.5.0\"\n", "14.5.0", true},
      {PackageManager::Yarn, "\"stripe@npm:^14.2.0\":\n  version: 14.5.0\n", "14.5.0", true},
      {PackageManager::Yarn, "stripe@^1, stripe@^2:\n  resolved \"x\"\n  version '2.1.0'\n", "2.1.0", true},
      // A header without its colon is passed over outside an entry.
      {PackageManager::Yarn, "  version \"9.9.9\"\nstripe@^14.2.0\n  version \"1.0.0\"\n", "", false},
      // A blank line ends the entry; another header does not.
      {PackageManager::Yarn, "stripe@^1:\n  resolved \"x\"\n\n  version \"3.0.0\"\n", "", false},
      {PackageManager::Yarn, "stripe@^1:\nother@^1:\n  version \"4.0.0\"\n", "4.0.0", true},
      {PackageManager::Yarn, "stripe@^1:\n  version\n  version \"5.0.0\"\n", "5.0.0", true},
      {PackageManager::Yarn, "stripe-node@^1:\n  version \"6.0.0\"\n", "", false},
      {PackageManager::Cargo, "version = 3\n\n[[package]]\nname = \"stripe\"\nversion = \"0.25.4\"\n", "0.25.4", true},
      {PackageManager::Cargo, "[[package]]\nname = \"stripe\"\n[[package]]\nname = \"x\"\nversion = \"1.0.0\"\n", "",
       false},
      {PackageManager::Cargo, "[[package]]\nversion = \"1.0.0\"\nname = \"stripe\"\n", "", false},
      {PackageManager::Cargo, "[[package]]\nname = \"stripe\"\nversion = \"\"\n", "", true},
      {PackageManager::Pnpm, "packages:\n  /stripe@14.5.0_peer@1.0.0:\n    resolution: x\n", "14.5.0", true},
      {PackageManager::Pnpm, "packages:\n  /stripe@14.5.0:\n", "14.5.0", true},
      {PackageManager::Pnpm, "  'stripe@14.5.0(peer@1.0.0)':\n", "14.5.0", true},
      {PackageManager::Pnpm, "dependencies:\n  stripe: 14.5.0\n", "14.5.0", true},
      {PackageManager::Pnpm, "      stripe: 14.1.0(typescript@5.3.3)\n", "14.1.0", true},
      {PackageManager::Pnpm, "dependencies:\n  stripe: ^14.0.0\n", "", false},
      // The first pass wins over an importer block found later.
      {PackageManager::Pnpm, "importers:\n  .:\n    dependencies:\n      stripe:\n        version: 2.0.0\n"
                             "packages:\n  /stripe@1.0.0:\n",
       "1.0.0", true},
      {PackageManager::Pnpm,
       "lockfileVersion: '9.0'\n\nimporters:\n\n  .:\n    dependencies:\n      stripe:\n        specifier: ^14.0.0\n"
       "        version: 14.5.0(peer@1.0.0)\n\npackages:\n\n  stripe@14.5.0:\n    resolution: {integrity: x}\n",
       "14.5.0", true},
      {PackageManager::Pnpm, "importers:\n  .:\n    dependencies:\n      'stripe':\n        version: '3.0.0'\n", "3.0.0",
       true},
      {PackageManager::Pnpm, "importers:\n  .:\n    dependencies:\n      stripe:\n        version:\n", "", true},
      // A block ends at a line that does not start with a blank.
      {PackageManager::Pnpm, "stripe:\nnext: 1\n  version: 9.0.0\n", "", false},
      {PackageManager::Pnpm, "stripe:\n\tspecifier: x\n  version: 9.0.0\n", "9.0.0", true},
  };
  // Every unresolved row shares one message, which names the manager's lock file from
  // kLockfileNames.
  for (const Row& row : rows) {
    const auto got = resolve_locked_version(row.lock, row.manager, "stripe");
    ASSERT_EQ(got.has_value(), row.ok) << row.lock << (got ? *got : got.error());
    if (row.ok) {
      EXPECT_EQ(*got, row.want) << row.lock;
    } else {
      EXPECT_EQ(got.error(), std::string("FAIL_CLOSED: Could not resolve exact version for 'stripe' in ") +
                                 std::string(kLockfileNames[static_cast<std::size_t>(row.manager)]))
          << row.lock;
    }
  }
  // An npm lock that does not parse reports the parser's own message, not the resolve failure.
  EXPECT_EQ(resolve_locked_version("not json", PackageManager::Npm, "stripe").error(),
            "Failed to parse package-lock.json: expected ident at line 1 column 2");
}

// All leading carets are removed first, then all leading tildes, so "^~1.0" loses both while
// "~^1.0" keeps its caret. Other range marks and the empty text pass unchanged.
TEST(FallbackVersion, LeadingCaretsThenTildes) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"^14.2.0", "14.2.0"}, {"~14.2.0", "14.2.0"}, {"^^1.0", "1.0"}, {"~^1.0", "^1.0"},
      {"^~1.0", "1.0"},      {">=1.0", ">=1.0"},    {"*", "*"},       {"", ""},
  };
  for (const auto& [declared, want] : rows) EXPECT_EQ(fallback_version(declared), want) << declared;
}

TEST(ReadManifestDependency, LockFallbackAndFailures) {
  struct Row {
    Files files;
    std::string package;
    std::optional<ManifestDependency> want;
  };
  const Row rows[] = {
      {{{"package.json", kPj}}, "stripe",
       ManifestDependency{"stripe", "^14.2.0", "14.2.0", "package.json", PackageManager::Npm}},
      {{{"package.json", kPj}, {"package-lock.json", "not json"}}, "stripe",
       ManifestDependency{"stripe", "^14.2.0", "14.2.0", "package.json", PackageManager::Npm}},
      {{{"package.json", kPj}, {"yarn.lock", "stripe@^14.2.0:\n  version \"14.5.0\"\n"}, {"package-lock.json", "{}"}},
       "stripe", ManifestDependency{"stripe", "^14.2.0", "14.5.0", "package.json", PackageManager::Yarn}},
      {{{"Cargo.toml", "[dependencies]\nstripe = \"0.25\"\n"},
        {"Cargo.lock", "[[package]]\nname = \"stripe\"\nversion = \"0.25.4\"\n"}},
       "stripe", ManifestDependency{"stripe", "0.25", "0.25.4", "Cargo.toml", PackageManager::Cargo}},
      {{{"package.json", kPj}}, "openai", std::nullopt},
      {{{"Cargo.toml", "stripe = \"1\"\n"}, {"package.json", kPj}, {"Cargo.lock", ""}}, "stripe",
       ManifestDependency{"stripe", "1", "1", "Cargo.toml", PackageManager::Cargo}},
  };
  for (const Row& row : rows) {
    TempRoot root(row.files);
    const auto got = read_manifest_dependency(root.path(), row.package);
    ASSERT_EQ(got.has_value(), row.want.has_value()) << row.files.begin()->first;
    if (got) {
      EXPECT_EQ(*got, *row.want);
    }
  }

  // Cargo.lock alone selects Cargo, whose Cargo.toml is then missing; the message debug-quotes the
  // full path.
  TempRoot lock_only(Files{{"Cargo.lock", ""}});
  EXPECT_EQ(read_manifest_dependency(lock_only.path(), "stripe").error(),
            "FAIL_CLOSED: Manifest \"" + lock_only.path() + "/Cargo.toml\" missing");
  // A Latin-1 byte fails the manifest read as invalid UTF-8 before any JSON parsing.
  TempRoot latin1(Files{{"package.json", "{\"dependencies\": {\"stripe\": \"caf\xE9\"}}"}});
  EXPECT_EQ(read_manifest_dependency(latin1.path(), "stripe").error(),
            "Failed to read manifest \"" + latin1.path() + "/package.json\": stream did not contain valid UTF-8");
}

// A lock file that exists but is no regular file leaves the package out,
// whereas an absent one gives the fallback; none of them may block.
TEST(ReadManifestDependency, OnlyRegularFilesAreRead) {
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  // A non-regular package-lock.json or yarn.lock fails with the lock's path, unlike an absent or
  // unparsable lock. A non-regular package.json, detected through the package-lock.json beside it,
  // fails as a manifest read.
  for (const Case& c : cases) {
    for (std::string lock : {"package-lock.json", "yarn.lock"}) {
      TempRoot root(Files{{"package.json", kPj}});
      c.make(root.at(lock));
      const auto got = read_manifest_dependency(root.path(), "stripe");
      ASSERT_FALSE(got) << c.what;
      EXPECT_TRUE(got.error().starts_with("Failed to read lockfile \"" + root.path() + "/" + lock + "\": "))
          << got.error();
    }
    TempRoot manifest;
    manifest.write("package-lock.json", "{}");
    c.make(manifest.at("package.json"));
    const auto got = read_manifest_dependency(manifest.path(), "stripe");
    ASSERT_FALSE(got) << c.what;
    EXPECT_TRUE(got.error().starts_with("Failed to read manifest \"")) << got.error();
  }
  // A link to nothing counts as an absent lock, so the fallback is used instead of an error.
  TempRoot dangling(Files{{"package.json", kPj}});
  fs::create_symlink(dangling.at("nowhere"), dangling.at("package-lock.json"));
  EXPECT_EQ(read_manifest_dependency(dangling.path(), "stripe")->resolved_version, "14.2.0");
}

// A manifest or lock file that links out of the root is never opened, however
// readable its target; one that links to a file inside the root is read.
TEST(ReadManifestDependency, LinksAreFollowedOnlyInsideTheRoot) {
  // Links to another root are refused for both the manifest and the lock, and read_regular_text
  // refuses the same path by itself. A relative link to a file inside the root is followed, and
  // the lock then resolves 14.5.0.
  const std::string kLock = R"({"packages": {"node_modules/stripe": {"version": "14.5.0"}}})";
  TempRoot outside(Files{{"package.json", kPj}, {"package-lock.json", kLock}});
  for (const std::string name : {"package.json", "package-lock.json"}) {
    TempRoot root(Files{{"package.json", kPj}, {"package-lock.json", kLock}});
    fs::remove(root.at(name));
    fs::create_symlink(outside.at(name), root.at(name));
    const auto got = read_manifest_dependency(root.path(), "stripe");
    ASSERT_FALSE(got) << name;
    EXPECT_TRUE(got.error().ends_with("\": outside the repository root")) << got.error();
    EXPECT_FALSE(read_regular_text(root.path(), root.at(name).string()));
  }
  TempRoot inside(Files{{"package-lock.json", kLock}});
  fs::create_directory(inside.at("real"));
  inside.write("real/package.json", kPj);
  fs::create_symlink("real/package.json", inside.at("package.json"));
  EXPECT_EQ(read_manifest_dependency(inside.path(), "stripe")->resolved_version, "14.5.0");
  EXPECT_EQ(read_regular_text(inside.path(), inside.at("package.json").string()), kPj);
}

// openai is found in devDependencies and resolved to 4.1.0 from the lock's dependencies section.
// "@openai/openai" has no lock entry and falls back to "4". The numeric twilio and the absent
// anthropic fail alike in both forms.
TEST(RootManifests, AnswersAsTheSinglePackageRead) {
  TempRoot root(Files{{"package.json", R"({"dependencies": {"stripe": "^14.2.0", "@openai/openai": "4"},
                                      "devDependencies": {"openai": "~4.0.0", "twilio": 5}})"},
                 {"package-lock.json", R"({"packages": {"node_modules/stripe": {"version": "14.5.0"}},
                                           "dependencies": {"openai": {"version": "4.1.0"}}})"}});
  const RootManifests once(root.path());
  for (std::string_view package : {"stripe", "openai", "@openai/openai", "twilio", "anthropic"}) {
    EXPECT_EQ(once.dependency(package), read_manifest_dependency(root.path(), package)) << package;
  }
  EXPECT_EQ(once.dependency("openai")->resolved_version, "4.1.0");
  EXPECT_EQ(once.dependency("@openai/openai")->resolved_version, "4");
}

TEST(RootFile, PathsJoinQuoteAndRefuseNul) {
  EXPECT_EQ(join_root(".", "package.json"), "./package.json");
  EXPECT_EQ(join_root("", "package.json"), "package.json");
  EXPECT_EQ(join_root("/repo/", "yarn.lock"), "/repo/yarn.lock");
  EXPECT_EQ(debug_quoted("a\"b\\c\n\x01\x7f"), "\"a\\\"b\\\\c\\n\\u{1}\\u{7f}\"");
  // A NUL would cut the path short and name another file.
  TempRoot root(Files{{"package.json", kPj}});
  // The explicit lengths keep the embedded NUL, and the text after it, inside the string.
  const std::string cut = root.path() + std::string("\0/elsewhere", 11);
  EXPECT_FALSE(path_exists(cut + "/package.json"));
  EXPECT_FALSE(read_regular_text(root.path(), root.path() + std::string("/package.json\0", 14)));
  EXPECT_FALSE(detect_package_manager(cut));
}

}  // namespace

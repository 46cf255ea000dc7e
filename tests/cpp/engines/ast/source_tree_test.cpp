#include "engines/ast/source_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../graph/temp_root.hpp"

namespace {

using nolvex::ast::CallsiteKind;
using nolvex::ast::CallsiteScan;
using nolvex::ast::file_extension;
using nolvex::ast::is_skipped_dir;

TEST(AstSourceTree, FileExtension) {
  struct Case {
    std::string name;
    bool has;
    std::string extension;
  };
  const std::vector<Case> cases = {
      {"app.ts", true, "ts"},   {"app.test.ts", true, "ts"}, {".eslintrc.js", true, "js"},
      {"a.", true, ""},         {"a..", true, ""},           {"Makefile", false, ""},
      {".py", false, ""},       {".bashrc", false, ""},      {"x.t\xFFs", false, ""},
      {"\xFF.ts", true, "ts"},
  };
  for (const Case& c : cases) {
    std::string_view ext;
    EXPECT_EQ(file_extension(c.name, ext), c.has) << c.name;
    if (c.has) {
      EXPECT_EQ(ext, c.extension) << c.name;
    }
  }
}

TEST(AstSourceTree, SkippedNamesAreExact) {
  for (const char* n : {".git", "node_modules", "build", ".pytest_cache", "vendor"}) {
    EXPECT_TRUE(is_skipped_dir(n)) << n;
  }
  for (const char* n : {"Build", "node_modules2", ".github", ".gi", "", "build/"}) {
    EXPECT_FALSE(is_skipped_dir(n)) << n;
  }
}

TEST(AstSourceTree, WritesTheScanLayout) {
  CallsiteScan scan;
  scan.callsites.push_back({"./a.ts", 3, 21, "import \"x\"\t", CallsiteKind::TypeReference, "X",
                            std::nullopt});
  scan.callsites.push_back({"./a.ts", 4, 1, "c.y()", CallsiteKind::MethodCall, "x", "c"});
  scan.files_scanned = 2;
  scan.files_with_hits = 1;
  EXPECT_EQ(nolvex::ast::write_callsite_scan(scan),
            "{\n  \"callsites\": [\n    {\n      \"file_path\": \"./a.ts\",\n"
            "      \"line_number\": 3,\n      \"column\": 21,\n"
            "      \"line_content\": \"import \\\"x\\\"\\t\",\n"
            "      \"kind\": \"TypeReference\",\n      \"matched_pattern\": \"X\",\n"
            "      \"alias\": null\n    },\n    {\n      \"file_path\": \"./a.ts\",\n"
            "      \"line_number\": 4,\n      \"column\": 1,\n      \"line_content\": \"c.y()\",\n"
            "      \"kind\": \"MethodCall\",\n      \"matched_pattern\": \"x\",\n"
            "      \"alias\": \"c\"\n    }\n  ],\n  \"files_scanned\": 2,\n"
            "  \"files_with_hits\": 1\n}");
  EXPECT_EQ(nolvex::ast::write_callsite_scan({}),
            "{\n  \"callsites\": [],\n  \"files_scanned\": 0,\n  \"files_with_hits\": 0\n}");
}

void write_at(int dir_fd, const char* name) {
  const int fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "x\n", 2), 2);
  ::close(fd);
}

// Removes the entries of `dir_fd`, one level of directories deep.
void remove_entries(int dir_fd) {
  DIR* d = ::fdopendir(::dup(dir_fd));
  ASSERT_NE(d, nullptr);
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    ASSERT_EQ(::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
    entries.emplace_back(name, S_ISDIR(st.st_mode));
  }
  ::closedir(d);
  for (const auto& [name, is_dir] : entries) {
    if (is_dir) {
      const int child = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(child, 0);
      remove_entries(child);
      ::close(child);
    }
    ASSERT_EQ(::unlinkat(dir_fd, name.c_str(), is_dir ? AT_REMOVEDIR : 0), 0);
  }
}

// Removes a chain of `depth` directories "d" from its deepest level up, by
// descriptors: its paths are longer than any system call takes.
void remove_chain(int deepest, int depth) {
  remove_entries(deepest);
  int fd = deepest;
  for (int i = 0; i < depth; ++i) {
    const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(up, 0);
    ::close(fd);
    ASSERT_EQ(::unlinkat(up, "d", AT_REMOVEDIR), 0);
    fd = up;
  }
  ::close(fd);
}

// Below the levels that keep their listings open, each level is opened again
// on the way back from its child: through the child's "..", or by its
// canonical path when the child was reached through a link elsewhere. The
// files listed after such a child must still be scanned.
TEST(AstSourceTree, DeepLevelsGoOnAfterTheirChildren) {
  for (const int depth : {200, 2100}) {
    nolvex::fixtures::TempRoot root;
    ASSERT_EQ(::mkdir(root.at("far").c_str(), 0755), 0);
    root.write("far/in.ts", "x\n");
    int fd = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
      ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
      const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(next, 0);
      ::close(fd);
      fd = next;
    }
    // The deepest level: a child through a link out of the chain, a plain
    // child, and files made before and after them, so that some are listed
    // after them whether the file system lists by age or by hash.
    for (const char* name : {"a.ts", "b.ts", "c.ts"}) write_at(fd, name);
    ASSERT_EQ(::symlinkat(root.at("far").c_str(), fd, "out"), 0);
    ASSERT_EQ(::mkdirat(fd, "sub", 0755), 0);
    const int sub = ::openat(fd, "sub", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    write_at(sub, "s.ts");
    ::close(sub);
    for (const char* name : {"e.ts", "f.ts", "g.ts"}) write_at(fd, name);

    nolvex::records::ScanConfig config;
    config.method_patterns = {"x"};
    config.extensions = {"ts"};
    const CallsiteScan scan = nolvex::ast::locate_callsites(root.path(), config);
    // far/in.ts at the top, the six files and sub/s.ts at the bottom, and
    // far/in.ts again through the link while its canonical path can be resolved.
    const bool link_followed = depth == 200;
    EXPECT_EQ(scan.files_scanned, link_followed ? 9u : 8u) << depth;

    remove_chain(fd, depth);
  }
}

}  // namespace

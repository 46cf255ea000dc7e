#include "engines/ast/source_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace

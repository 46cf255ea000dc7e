// The source-tree walk: lists each directory in the order the file system
// gives, skips the generated and vendored folders by name, and hands every
// regular file whose extension is selected to the call-site scanner. Depth
// first without recursion; links are followed only while they stay inside the
// canonical root, and a directory already on the current descent is not
// entered again, so link cycles end.
#pragma once

#include <array>
#include <string_view>
#include <unordered_set>

#include "engines/ast/callsite.hpp"
#include "engines/ast/locator.hpp"

namespace nolvex::ast {

using ExtensionSet = std::unordered_set<std::string_view>;

// Directory names never entered below the root (exact, case-sensitive).
inline constexpr std::array<std::string_view, 13> kSkipDirs = {
    ".git",  "node_modules", "__pycache__", ".venv",   "venv",        "target",        "build",
    "dist",  ".next",        ".nolvex",     "vendor",  ".mypy_cache", ".pytest_cache"};

[[nodiscard]] bool is_skipped_dir(std::string_view name);

// The text after the last "." of a file name; false for a name without one,
// one whose only "." leads it, or one whose extension is not UTF-8.
[[nodiscard]] bool file_extension(std::string_view name, std::string_view& extension);

// Walks `dir` (the root; its own name is never tested) and scans the files of
// `extensions` into the context. Reports nothing: what cannot be read is passed over.
void walk_source_tree(std::string_view dir, const ExtensionSet& extensions, ScanContext& context);

}  // namespace nolvex::ast

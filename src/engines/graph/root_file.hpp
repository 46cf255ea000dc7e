// The files that lie directly in a repository root, as the manifest and
// lock-file readers see them: a path join, an existence test that follows
// links, and a whole-file read that takes only regular files, opened without
// blocking, so that a FIFO or a link to a device named like a lock file
// cannot stall or flood a call.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace nolvex::graph {

// `root` joined with `name`: "." gives "./name", "" gives "name", and no
// second "/" follows a root that already ends with one.
std::string join_root(std::string_view root, std::string_view name);

// True when the status of `path` can be had, links followed (a directory
// counts); a path holding a NUL byte names no file.
bool path_exists(const std::string& path);

// The whole content of a regular file at `path` whose canonical path lies
// inside the canonical `root` ("" is the working directory) as strict UTF-8,
// or the reason it could not be had (an OS error text, "outside the
// repository root", "not a regular file", or "stream did not contain valid UTF-8").
[[nodiscard]] std::expected<std::string, std::string> read_regular_text(std::string_view root,
                                                                       const std::string& path);

// The text between double quotes, with a backslash before each double quote
// and backslash and escapes for control characters: how messages show a path.
std::string debug_quoted(std::string_view text);

}  // namespace nolvex::graph

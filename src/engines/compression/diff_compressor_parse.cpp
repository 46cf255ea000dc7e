// Reading a diff into files and hunks. Every line pattern is anchored at a
// literal prefix, so each is tried only on lines that begin with it: the cost
// of a line is a few byte compares unless it could be a header.
#include <utility>

#include "engines/compression/diff_compressor.hpp"
#include "text/regex.hpp"

namespace nolvex::compression {
namespace {

using text::Regex;

const Regex& diff_git_re() {
  static const Regex re("^diff --git a/(.+) b/(.+)$");
  return re;
}
const Regex& binary_re() {
  static const Regex re("^Binary files .+ differ$");
  return re;
}
const Regex& minus_file_re() {
  static const Regex re("^--- (a/(.+)|/dev/null)$");
  return re;
}
const Regex& plus_file_re() {
  static const Regex re("^\\+\\+\\+ (b/(.+)|/dev/null)$");
  return re;
}
const Regex& hunk_header_re() {
  static const Regex re(
      "^(?:@@ -\\d+(?:,\\d+)? \\+\\d+(?:,\\d+)? @@"
      "|@@@ -\\d+(?:,\\d+)? -\\d+(?:,\\d+)? \\+\\d+(?:,\\d+)? @@@"
      "|@@@@ -\\d+(?:,\\d+)? -\\d+(?:,\\d+)? -\\d+(?:,\\d+)? \\+\\d+(?:,\\d+)? @@@@)(.*)$");
  return re;
}

bool starts_with(std::string_view line, std::string_view prefix) { return line.starts_with(prefix); }

// "^diff --combined (.+)$" and "^diff --cc (.+)$": "." takes any character
// but "\n", so a line matches when it goes on after the prefix and holds no
// "\n". Said so, they need no matcher at all.
bool is_named_file_header(std::string_view line, std::string_view prefix) {
  return starts_with(line, prefix) && line.size() > prefix.size() &&
         line.find('\n', prefix.size()) == std::string_view::npos;
}

bool is_file_header(std::string_view line) {
  if (!starts_with(line, "diff --")) return false;
  if (starts_with(line, "diff --git a/") && line.find(" b/", 13) != std::string_view::npos &&
      diff_git_re().is_match(line))
    return true;
  return is_named_file_header(line, "diff --combined ") || is_named_file_header(line, "diff --cc ");
}

bool is_minus_file(std::string_view line) {
  return starts_with(line, "--- ") && minus_file_re().is_match(line);
}
bool is_plus_file(std::string_view line) {
  return starts_with(line, "+++ ") && plus_file_re().is_match(line);
}
bool is_hunk_header(std::string_view line) {
  return (starts_with(line, "@@ -") || starts_with(line, "@@@ -") || starts_with(line, "@@@@ -")) &&
         hunk_header_re().is_match(line);
}
bool is_binary(std::string_view line) {
  return starts_with(line, "Binary files ") && line.ends_with(" differ") && binary_re().is_match(line);
}

}  // namespace

void DiffReader::close_hunk() {
  if (!hunk_) return;
  file_->hunks.push_back(std::move(*hunk_));
  hunk_.reset();
}

void DiffReader::close_file() {
  if (!file_) return;
  out_.files.push_back(std::move(*file_));
  file_.reset();
}

void DiffReader::feed(std::string_view line) {
  if (is_file_header(line)) {
    close_hunk();
    close_file();
    file_.emplace();
    file_->header = line;
    return;
  }
  if (!file_) {
    out_.preamble.push_back(line);
    return;
  }
  DiffFile& file = *file_;
  if (starts_with(line, "new file mode")) {
    file.is_new = true;
    file.new_mode_line = line;
  } else if (starts_with(line, "deleted file mode")) {
    file.is_deleted = true;
    file.deleted_mode_line = line;
  } else if (starts_with(line, "rename ") || starts_with(line, "similarity ") ||
             starts_with(line, "copy ") || starts_with(line, "dissimilarity ")) {
    file.extended_lines.push_back(line);
  } else if (is_binary(line)) {
    file.is_binary = true;
    file.binary_line = line;
  }
  // A recognised mode or extended line still goes on: inside a hunk it is
  // also a body line.
  if (is_minus_file(line)) {
    file.minus_line = line;
    return;
  }
  if (is_plus_file(line)) {
    file.plus_line = line;
    return;
  }
  if (is_hunk_header(line)) {
    close_hunk();
    hunk_.emplace();
    hunk_->header = line;
    return;
  }
  if (!hunk_) return;
  DiffHunk& hunk = *hunk_;
  hunk.lines.push_back(line);
  if (starts_with(line, "+")) {
    if (!starts_with(line, "+++")) ++hunk.additions;
  } else if (starts_with(line, "-")) {
    if (!starts_with(line, "---")) ++hunk.deletions;
  } else if (line.empty() || line.front() == ' ') {
    ++hunk.context;
  }
}

ParsedDiff DiffReader::finish() && {
  close_hunk();
  close_file();
  return std::move(out_);
}

ParsedDiff parse_diff(std::span<const std::string_view> lines) {
  DiffReader reader;
  for (std::string_view line : lines) reader.feed(line);
  return std::move(reader).finish();
}

}  // namespace nolvex::compression

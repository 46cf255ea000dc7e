// Reading a diff into files and hunks. Every line pattern is anchored at a
// literal prefix, so each is tried only on lines that begin with it: the cost
// of a line is a few byte compares unless it could be a header.
#include <cstdint>
#include <cstring>
#include <utility>

#include "engines/compression/diff_compressor.hpp"
#include "text/lines.hpp"
#include "text/regex.hpp"

namespace nolvex::compression {
namespace {

using text::Regex;

const Regex& binary_re() {
  static const Regex re("^Binary files .+ differ$");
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

// What "(.+)$" and "(.*)$" of the patterns take: "." is any character but
// "\n", and "$" only the end. Texts reach the reader as valid UTF-8, so the
// patterns' characters are whole where the bytes are.
bool holds_no_newline(std::string_view s) { return s.find('\n') == std::string_view::npos; }

// "^diff --combined (.+)$" and "^diff --cc (.+)$": "." takes any character
// but "\n", so a line matches when it goes on after the prefix and holds no
// "\n". Said so, they need no matcher at all.
bool is_named_file_header(std::string_view line, std::string_view prefix) {
  return starts_with(line, prefix) && line.size() > prefix.size() &&
         line.find('\n', prefix.size()) == std::string_view::npos;
}

// "^diff --git a/(.+) b/(.+)$": some " b/" with a character on each side
// after "a/". When one does, the first does, since the second side only
// gets longer.
bool is_git_file_header(std::string_view line) {
  constexpr std::size_t kNames = std::string_view("diff --git a/").size();
  if (!starts_with(line, "diff --git a/") || !holds_no_newline(line)) return false;
  const std::size_t b = line.find(" b/", kNames + 1);
  return b != std::string_view::npos && b + 3 < line.size();
}

bool is_file_header(std::string_view line) {
  if (!starts_with(line, "diff --")) return false;
  return is_git_file_header(line) || is_named_file_header(line, "diff --combined ") ||
         is_named_file_header(line, "diff --cc ");
}

// "^--- (a/(.+)|/dev/null)$" and "^\+\+\+ (b/(.+)|/dev/null)$".
bool is_side_file(std::string_view line, std::string_view named, std::string_view none) {
  return line == none || (starts_with(line, named) && line.size() > named.size() && holds_no_newline(line));
}
bool is_minus_file(std::string_view line) { return is_side_file(line, "--- a/", "--- /dev/null"); }
bool is_plus_file(std::string_view line) { return is_side_file(line, "+++ b/", "+++ /dev/null"); }

// Whether a line is a hunk header; `counts` are what it gives when it is.
bool is_hunk_header(std::string_view line, std::optional<HunkCounts>& counts) {
  if (!starts_with(line, "@@ -") && !starts_with(line, "@@@ -") && !starts_with(line, "@@@@ -")) return false;
  // Counts that read as plain numbers match the pattern, whose digits are
  // any decimal digits, as many as there are; the pattern decides the rest.
  counts = hunk_counts(line);
  if (counts && holds_no_newline(line)) return true;
  return hunk_header_re().is_match(line);
}
bool is_binary(std::string_view line) {
  return starts_with(line, "Binary files ") && line.ends_with(" differ") && binary_re().is_match(line);
}

// Reads one "-start[,count]" or "+start[,count]" range at `pos`.
bool read_range(std::string_view h, std::size_t& pos, char sign, std::uint64_t& count) {
  if (pos + 2 > h.size() || h[pos] != ' ' || h[pos + 1] != sign) return false;
  pos += 2;
  auto number = [&](std::uint64_t& value) {
    const std::size_t from = pos;
    value = 0;
    while (pos < h.size() && h[pos] >= '0' && h[pos] <= '9') {
      const auto d = static_cast<std::uint64_t>(h[pos] - '0');
      if (value > (UINT64_MAX - d) / 10) return false;
      value = value * 10 + d;
      ++pos;
    }
    return pos > from;
  };
  std::uint64_t start = 0;
  if (!number(start)) return false;
  count = 1;
  if (pos < h.size() && h[pos] == ',') {
    ++pos;
    if (!number(count)) return false;
  }
  return true;
}

// Counts a body line by its first byte; false for the note that the line
// before had no newline, which counts for nothing.
bool count_line(DiffHunk& hunk, char first) {
  if (first == '\\') return false;
  if (first == '+') {
    ++hunk.additions;
  } else if (first == '-') {
    ++hunk.deletions;
  } else {
    ++hunk.context;
  }
  return true;
}

// What a counted line of a plain diff pays: its one column is its first byte.
void pay_plain(HunkCounts& owed, char first) {
  if (first != '+' && owed.sides[0] > 0) --owed.sides[0];
  if (first != '-' && owed.sides[1] > 0) --owed.sides[1];
}

bool is_body_line(std::string_view line) {
  return line.empty() || line.front() == ' ' || line.front() == '+' || line.front() == '-' ||
         line.front() == '\\';
}

}  // namespace

bool is_file_header_line(std::string_view line) { return is_file_header(line); }

std::optional<HunkCounts> hunk_counts(std::string_view header) {
  std::size_t ats = 0;
  while (ats < header.size() && header[ats] == '@') ++ats;
  if (ats < 2 || ats > 4) return std::nullopt;
  HunkCounts counts;
  counts.parents = ats - 1;
  std::size_t pos = ats;
  for (std::size_t side = 0; side < counts.parents; ++side) {
    if (!read_range(header, pos, '-', counts.sides[side])) return std::nullopt;
  }
  if (!read_range(header, pos, '+', counts.sides[counts.parents])) return std::nullopt;
  if (pos >= header.size() || header[pos] != ' ' || header.substr(pos + 1, ats) != header.substr(0, ats)) {
    return std::nullopt;
  }
  return counts;
}

void DiffReader::close_hunk() {
  if (!hunk_) return;
  file_->hunks.push_back(std::move(*hunk_));
  hunk_.reset();
  owed_.reset();
}

void DiffReader::close_file() {
  if (!file_) return;
  out_.files.push_back(std::move(*file_));
  file_.reset();
}

void DiffReader::open_hunk(std::string_view header, const std::optional<HunkCounts>& counts) {
  close_hunk();
  hunk_.emplace();
  hunk_->header = header;
  owed_ = counts;
}

bool DiffReader::hunk_complete() const {
  if (!owed_) return false;
  for (std::size_t side = 0; side <= owed_->parents; ++side) {
    if (owed_->sides[side] != 0) return false;
  }
  return true;
}

// A line of the open counted hunk.
void DiffReader::add_line(std::string_view line) {
  DiffHunk& hunk = *hunk_;
  if (!back_to_back_) {
    hunk.lines.push_back(line);
    return;
  }
  hunk.uncut = hunk.uncut_lines == 0
                   ? line
                   : std::string_view(hunk.uncut.data(), static_cast<std::size_t>(line.data() + line.size() - hunk.uncut.data()));
  ++hunk.uncut_lines;
}

void cut_lines(DiffHunk& hunk) {
  if (hunk.uncut_lines == 0) return;
  hunk.lines.reserve(hunk.lines.size() + hunk.uncut_lines);
  text::for_each_line(hunk.uncut, [&](std::string_view line, bool) { hunk.lines.push_back(line); });
  hunk.uncut = {};
  hunk.uncut_lines = 0;
}

void DiffReader::start_trailer(std::string_view line) {
  close_hunk();
  in_trailer_ = true;
  file_->trailer.push_back(line);
}

// A body line of a hunk whose header gave its counts. Each of the first
// `parents` columns tells one old side: "-" the line is only there, "+" it
// is not there, " " it is there and in the new file too. A line with a "-"
// column is not in the new file. The first column alone decides how the line
// is counted.
void DiffReader::take_counted(std::string_view line) {
  DiffHunk& hunk = *hunk_;
  HunkCounts& owed = *owed_;
  add_line(line);
  auto pay = [&](std::size_t side) {
    if (owed.sides[side] > 0) --owed.sides[side];
  };
  const char first = line.empty() ? ' ' : line.front();
  if (!count_line(hunk, first)) return;
  const std::size_t parents = owed.parents;
  if (parents == 1) {
    pay_plain(owed, first);
    return;
  }
  auto column = [&](std::size_t side) { return side < line.size() ? line[side] : ' '; };
  bool removed = false;
  for (std::size_t side = 0; side < parents; ++side) removed = removed || column(side) == '-';
  for (std::size_t side = 0; side < parents; ++side) {
    const char c = column(side);
    if (removed ? c == '-' : c != '+') pay(side);
  }
  if (!removed) pay(parents);
}

void DiffReader::feed(std::string_view line, bool last) {
  if (is_file_header(line)) {
    close_hunk();
    close_file();
    file_.emplace();
    file_->header = line;
    in_trailer_ = false;
    return;
  }
  if (!file_) {
    out_.preamble.push_back(line);
    return;
  }
  if (in_trailer_) {
    file_->trailer.push_back(line);
    return;
  }
  if (hunk_ && owed_) {
    // A hunk ends where its header says; what follows is another hunk, a
    // note that the last line had no newline, or text that is no diff.
    if (!hunk_complete() && is_body_line(line)) {
      take_counted(line);
    } else if (std::optional<HunkCounts> counts; is_hunk_header(line, counts)) {
      open_hunk(line, counts);
    } else if (!hunk_complete()) {
      start_trailer(line);
    } else if (!line.empty() && line.front() == '\\') {
      add_line(line);
    } else if (last && line.empty()) {
      // The empty piece after a final "\n" holds nothing; it stays where a
      // diff's end always put it.
      add_line(line);
      ++hunk_->context;
    } else {
      start_trailer(line);
    }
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
  if (std::optional<HunkCounts> counts; is_hunk_header(line, counts)) {
    open_hunk(line, counts);
    return;
  }
  if (!hunk_) return;
  // A hunk whose header gave no readable counts runs to the next header.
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

std::size_t DiffReader::take_owed_lines(std::string_view rest, std::uint64_t& lines) {
  if (!back_to_back_ || !hunk_ || !owed_ || owed_->parents != 1) return 0;
  // What feed and take_counted do with each line while a plain hunk is owed
  // lines, for the lines that can only be body lines: none of them can be a
  // file header, which begins with "d", and a trailer closes its hunk. The
  // lines taken lie back to back, so the hunk's uncut stretch grows once.
  DiffHunk& hunk = *hunk_;
  HunkCounts& owed = *owed_;
  std::uint64_t taken = 0;
  const std::size_t length = text::take_lines_while(rest, [&](std::string_view line) {
    if ((owed.sides[0] == 0 && owed.sides[1] == 0) || !is_body_line(line)) return false;
    const char first = line.empty() ? ' ' : line.front();
    if (count_line(hunk, first)) pay_plain(owed, first);
    ++taken;
    return true;
  });
  if (taken != 0) {
    const char* from = hunk.uncut_lines == 0 ? rest.data() : hunk.uncut.data();
    // The last line's "\n" is not part of the stretch.
    hunk.uncut = std::string_view(from, static_cast<std::size_t>(rest.data() + length - 1 - from));
    hunk.uncut_lines += taken;
    lines += taken;
  }
  return length;
}

ParsedDiff DiffReader::finish() && {
  close_hunk();
  close_file();
  return std::move(out_);
}

ParsedDiff read_diff_text(std::string_view text, bool final, std::uint64_t& lines_read, const ReadPassed& passed) {
  DiffReader reader(true);
  // Counted here and added once: the callers' counters of several pieces
  // share a cache line, which threads writing on every line would fight over.
  std::uint64_t lines = 0;
  const char* const begin = text.data();
  const char* const text_end = text.data() + text.size();
  // Owed lines are taken up to the first line that starts at or after the
  // next point to report, where the report is made.
  std::size_t mark = passed.every;
  const char* hold = nullptr;
  for (;;) {
    std::string_view owed = text;
    if (mark != 0) {
      const auto read = static_cast<std::size_t>(text.data() - begin);
      if (read >= mark) {
        passed.fn(read);
        mark = (read / passed.every + 1) * passed.every;
        hold = nullptr;
      }
      if (hold == nullptr) {
        const std::size_t nl = mark - read <= text.size() ? text.find('\n', mark - read - 1) : std::string_view::npos;
        hold = nl == std::string_view::npos ? text_end : text.data() + nl + 1;
      }
      owed = text.substr(0, static_cast<std::size_t>(hold - text.data()));
    }
    if (const std::size_t taken = reader.take_owed_lines(owed, lines)) {
      text.remove_prefix(taken);
      continue;
    }
    const std::size_t nl = text.find('\n');
    ++lines;
    if (nl == std::string_view::npos) {
      reader.feed(text, final);
      break;
    }
    reader.feed(text.substr(0, nl), false);
    text.remove_prefix(nl + 1);
  }
  lines_read += lines;
  return std::move(reader).finish();
}

ParsedDiff parse_diff(std::span<const std::string_view> lines) {
  DiffReader reader;
  for (std::size_t i = 0; i < lines.size(); ++i) reader.feed(lines[i], i + 1 == lines.size());
  return std::move(reader).finish();
}

}  // namespace nolvex::compression

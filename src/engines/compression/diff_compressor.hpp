// The diff compressor: reads unified, combined and dense-combined diffs into
// files and hunks, keeps the largest files and the best hunks with a little
// context around each change, and ends the text with a summary line and, when
// the text shrank enough, a line naming the content hash of the whole input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolvex::compression {

struct DiffCompressorConfig {
  std::uint64_t context_lines = 2;
  std::uint64_t max_hunks_per_file = 10;
  std::uint64_t max_files = 20;
  std::uint64_t min_lines_for_ccr = 50;
  double ccr_ratio_threshold = 0.8;
  bool ccr_enabled = true;
};

// The process-wide settings, built on first use.
const DiffCompressorConfig& default_diff_config();

// Texts are views into the content being compressed; a parsed diff lives no
// longer than the call that read it.
struct DiffHunk {
  std::string_view header;
  std::vector<std::string_view> lines;
  // From a reader told that its lines lie back to back in one text, a hunk
  // whose header gave its counts keeps its lines as that one stretch of text
  // (`uncut_lines` of them) until cut_lines is asked for them: most hunks of
  // a long diff belong to files that are dropped, and are never written.
  std::string_view uncut;
  std::uint64_t uncut_lines = 0;
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  std::uint64_t context = 0;
  double score = 0.0;
};

struct DiffFile {
  std::string_view header;
  std::string_view minus_line;
  std::string_view plus_line;
  std::vector<std::string_view> extended_lines;
  bool is_new = false;
  bool is_deleted = false;
  bool is_binary = false;
  std::optional<std::string_view> new_mode_line;
  std::optional<std::string_view> deleted_mode_line;
  std::optional<std::string_view> binary_line;
  std::vector<DiffHunk> hunks;
  // Lines after the file's last hunk that belong to no diff (a log or a mail
  // that goes on after it), written back unchanged after the file.
  std::vector<std::string_view> trailer;
};

struct ParsedDiff {
  std::vector<std::string_view> preamble;
  std::vector<DiffFile> files;
};

// The lines a hunk header promises: one count per old side (parent), then
// the count of the new side; a range without a count promises one line.
// Absent when the counts are not plain ASCII numbers of 64 bits.
struct HunkCounts {
  std::array<std::uint64_t, 4> sides{};
  std::size_t parents = 0;
};
std::optional<HunkCounts> hunk_counts(std::string_view header);

// Reads a diff one line at a time, so that a caller cutting a large text need
// not hold every line at once. Lines must outlive the result. `last` marks the
// final piece of the text (empty after a final "\n").
class DiffReader {
 public:
  DiffReader() = default;
  // `back_to_back`: each line fed starts one byte after the end of the one
  // before, as when the lines are cut from one text at its "\n"s.
  explicit DiffReader(bool back_to_back) : back_to_back_(back_to_back) {}
  void feed(std::string_view line, bool last = false);
  // From a back-to-back reader inside a plain two-way hunk whose header gave
  // its counts: takes the body lines the hunk still owes from the front of
  // `rest`, each ended by "\n", as feed would take them one by one; returns
  // the bytes taken and adds the lines to `lines`.
  std::size_t take_owed_lines(std::string_view rest, std::uint64_t& lines);
  ParsedDiff finish() &&;

 private:
  void close_hunk();
  void close_file();
  void open_hunk(std::string_view header, const std::optional<HunkCounts>& counts);
  void take_counted(std::string_view line);
  bool hunk_complete() const;
  void start_trailer(std::string_view line);
  void add_line(std::string_view line);

  ParsedDiff out_;
  std::optional<DiffFile> file_;
  std::optional<DiffHunk> hunk_;
  // What the open hunk's header still owes, when its counts could be read.
  std::optional<HunkCounts> owed_;
  bool in_trailer_ = false;
  bool back_to_back_ = false;
};

// Moves a hunk's uncut lines into `lines`.
void cut_lines(DiffHunk& hunk);

// Told, while a stretch is read, how far the reader has got, so that a caller
// can work on bytes still in the cache: `fn(read)` at each line that is the
// first to start at or after some multiple of `every`, with the bytes before
// that line (the empty piece after a final "\n" counts as a line).
struct ReadPassed {
  std::size_t every = 0;  // 0: never told
  std::function<void(std::size_t)> fn;
};

// Reads the lines of one stretch of a diff text, adding their number to
// `lines_read`; `final` marks the stretch that ends the text.
ParsedDiff read_diff_text(std::string_view text, bool final, std::uint64_t& lines_read, const ReadPassed& passed = {});

ParsedDiff parse_diff(std::span<const std::string_view> lines);

struct DiffCompressionResult {
  std::string compressed;
  // Only `compressed` reaches callers; the rest describes what was done.
  std::optional<std::string> ccr_key;
  std::uint64_t original_lines = 0;
  std::uint64_t compressed_lines = 0;
  double ratio = 1.0;
  std::uint64_t files_read = 0;
  std::uint64_t files_kept = 0;
  std::uint64_t hunks_read = 0;
  std::uint64_t hunks_kept = 0;
  std::uint64_t hunks_omitted = 0;
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  std::vector<std::string> dropped_files;  // "{old} -> {new}"
  std::vector<std::string> original_mode_lines;  // mode/binary lines the fixed texts replaced
  bool ccr_added = false;
  std::optional<std::string> ccr_skip_reason;
};

DiffCompressionResult compress_diff(std::string_view content, const DiffCompressorConfig& config);
inline DiffCompressionResult compress_diff(std::string_view content) {
  return compress_diff(content, default_diff_config());
}

// ---- steps of the selection, exposed for their tests
std::uint64_t hunk_additions_total(std::span<const DiffHunk> hunks);
std::uint64_t hunk_deletions_total(std::span<const DiffHunk> hunks);
// A file's additions and deletions together: the larger totals stay when
// there are too many files.
std::uint64_t file_change_total(const DiffFile& file);
// The new-file start line of a hunk header; 0 when absent, not ASCII digits,
// or beyond 64 bits.
std::uint64_t hunk_new_start(std::string_view header);
double score_hunk(const DiffHunk& hunk);

// One step over a hunk's body: the position of the next line beginning with
// "+" or "-" at or after `cursor`, which moves past it.
std::optional<std::size_t> next_changed_line_index(std::span<const std::string_view> lines,
                                                   std::size_t& cursor);
// The positions of a hunk's body kept around its changes.
std::vector<std::size_t> trimmed_positions(std::span<const std::string_view> lines,
                                           std::uint64_t context_lines);

bool mode_line_differs(std::string_view line, std::string_view literal);

// A line that opens a file: every reader state gives way to it, so a diff can
// be read in pieces that each begin at one.
bool is_file_header_line(std::string_view line);

}  // namespace nolvex::compression

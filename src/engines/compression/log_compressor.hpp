// compress_log: shortens a build or test log to the lines that matter (errors
// and failures, a few distinct warnings, the first stack traces, summaries and
// a little context around each), sized by the adaptive sizer, with one marker
// line that says how many lines it left out and which levels they held. Never fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/compression/log_compressor_lines.hpp"

namespace nolvex::compression {

std::string compress_log(std::string_view content, const LogCompressorConfig& config);
std::string compress_log(std::string_view content);

// Score descending, then index ascending.
bool log_line_score_order(const LogLine& a, const LogLine& b);

// At most `limit` lines of the bucket, except that the bucket's first and last
// lines are taken before the limit is looked at when the config asks for them.
// The order of the result is not meaningful.
std::vector<LogLine> select_log_lines(std::span<const LogLine> bucket, std::uint64_t limit,
                                      const LogCompressorConfig& config);

// Two warnings that differ only in numbers, hexadecimal addresses or directory
// paths after their first ":" or "=" share a key.
std::string warning_key(std::string_view text);

std::uint64_t count_level(std::span<const LogLine> lines, LogLevel level);

}  // namespace nolvex::compression

// Content detection: which compressor should see a text that is not a JSON
// array. Four tests on bounded samples (diff, HTML, search results, log), the
// first to fire decides; anything else is plain text, source code included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nolvex::compression {

enum class ContentKind : std::uint8_t { JsonArray, Diff, Html, SearchResults, Log, PlainText };

// Never JsonArray: the router tells arrays apart before it asks.
ContentKind detect_content_kind(std::string_view content);

// Sample sizes of the tests.
inline constexpr std::size_t kDiffSampleLines = 500;
inline constexpr std::size_t kHtmlSampleBytes = 3000;
inline constexpr std::size_t kSearchSampleLines = 100;
inline constexpr std::size_t kLogSampleLines = 200;

// The longest prefix of at most `max_bytes` that does not split a character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Position of the first log-line pattern that matches the line.
std::optional<std::size_t> log_line_pattern_index(std::string_view line);

// A line that counts towards search results: "path:line:" at its start, but
// not a line that opens with a date, a bracketed time or a bare number
// before its first colon, which are log time stamps rather than locations,
// nor a compiler or linter diagnostic ("path:line[:col]: " and a level word).
bool is_search_result_line(std::string_view line);

}  // namespace nolvex::compression

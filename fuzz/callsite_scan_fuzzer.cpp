// Fuzzes the call-site scanner on one file's bytes and a configuration. The
// first line of the input names the configured texts ("s" SDK name, "u" base
// URL, "m" method pattern, each text after its letter, "|" between them); the
// rest is the file, bytes as they come (a file need not be UTF-8). Checks that
// only strict UTF-8 is counted, that every call site points at its own line
// and at the text it reports, that a second scan gives the same result, and
// that the needle set finds what one search per text finds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/ast/callsite.hpp"
#include "engines/ast/locator.hpp"
#include "fuzz_input.hpp"
#include "records/scan_config.hpp"
#include "text/find.hpp"
#include "text/needle_set.hpp"

namespace {

using nolvex::ast::CallsiteKind;
using nolvex::ast::CallsiteScan;
using nolvex::fuzz::fail;

nolvex::records::ScanConfig read_config(std::string_view head) {
  nolvex::records::ScanConfig config;
  std::size_t start = 0;
  while (start <= head.size()) {
    std::size_t end = head.find('|', start);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view item = head.substr(start, end - start);
    if (!item.empty()) {
      std::string text = nolvex::fuzz::strict_utf8_text(std::string(item.substr(1)));
      if (item[0] == 's') config.sdk_names.push_back(std::move(text));
      if (item[0] == 'u') config.api_base_urls.push_back(std::move(text));
      if (item[0] == 'm') config.method_patterns.push_back(std::move(text));
    }
    start = end + 1;
  }
  return config;
}

// The file's lines by the scanner's rule, written out independently.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    const bool last = nl == std::string_view::npos;
    if (last) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

CallsiteScan scan_once(const nolvex::records::ScanConfig& config, std::string_view file) {
  CallsiteScan scan;
  nolvex::ast::ScanContext context(config, scan);
  nolvex::ast::scan_text_callsites(context, file, "f.ts");
  return scan;
}

// The needle set against one search per text, on the configured texts and
// pieces of the file itself, enough of them that the set takes its hashed
// form as well as its small one.
void check_needle_set(const nolvex::records::ScanConfig& config, std::string_view file) {
  std::vector<std::string> needles;
  for (const auto* list : {&config.sdk_names, &config.method_patterns, &config.api_base_urls}) {
    needles.insert(needles.end(), list->begin(), list->end());
  }
  const std::size_t small = needles.size();
  for (std::size_t k = 0; k < 48 && !file.empty(); ++k) {
    const std::size_t at = (k * 7919) % file.size();
    needles.emplace_back(file.substr(at, 1 + k % 9));
  }
  nolvex::text::NeedleSet::Matches matches;
  for (const std::size_t count : {small, needles.size()}) {
    const std::span<const std::string> some(needles.data(), count);
    const nolvex::text::NeedleSet set(some);
    set.find(file, matches);
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = nolvex::text::find_bytes(file, needles[i]);
      if (at == std::string_view::npos) continue;
      const auto hits = matches.hits();
      if (next == hits.size() || hits[next].needle != i || hits[next].at != at) {
        fail("the needle set disagrees with one search per text");
      }
      ++next;
    }
    if (next != matches.hits().size()) fail("the needle set reports a text that does not occur");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string_view head = nl == std::string_view::npos ? input : input.substr(0, nl);
  const std::string_view file = nl == std::string_view::npos ? std::string_view{} : input.substr(nl + 1);
  const auto config = read_config(head);

  const CallsiteScan scan = scan_once(config, file);
  const bool utf8 = nolvex::fuzz::is_strict_utf8(file);
  if (scan.files_scanned != (utf8 ? 1u : 0u)) fail("counted a file that is not strict UTF-8, or the reverse");
  if (scan.files_with_hits != (scan.callsites.empty() ? 0u : 1u)) fail("files_with_hits disagrees with the list");

  const auto lines = lines_of(file);
  std::uint64_t previous = 0;
  for (const auto& c : scan.callsites) {
    if (c.line_number < 1 || c.line_number > lines.size()) fail("a line number outside the file");
    if (c.line_number < previous) fail("call sites out of line order");
    previous = c.line_number;
    const std::string_view line = lines[c.line_number - 1];
    if (c.line_content != line) fail("line_content is not the line as read");
    if (c.column < 1 || c.column - 1 > line.size()) fail("a column outside the line");
    const std::string_view at = line.substr(c.column - 1);
    const bool binding_call = c.alias.has_value();
    if (binding_call && (c.kind != CallsiteKind::MethodCall || !at.starts_with(*c.alias + "."))) {
      fail("a binding call that does not point at its alias");
    }
    if (!binding_call && !at.starts_with(c.matched_pattern)) fail("a column that does not point at its text");
  }
  if (!(scan_once(config, file) == scan)) fail("a second scan gave another result");
  check_needle_set(config, file);
  if (!nolvex::fuzz::is_strict_utf8(nolvex::ast::write_callsite_scan(scan))) fail("the written scan is not UTF-8");
  return 0;
}

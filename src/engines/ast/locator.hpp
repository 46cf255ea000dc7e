// The call-site scanner: one source file's text, two line passes (the client
// bindings, then the five per-line steps), its call sites appended to the
// scan. Plain text tests only, so one scanner serves JavaScript, TypeScript,
// Python and, for the configured texts, any language.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/ast/callsite.hpp"
#include "records/scan_config.hpp"
#include "text/needle_set.hpp"

namespace nolvex::ast {

// A variable that one file binds to an SDK client; lives while the file is scanned.
struct ClientBinding {
  std::string alias;
  std::string module;
  friend bool operator==(const ClientBinding&, const ClientBinding&) = default;
};

// One SDK name with the texts derived from it, built once per scan.
struct SdkPatterns {
  std::string name;
  std::string class_name;
  std::array<std::string, 7> import_forms;
  bool name_is_identifier = false;
};

// What the walk hands the scanner for one scan: the configuration (read
// only), the result being filled, and what is prepared once for all files.
class ScanContext {
 public:
  ScanContext(const records::ScanConfig& config, CallsiteScan& scan);

  const records::ScanConfig& config() const { return *config_; }
  CallsiteScan& scan() { return *scan_; }
  const std::vector<SdkPatterns>& sdks() const { return sdks_; }

  // The SDK names, the class names, the method patterns and the base URLs,
  // in this order, looked for in a whole file or line at a time: hit k of a
  // role stands for entry k - base of its list.
  const text::NeedleSet& needles() const { return needles_; }
  struct NeedleBase {
    std::size_t class_name, method, url, end;
  };
  const NeedleBase& base() const { return base_; }
  // The seven import forms of every SDK name, form f of name i at 7 i + f.
  const text::NeedleSet& import_forms() const { return import_forms_; }

  // Search scratch, reused by every file and line of the scan.
  text::NeedleSet::Matches& file_matches() const { return file_matches_; }
  text::NeedleSet::Matches& line_matches() const { return line_matches_; }
  text::NeedleSet::Matches& import_matches() const { return import_matches_; }

  // One read buffer for every file of the scan, grown as needed.
  std::string& buffer() { return buffer_; }

 private:
  const records::ScanConfig* config_;
  CallsiteScan* scan_;
  std::vector<SdkPatterns> sdks_;
  NeedleBase base_{};
  text::NeedleSet needles_;
  text::NeedleSet import_forms_;
  mutable text::NeedleSet::Matches file_matches_, line_matches_, import_matches_;
  std::string buffer_;
};

// Reads the file at `path` and scans it; a file that cannot be opened, is not
// a regular file (FIFOs and devices are never waited on) or is not UTF-8 is
// neither scanned nor counted.
void scan_file_callsites(ScanContext& context, std::string_view path);

// Scans bytes already read, recording `shown_path` as the file path. Counts
// the file when the bytes are valid UTF-8.
void scan_text_callsites(ScanContext& context, std::string_view bytes, std::string_view shown_path);

// Opens `name` relative to `dir_fd` (AT_FDCWD for a plain path) without
// blocking and reads it whole into `buffer` when it is a regular file.
// `extra_flags` adds open flags (O_NOFOLLOW where a link must not be taken).
// On success the first `length` bytes of `buffer` are the file.
[[nodiscard]] bool read_regular_file(int dir_fd, const char* name, int extra_flags,
                                     std::string& buffer, std::size_t& length);

[[nodiscard]] std::vector<ClientBinding> collect_client_bindings(const ScanContext& context,
                                                                 std::string_view text);

// Starts with "//", "#", "/*" or "*"; callers pass the trimmed line.
[[nodiscard]] bool is_comment_line(std::string_view text);
// Not empty; first an Alphabetic character, "_" or "$"; then those or Numeric ones.
[[nodiscard]] bool is_identifier(std::string_view text);
// Holds one of the seven import forms filled with `package`, as a substring.
[[nodiscard]] bool is_import_of(std::string_view text, std::string_view package);
// Appends (alias, module) when the alias is an identifier and the pair is new.
void add_binding(std::vector<ClientBinding>& bindings, std::string_view alias,
                 std::string_view module);
// After the last "/", without leading "@", before the first "-", the first
// character upper-cased by the full mapping: "@stripe/stripe-node" -> "Stripe".
[[nodiscard]] std::string client_class_name(std::string_view package);

}  // namespace nolvex::ast

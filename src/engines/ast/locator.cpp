#include "engines/ast/locator.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "text/find.hpp"
#include "text/lines.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace nolvex::ast {
namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kImportForms = std::tuple_size_v<decltype(SdkPatterns::import_forms)>;

bool is_ident_char(char32_t cp) {
  return cp == '_' || cp == '$' || text::is_alphabetic(cp) || text::is_numeric(cp);
}

// The longest run of identifier characters at the start of `text`.
std::string_view ident_run(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const text::Decoded d = text::decode_utf8(text, i);
    if (!is_ident_char(d.cp)) break;
    i += d.len;
  }
  return text.substr(0, i);
}

std::array<std::string, 7> import_forms(std::string_view package) {
  const std::string s(package);
  return {"from '" + s + "'",      "from \"" + s + "\"", "require('" + s + "'",
          "require(\"" + s + "\"", "import " + s,         "from " + s + " import",
          "from " + s + "."};
}

bool import_of(std::string_view text, const SdkPatterns& sdk) {
  for (const std::string& form : sdk.import_forms) {
    if (text::contains_bytes(text, form)) return true;
  }
  return false;
}

// "const ", "let " or "var " at the start: what follows the keyword.
bool after_declaration(std::string_view t, std::string_view& rest) {
  for (std::string_view keyword : {"const ", "let ", "var "}) {
    if (t.starts_with(keyword)) {
      rest = t.substr(keyword.size());
      return true;
    }
  }
  return false;
}

bool byte_continues_identifier(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '$' ||
         c == '_';
}

using Hits = std::span<const text::NeedleSet::Hit>;

// The hits of needles [begin, end), of hits ascending by needle.
Hits in_range(Hits hits, std::size_t begin, std::size_t end) {
  const auto by_needle = [](const text::NeedleSet::Hit& h, std::size_t n) { return h.needle < n; };
  const auto first = std::lower_bound(hits.begin(), hits.end(), begin, by_needle);
  const auto last = std::lower_bound(first, hits.end(), end, by_needle);
  return {first, last};
}

// Which kinds of configured texts occur anywhere in the file. A line is part
// of the file, so a text absent from the file is absent from every line; most
// files of a repository mention none of them and skip the line passes.
struct FilePresence {
  bool any_binding_form = false;
  bool any_line_step = false;

  FilePresence(const ScanContext& context, std::string_view text) {
    auto& matches = context.file_matches();
    context.needles().find(text, matches);
    const Hits hits = matches.hits();
    const auto& base = context.base();
    const bool any_name = !in_range(hits, 0, base.class_name).empty();
    const bool any_class = !in_range(hits, base.class_name, base.method).empty();
    any_line_step = any_class || !in_range(hits, base.method, base.end).empty();
    // An import form holds its name, so only a present name is looked for further.
    if (!any_line_step && any_name) {
      context.import_forms().find(text, context.import_matches());
      any_line_step = !context.import_matches().hits().empty();
    }
    // The binding forms are looked for only where a name could follow them.
    any_binding_form = (any_class && text::contains_bytes(text, "new ")) ||
                       (any_name && (text::contains_bytes(text, "require(") ||
                                     text::contains_bytes(text, "import ")));
  }
};

// The SDKs whose name or class name is among `hits` (the line's), ascending:
// the only ones a line can bind or import.
void sdks_in(Hits hits, const ScanContext::NeedleBase& base, std::vector<std::size_t>& out) {
  out.clear();
  const Hits names = in_range(hits, 0, base.class_name);
  const Hits classes = in_range(hits, base.class_name, base.method);
  std::size_t a = 0, b = 0;
  while (a < names.size() || b < classes.size()) {
    const std::size_t from_name = a < names.size() ? names[a].needle : SIZE_MAX;
    const std::size_t from_class = b < classes.size() ? classes[b].needle - base.class_name : SIZE_MAX;
    const std::size_t i = std::min(from_name, from_class);
    a += from_name == i;
    b += from_class == i;
    out.push_back(i);
  }
}

// A file's bindings as they are found, each pair once: `add_binding`'s rule,
// with the pairs already held kept in a set so that a file of many bindings
// is not searched once per binding.
class BindingList {
 public:
  void add(std::string_view alias, std::string_view module) {
    if (!is_identifier(alias)) return;
    std::string key(alias);
    key += '\0';  // an identifier holds no NUL, so the pair reads back one way
    key += module;
    if (held_.insert(std::move(key)).second) list_.push_back({std::string(alias), std::string(module)});
  }
  std::vector<ClientBinding> take() { return std::move(list_); }

 private:
  std::vector<ClientBinding> list_;
  std::unordered_set<std::string> held_;
};

void bindings_of_line(const ScanContext& context, std::string_view line,
                      std::vector<std::size_t>& candidates, BindingList& out) {
  const std::string_view t = text::trim(line);
  if (is_comment_line(t)) return;
  std::string_view rest;
  std::string_view alias;
  std::string_view value;  // after the "=", leading white space removed
  bool assigned = false;
  if (after_declaration(t, rest)) {
    const std::size_t eq = rest.find('=');
    if (eq != npos) {
      assigned = true;
      alias = text::trim(rest.substr(0, eq));
      value = text::trim_start(rest.substr(eq + 1));
    }
  }
  const bool python_import = t.starts_with("import ");
  if (!assigned && !python_import) return;
  // Each form needs the SDK's name or its class name in the line.
  context.needles().find(t, context.line_matches());
  sdks_in(context.line_matches().hits(), context.base(), candidates);
  const auto& sdks = context.sdks();
  for (std::size_t i : candidates) {
    const SdkPatterns& sdk = sdks[i];
    if (assigned) {
      if (value.starts_with("new ") && ident_run(value.substr(4)) == sdk.class_name) {
        out.add(alias, sdk.name);
      }
      if (value.starts_with("require('") || value.starts_with("require(\"")) {
        const std::string_view tail = value.substr(9);
        if (tail.starts_with(sdk.name) && tail.size() > sdk.name.size() &&
            (tail[sdk.name.size()] == '\'' || tail[sdk.name.size()] == '"')) {
          out.add(alias, sdk.name);
        }
      }
    }
    if (python_import && sdk.name_is_identifier) {
      const std::string_view spec = t.substr(7);
      const std::size_t as = spec.find(" as ");
      if (as != npos && text::trim(spec.substr(0, as)) == sdk.name) {
        out.add(text::trim(spec.substr(as + 4)), sdk.name);
      }
    }
  }
}

std::vector<ClientBinding> collect_bindings(const ScanContext& context, std::string_view text) {
  BindingList out;
  std::vector<std::size_t> candidates;
  text::EndedLineCursor lines(text);
  while (auto line = lines.next()) bindings_of_line(context, *line, candidates, out);
  return out.take();
}

// The aliases of a file's bindings followed by ".", each binding once, in
// the bindings' order; a client named like its package never yields a
// binding call.
struct BindingUses {
  std::vector<const ClientBinding*> bindings;
  std::vector<std::string> texts;
  std::optional<text::NeedleSet> dotted;

  explicit BindingUses(const std::vector<ClientBinding>& all) {
    for (const ClientBinding& b : all) {
      if (b.alias == b.module) continue;
      bindings.push_back(&b);
      texts.push_back(b.alias + ".");
    }
    if (!texts.empty()) dotted.emplace(texts);
  }
};

// The five steps on one line; appends to the scan's list.
class LineScanner {
 public:
  LineScanner(ScanContext& context, const FilePresence& presence, std::string_view shown_path,
              const std::vector<ClientBinding>& bindings)
      : context_(context), presence_(presence), path_(shown_path),
        out_(context.scan().callsites), uses_(bindings) {}

  void scan(std::string_view line, std::uint64_t number) {
    const std::string_view t = text::trim(line);
    const bool comment = is_comment_line(t);
    bool any_import = false;
    bool method_call = false;
    if (presence_.any_line_step) {
      // Where each configured text first occurs in this line, all in one
      // pass; only the texts found are visited below.
      context_.needles().find(line, context_.line_matches());
      const Hits hits = context_.line_matches().hits();
      const auto& sdks = context_.sdks();
      const auto& config = context_.config();
      const auto& base = context_.base();
      const Hits names = in_range(hits, 0, base.class_name);
      // Every import form holds the name: no name in the line, no import.
      imported_.clear();
      if (!names.empty()) {
        context_.import_forms().find(t, context_.import_matches());
        for (const auto& form : context_.import_matches().hits()) {
          const std::size_t i = form.needle / kImportForms;
          if (imported_.empty() || imported_.back() != i) imported_.push_back(i);
        }
      }
      // Both lists ascend, and every imported SDK's name is among the names.
      for (std::size_t k = 0, n = 0; k < imported_.size(); ++k) {
        while (names[n].needle != imported_[k]) ++n;
        any_import = true;
        add(line, number, names[n].at, CallsiteKind::Import, sdks[imported_[k]].name);
      }
      if (!comment) {
        for (const auto& hit : in_range(hits, base.method, base.url)) {
          method_call = true;
          add(line, number, hit.at, CallsiteKind::MethodCall,
              config.method_patterns[hit.needle - base.method]);
        }
      }
      for (const auto& hit : in_range(hits, base.url, base.end)) {
        add(line, number, hit.at, CallsiteKind::UrlReference,
            config.api_base_urls[hit.needle - base.url]);
      }
      if (comment) return;
      const std::size_t t_begin = static_cast<std::size_t>(t.data() - line.data());
      std::size_t k = 0;
      for (const auto& hit : in_range(hits, base.class_name, base.method)) {
        const std::size_t i = hit.needle - base.class_name;
        while (k < imported_.size() && imported_[k] < i) ++k;
        if (k < imported_.size() && imported_[k] == i) continue;
        const std::string& c = sdks[i].class_name;
        // The test is on the trimmed line, the column on the line as read.
        const bool in_trimmed = (hit.at >= t_begin && hit.at + c.size() <= t_begin + t.size()) ||
                                text::contains_bytes(t, c);
        if (in_trimmed) add(line, number, hit.at, CallsiteKind::TypeReference, c);
      }
    }
    if (comment || method_call || any_import || !uses_.dotted) return;
    uses_.dotted->find(line, use_matches_);
    for (const auto& hit : use_matches_.hits()) {
      const std::size_t at = accepted_use(line, uses_.texts[hit.needle], hit.at);
      if (at == npos) continue;
      const ClientBinding& b = *uses_.bindings[hit.needle];
      add(line, number, at, CallsiteKind::MethodCall, b.module, b.alias);
      return;
    }
  }

 private:
  // The first occurrence at or after `from` not glued to an ASCII
  // identifier byte before it.
  static std::size_t accepted_use(std::string_view line, std::string_view dotted, std::size_t from) {
    for (;;) {
      const std::size_t at = text::find_bytes(line, dotted, from);
      if (at == npos) return npos;
      if (at == 0 || !byte_continues_identifier(static_cast<unsigned char>(line[at - 1]))) {
        return at;
      }
      from = at + 1;
    }
  }

  void add(std::string_view line, std::uint64_t number, std::size_t offset, CallsiteKind kind,
           std::string_view pattern, std::optional<std::string_view> alias = std::nullopt) {
    Callsite& c = out_.emplace_back();
    c.file_path = path_;
    c.line_number = number;
    c.column = static_cast<std::uint64_t>(offset) + 1;
    c.line_content = line;
    c.kind = kind;
    c.matched_pattern = pattern;
    if (alias) c.alias = std::string(*alias);
  }

  ScanContext& context_;
  const FilePresence& presence_;
  std::string_view path_;
  std::vector<Callsite>& out_;
  std::vector<std::size_t> imported_;  // this line's imported SDKs, ascending
  BindingUses uses_;
  text::NeedleSet::Matches use_matches_;
};

std::vector<std::string> scan_needles(const std::vector<SdkPatterns>& sdks,
                                      const records::ScanConfig& config,
                                      ScanContext::NeedleBase& base) {
  std::vector<std::string> texts;
  texts.reserve(2 * sdks.size() + config.method_patterns.size() + config.api_base_urls.size());
  for (const SdkPatterns& s : sdks) texts.push_back(s.name);
  base.class_name = texts.size();
  for (const SdkPatterns& s : sdks) texts.push_back(s.class_name);
  base.method = texts.size();
  texts.insert(texts.end(), config.method_patterns.begin(), config.method_patterns.end());
  base.url = texts.size();
  texts.insert(texts.end(), config.api_base_urls.begin(), config.api_base_urls.end());
  base.end = texts.size();
  return texts;
}

std::vector<std::string> import_form_needles(const std::vector<SdkPatterns>& sdks) {
  std::vector<std::string> texts;
  for (const SdkPatterns& s : sdks) texts.insert(texts.end(), s.import_forms.begin(), s.import_forms.end());
  return texts;
}

std::vector<SdkPatterns> prepare_sdks(const records::ScanConfig& config) {
  std::vector<SdkPatterns> sdks;
  sdks.reserve(config.sdk_names.size());
  for (const std::string& s : config.sdk_names) {
    SdkPatterns p;
    p.name = s;
    p.class_name = client_class_name(s);
    p.import_forms = import_forms(s);
    p.name_is_identifier = is_identifier(s);
    sdks.push_back(std::move(p));
  }
  return sdks;
}

}  // namespace

ScanContext::ScanContext(const records::ScanConfig& config, CallsiteScan& scan)
    : config_(&config),
      scan_(&scan),
      sdks_(prepare_sdks(config)),
      needles_(scan_needles(sdks_, config, base_)),
      import_forms_(import_form_needles(sdks_)) {}

bool read_regular_file(int dir_fd, const char* name, int extra_flags, std::string& buffer,
                       std::size_t& length) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extra_flags);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // The size is a hint only: the file may grow or shrink while it is read.
  std::size_t want = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1;
  if (buffer.size() < want) buffer.resize(want);
  length = 0;
  for (;;) {
    if (length == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return true;
}

void scan_text_callsites(ScanContext& context, std::string_view bytes, std::string_view shown_path) {
  if (!text::is_valid_utf8(bytes)) return;
  CallsiteScan& scan = context.scan();
  ++scan.files_scanned;
  const FilePresence presence(context, bytes);
  if (!presence.any_line_step && !presence.any_binding_form) return;
  std::vector<ClientBinding> bindings;
  if (presence.any_binding_form) bindings = collect_bindings(context, bytes);
  LineScanner scanner(context, presence, shown_path, bindings);
  const std::size_t before = scan.callsites.size();
  text::EndedLineCursor lines(bytes);
  std::uint64_t number = 0;
  while (auto line = lines.next()) scanner.scan(*line, ++number);
  if (scan.callsites.size() != before) ++scan.files_with_hits;
}

void scan_file_callsites(ScanContext& context, std::string_view path) {
  const std::string name(path);
  if (name.find('\0') != npos) return;  // the kernel would open a shorter path
  std::size_t length = 0;
  if (!read_regular_file(AT_FDCWD, name.c_str(), 0, context.buffer(), length)) return;
  const std::string shown = text::lossy_utf8(path);
  scan_text_callsites(context, std::string_view(context.buffer().data(), length), shown);
}

std::vector<ClientBinding> collect_client_bindings(const ScanContext& context,
                                                   std::string_view text) {
  return collect_bindings(context, text);
}

bool is_comment_line(std::string_view text) {
  return text.starts_with("//") || text.starts_with("#") || text.starts_with("/*") ||
         text.starts_with("*");
}

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  const text::Decoded first = text::decode_utf8(text, 0);
  if (!(first.cp == '_' || first.cp == '$' || text::is_alphabetic(first.cp))) return false;
  i = first.len;
  while (i < text.size()) {
    const text::Decoded d = text::decode_utf8(text, i);
    if (!is_ident_char(d.cp)) return false;
    i += d.len;
  }
  return true;
}

bool is_import_of(std::string_view text, std::string_view package) {
  SdkPatterns sdk;
  sdk.import_forms = import_forms(package);
  return import_of(text, sdk);
}

void add_binding(std::vector<ClientBinding>& bindings, std::string_view alias,
                 std::string_view module) {
  if (!is_identifier(alias)) return;
  for (const ClientBinding& b : bindings) {
    if (b.alias == alias && b.module == module) return;
  }
  bindings.push_back({std::string(alias), std::string(module)});
}

std::string client_class_name(std::string_view package) {
  std::string_view tail = package;
  if (const std::size_t slash = tail.rfind('/'); slash != npos) tail = tail.substr(slash + 1);
  while (tail.starts_with('@')) tail.remove_prefix(1);
  if (const std::size_t dash = tail.find('-'); dash != npos) tail = tail.substr(0, dash);
  if (tail.empty()) return {};
  const std::size_t first = text::decode_utf8(tail, 0).len;
  std::string out = text::to_upper(tail.substr(0, first));
  out += tail.substr(first);
  return out;
}

}  // namespace nolvex::ast

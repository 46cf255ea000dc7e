#include "engines/ast/locator.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "text/find.hpp"
#include "text/lines.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace nolvex::ast {
namespace {

constexpr std::size_t npos = std::string_view::npos;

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

// Which configured texts occur anywhere in the file. A line is part of the
// file, so a text absent from the file is absent from every line and its
// step is skipped; most files of a repository mention none of them.
struct FilePresence {
  std::vector<char> sdk_name, class_name, sdk_import, method, url;
  bool any_binding_form = false;
  bool any_line_step = false;

  FilePresence(const ScanContext& context, std::string_view text) {
    std::vector<std::size_t> found;
    context.needles().find_first(text, found);
    const auto& index = context.needle_index();
    const auto pick = [&](const std::vector<std::size_t>& at, std::vector<char>& out) {
      out.resize(at.size());
      bool any = false;
      for (std::size_t i = 0; i < at.size(); ++i) any |= (out[i] = found[at[i]] != npos) != 0;
      return any;
    };
    const bool any_name = pick(index.sdk_name, sdk_name);
    const bool any_class = pick(index.class_name, class_name);
    const bool any_method = pick(index.method, method);
    const bool any_url = pick(index.url, url);
    any_line_step = any_method || any_url || any_class;
    // An import form holds its name, so only a present name is looked for further.
    sdk_import.assign(sdk_name.size(), 0);
    const auto& sdks = context.sdks();
    for (std::size_t i = 0; i < sdks.size(); ++i) {
      if (!sdk_name[i]) continue;
      for (const std::string& form : sdks[i].import_forms) {
        if (text::contains_bytes(text, form)) {
          sdk_import[i] = 1;
          any_line_step = true;
          break;
        }
      }
    }
    // The binding forms are looked for only where a name could follow them.
    any_binding_form = (any_class && text::contains_bytes(text, "new ")) ||
                       (any_name && (text::contains_bytes(text, "require(") ||
                                     text::contains_bytes(text, "import ")));
  }
};

void bindings_of_line(const ScanContext& context, const FilePresence* presence,
                      std::string_view line, std::vector<ClientBinding>& out) {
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
  const auto& sdks = context.sdks();
  for (std::size_t i = 0; i < sdks.size(); ++i) {
    const SdkPatterns& sdk = sdks[i];
    if (presence != nullptr && !presence->sdk_name[i] && !presence->class_name[i]) continue;
    if (assigned) {
      if (value.starts_with("new ") && ident_run(value.substr(4)) == sdk.class_name) {
        add_binding(out, alias, sdk.name);
      }
      if (value.starts_with("require('") || value.starts_with("require(\"")) {
        const std::string_view tail = value.substr(9);
        if (tail.starts_with(sdk.name) && tail.size() > sdk.name.size() &&
            (tail[sdk.name.size()] == '\'' || tail[sdk.name.size()] == '"')) {
          add_binding(out, alias, sdk.name);
        }
      }
    }
    if (python_import && sdk.name_is_identifier) {
      const std::string_view spec = t.substr(7);
      const std::size_t as = spec.find(" as ");
      if (as != npos && text::trim(spec.substr(0, as)) == sdk.name) {
        add_binding(out, text::trim(spec.substr(as + 4)), sdk.name);
      }
    }
  }
}

std::vector<ClientBinding> collect_bindings(const ScanContext& context, const FilePresence* presence,
                                            std::string_view text) {
  std::vector<ClientBinding> out;
  text::EndedLineCursor lines(text);
  while (auto line = lines.next()) bindings_of_line(context, presence, *line, out);
  return out;
}

struct BindingNeedle {
  const ClientBinding* binding;
  std::string dotted;  // the alias followed by "."
};

// The five steps on one line; appends to the scan's list.
class LineScanner {
 public:
  LineScanner(ScanContext& context, const FilePresence& presence, std::string_view shown_path,
              const std::vector<ClientBinding>& bindings, std::string_view text)
      : context_(context), presence_(presence), path_(shown_path),
        out_(context.scan().callsites), imports_(context.sdks().size()) {
    for (const ClientBinding& b : bindings) {
      // A client named like its package never yields a binding call.
      if (b.alias == b.module) continue;
      std::string dotted = b.alias + ".";
      if (!text::contains_bytes(text, dotted)) continue;
      needles_.push_back({&b, std::move(dotted)});
    }
  }

  void scan(std::string_view line, std::uint64_t number) {
    const std::string_view t = text::trim(line);
    const bool comment = is_comment_line(t);
    bool any_import = false;
    bool method_call = false;
    if (presence_.any_line_step) {
      // Where each configured text first occurs in this line, all in one pass.
      context_.needles().find_first(line, first_);
      const auto& sdks = context_.sdks();
      const auto& config = context_.config();
      const auto& index = context_.needle_index();
      for (std::size_t i = 0; i < sdks.size(); ++i) {
        // Every import form holds the name: no name in the line, no import.
        const std::size_t at = first_[index.sdk_name[i]];
        imports_[i] = presence_.sdk_import[i] && at != npos && import_of(t, sdks[i]);
        if (!imports_[i]) continue;
        any_import = true;
        add(line, number, at, CallsiteKind::Import, sdks[i].name);
      }
      if (!comment) {
        for (std::size_t i = 0; i < config.method_patterns.size(); ++i) {
          const std::size_t at = first_[index.method[i]];
          if (at == npos) continue;
          method_call = true;
          add(line, number, at, CallsiteKind::MethodCall, config.method_patterns[i]);
        }
      }
      for (std::size_t i = 0; i < config.api_base_urls.size(); ++i) {
        const std::size_t at = first_[index.url[i]];
        if (at != npos) add(line, number, at, CallsiteKind::UrlReference, config.api_base_urls[i]);
      }
      if (comment) return;
      const std::size_t t_begin = static_cast<std::size_t>(t.data() - line.data());
      for (std::size_t i = 0; i < sdks.size(); ++i) {
        const std::size_t at = first_[index.class_name[i]];
        if (at == npos || imports_[i]) continue;
        const std::string& c = sdks[i].class_name;
        // The test is on the trimmed line, the column on the line as read.
        const bool in_trimmed = (at >= t_begin && at + c.size() <= t_begin + t.size()) ||
                                text::contains_bytes(t, c);
        if (in_trimmed) add(line, number, at, CallsiteKind::TypeReference, c);
      }
    }
    if (comment || method_call || any_import) return;
    for (const BindingNeedle& needle : needles_) {
      const std::size_t at = accepted_use(line, needle.dotted);
      if (at == npos) continue;
      add(line, number, at, CallsiteKind::MethodCall, needle.binding->module,
          needle.binding->alias);
      return;
    }
  }

 private:
  // The first occurrence not glued to an ASCII identifier byte before it.
  static std::size_t accepted_use(std::string_view line, std::string_view dotted) {
    std::size_t from = 0;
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
  std::vector<char> imports_;
  std::vector<std::size_t> first_;
  std::vector<BindingNeedle> needles_;
};

}  // namespace

namespace {

// The distinct texts of a scan, in first-seen order, and where each list's
// entries stand among them.
std::vector<std::string> distinct_needles(const std::vector<SdkPatterns>& sdks,
                                          const records::ScanConfig& config,
                                          ScanContext::NeedleIndex& index) {
  std::vector<std::string> texts;
  const auto place = [&](const std::string& t) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (texts[i] == t) return i;
    }
    texts.push_back(t);
    return texts.size() - 1;
  };
  for (const SdkPatterns& s : sdks) index.sdk_name.push_back(place(s.name));
  for (const SdkPatterns& s : sdks) index.class_name.push_back(place(s.class_name));
  for (const std::string& p : config.method_patterns) index.method.push_back(place(p));
  for (const std::string& u : config.api_base_urls) index.url.push_back(place(u));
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
      needles_(distinct_needles(sdks_, config, index_)) {}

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
  if (presence.any_binding_form) bindings = collect_bindings(context, &presence, bytes);
  LineScanner scanner(context, presence, shown_path, bindings, bytes);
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
  return collect_bindings(context, nullptr, text);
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

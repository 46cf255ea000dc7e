#include "text/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "support/panic.hpp"

namespace nolvex::text {

namespace {

// The word characters of the Unicode regular-expression annex (its `\w`).
constexpr std::string_view kWordBody = R"(\p{Alpha}\p{M}\p{Nd}\p{Pc}\p{Join_C})";
constexpr std::string_view kSpace = R"(\p{WSpace})";
constexpr std::string_view kNotSpace = R"(\P{WSpace})";

std::string word_class() { return "[" + std::string(kWordBody) + "]"; }
std::string not_word_class() { return "[^" + std::string(kWordBody) + "]"; }

std::string boundary(bool negated) {
  const std::string w = word_class();
  if (!negated) return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
  return "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
}

std::string error_text(int code) {
  std::array<PCRE2_UCHAR, 256> buf{};
  const int n = pcre2_get_error_message(code, buf.data(), buf.size());
  if (n < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
}

// Bytes of the UTF-8 character that starts at `pos` (1 for a stray byte), so
// an empty match never leaves the scan inside a character.
std::size_t char_len_at(std::string_view s, std::size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  std::size_t len = 1;
  if (b >= 0xF0) len = 4;
  else if (b >= 0xE0) len = 3;
  else if (b >= 0xC0) len = 2;
  return std::min(len, s.size() - pos);
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct JitStackDeleter {
  void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;
using JitStackPtr = std::unique_ptr<pcre2_jit_stack, JitStackDeleter>;

constexpr uint32_t kSharedPairs = 32;

// A JIT stack may serve one match at a time, so every thread keeps its own,
// one per distinct size asked for (in practice only the default size).
pcre2_jit_stack* thread_jit_stack(void* data) {
  const std::size_t max = *static_cast<const std::size_t*>(data);
  thread_local std::vector<std::pair<std::size_t, JitStackPtr>> stacks;
  for (auto& [size, stack] : stacks) {
    if (size == max) return stack.get();
  }
  pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, max, nullptr);
  if (stack == nullptr) return nullptr;  // PCRE2 falls back to its small machine stack
  stacks.emplace_back(max, JitStackPtr(stack));
  return stack;
}

}  // namespace

std::string translate_pattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() * 2);
  bool in_class = false;
  std::size_t i = 0;
  auto copy_quoted = [&]() {  // from just after "\Q" through "\E" (or the end)
    const std::size_t end = p.find("\\E", i);
    const std::size_t stop = end == std::string_view::npos ? p.size() : end + 2;
    out.append(p.substr(i, stop - i));
    i = stop;
  };
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char e = p[i + 1];
      i += 2;
      switch (e) {
        case 'w':
          if (in_class) out.append(kWordBody); else out.append(word_class());
          continue;
        case 'W':
          NOLVEX_ASSERT(!in_class, "regex: \\W inside a bracket class is not supported");
          out.append(not_word_class());
          continue;
        case 's': out.append(kSpace); continue;
        case 'S': out.append(kNotSpace); continue;
        case 'b':
          // Inside a class "\b" is a backspace, which PCRE2 already reads so.
          if (in_class) out.append("\\b"); else out.append(boundary(false));
          continue;
        case 'B':
          NOLVEX_ASSERT(!in_class, "regex: \\B inside a bracket class is not valid");
          out.append(boundary(true));
          continue;
        case 'Q':
          out.append("\\Q");
          copy_quoted();
          continue;
        case 'c':  // "\cX": X is a literal, even "[" or "\"
          out.append("\\c");
          if (i < p.size()) out.push_back(p[i++]);
          continue;
        default:
          out.push_back('\\');
          out.push_back(e);
          continue;
      }
    }
    if (!in_class) {
      if (c == '[') {
        out.push_back(c);
        ++i;
        in_class = true;
        if (i < p.size() && p[i] == '^') out.push_back(p[i++]);
        if (i < p.size() && p[i] == ']') out.push_back(p[i++]);  // a leading "]" is literal
        continue;
      }
      if (c == '(' && p.substr(i, 3) == "(?#") {  // a comment holds no syntax
        const std::size_t end = p.find(')', i);
        const std::size_t stop = end == std::string_view::npos ? p.size() : end + 1;
        out.append(p.substr(i, stop - i));
        i = stop;
        continue;
      }
    } else {
      if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {  // [:alpha:]
        const std::size_t end = p.find(":]", i + 2);
        if (end != std::string_view::npos) {
          out.append(p.substr(i, end + 2 - i));
          i = end + 2;
          continue;
        }
      }
      if (c == ']') in_class = false;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* first_ctx = nullptr;
  pcre2_match_context* retry_ctx = nullptr;
  bool jit = false;
  std::size_t jit_stack_max = 0;
  uint32_t pairs = 1;
  std::string source;  // the caller's text, for messages

  ~Impl() {
    pcre2_match_context_free(first_ctx);
    pcre2_match_context_free(retry_ctx);
    pcre2_code_free(code);
  }

  // The match data to use: the thread's shared block when the pattern's
  // groups fit in it (no reentrancy: PCRE2 calls back into nothing of ours).
  pcre2_match_data* match_data(MatchDataPtr& own) const {
    if (pairs <= kSharedPairs) {
      thread_local MatchDataPtr shared(pcre2_match_data_create(kSharedPairs, nullptr));
      NOLVEX_ASSERT(shared != nullptr, "regex: out of memory for match data");
      return shared.get();
    }
    own.reset(pcre2_match_data_create(pairs, nullptr));
    NOLVEX_ASSERT(own != nullptr, "regex: out of memory for match data");
    return own.get();
  }

  // One search from `offset`; true on a match (ovector in `md`), false on
  // "no match". Any other outcome is retried without JIT and with raised limits.
  bool search(std::string_view s, std::size_t offset, uint32_t flags, pcre2_match_data* md) const {
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(s.data());
    int rc = pcre2_match(code, subject, s.size(), offset, flags, md, first_ctx);
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    rc = pcre2_match(code, subject, s.size(), offset, flags | PCRE2_NO_JIT, md, retry_ctx);
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    panic("regex: matching /" + source + "/ failed: " + error_text(rc));
  }
};

Regex::Regex(std::string_view pattern, RegexOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.source = std::string(pattern);
  m.jit_stack_max = options.jit_stack_max;
  const std::string compiled = translate_pattern(pattern);

  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  NOLVEX_ASSERT(cctx != nullptr, "regex: out of memory for a compile context");
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE err_off = 0;
  m.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(compiled.data()), compiled.size(),
                         PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &err, &err_off, cctx);
  pcre2_compile_context_free(cctx);
  if (m.code == nullptr) {
    panic("regex: cannot compile /" + m.source + "/ at offset " + std::to_string(err_off) +
          " of its expansion: " + error_text(err));
  }
  uint32_t groups = 0;
  pcre2_pattern_info(m.code, PCRE2_INFO_CAPTURECOUNT, &groups);
  m.pairs = groups + 1;

  // JIT may be unavailable or refused executable memory (hardened or sandboxed
  // processes); the interpreter gives the same answers, only slower.
  m.jit = options.jit && pcre2_jit_compile(m.code, PCRE2_JIT_COMPLETE) == 0;

  m.first_ctx = pcre2_match_context_create(nullptr);
  m.retry_ctx = pcre2_match_context_create(nullptr);
  NOLVEX_ASSERT(m.first_ctx != nullptr && m.retry_ctx != nullptr,
                "regex: out of memory for a match context");
  if (m.jit) pcre2_jit_stack_assign(m.first_ctx, thread_jit_stack, &m.jit_stack_max);
  if (options.match_limit != 0) pcre2_set_match_limit(m.first_ctx, options.match_limit);
  pcre2_set_match_limit(m.retry_ctx, UINT32_MAX);
  pcre2_set_depth_limit(m.retry_ctx, UINT32_MAX);
}

Regex::~Regex() = default;

bool Regex::uses_jit() const { return impl_->jit; }

bool Regex::is_match(std::string_view subject) const {
  MatchDataPtr own;
  return impl_->search(subject, 0, 0, impl_->match_data(own));
}

std::optional<std::string_view> Regex::first_capture(std::string_view subject) const {
  MatchDataPtr own;
  pcre2_match_data* md = impl_->match_data(own);
  if (impl_->pairs < 2 || !impl_->search(subject, 0, 0, md)) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  if (ov[2] == PCRE2_UNSET) return std::nullopt;
  return subject.substr(ov[2], ov[3] - ov[2]);
}

std::size_t Regex::count(std::string_view subject) const {
  MatchDataPtr own;
  pcre2_match_data* md = impl_->match_data(own);
  std::size_t n = 0;
  std::size_t offset = 0;
  uint32_t flags = 0;
  // Search the whole subject from an offset so "^" and lookbehinds see the
  // real context; the first search validated the UTF-8 for all the others.
  while (offset <= subject.size() && impl_->search(subject, offset, flags, md)) {
    flags = PCRE2_NO_UTF_CHECK;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    ++n;
    if (ov[1] > ov[0]) {
      offset = ov[1];
    } else {
      if (ov[1] >= subject.size()) break;
      offset = ov[1] + char_len_at(subject, ov[1]);
    }
  }
  return n;
}

std::string Regex::replace_all(std::string_view subject, std::string_view literal) const {
  MatchDataPtr own;
  pcre2_match_data* md = impl_->match_data(own);
  std::string out;
  bool replaced = false;
  std::size_t copied = 0;  // subject bytes already in `out`
  std::size_t offset = 0;
  uint32_t flags = 0;
  while (offset <= subject.size() && impl_->search(subject, offset, flags, md)) {
    flags = PCRE2_NO_UTF_CHECK;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    if (!replaced) out.reserve(subject.size());
    replaced = true;
    out.append(subject.substr(copied, ov[0] - copied));
    out.append(literal);
    copied = ov[1];
    if (ov[1] > ov[0]) {
      offset = ov[1];
    } else {
      if (ov[1] >= subject.size()) break;
      const std::size_t len = char_len_at(subject, ov[1]);
      out.append(subject.substr(ov[1], len));
      copied = offset = ov[1] + len;
    }
  }
  if (!replaced) return std::string(subject);
  out.append(subject.substr(copied));
  return out;
}

}  // namespace nolvex::text

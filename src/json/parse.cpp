#include "json/parse.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "json/reader.hpp"

namespace nolvex::json {

namespace {

// The outermost bracket is level 1; the 128th level fails.
constexpr int kMaxLevels = 127;

// Small objects dominate real documents; insertion sort keeps them stable
// without the buffer std::stable_sort allocates.
constexpr std::size_t kInsertionSortMax = 24;

void sort_members(std::vector<Member>& ms) {
  bool sorted = true;
  for (std::size_t i = 1; i < ms.size(); ++i) {
    if (!(ms[i - 1].first < ms[i].first)) {
      sorted = false;
      break;
    }
  }
  if (sorted) return;
  if (ms.size() <= kInsertionSortMax) {
    for (std::size_t i = 1; i < ms.size(); ++i) {
      if (!(ms[i].first < ms[i - 1].first)) continue;
      Member m = std::move(ms[i]);
      std::size_t j = i;
      while (j > 0 && m.first < ms[j - 1].first) {
        ms[j] = std::move(ms[j - 1]);
        --j;
      }
      ms[j] = std::move(m);
    }
  } else {
    std::stable_sort(ms.begin(), ms.end(),
                     [](const Member& a, const Member& b) { return a.first < b.first; });
  }
  // Of a repeated key the last one read wins; stability put it last in its run.
  std::size_t out = 0;
  for (std::size_t i = 0; i < ms.size(); ++i) {
    if (out > 0 && ms[out - 1].first == ms[i].first) {
      ms[out - 1].second = std::move(ms[i].second);
    } else {
      if (out != i) ms[out] = std::move(ms[i]);
      ++out;
    }
  }
  ms.erase(ms.begin() + static_cast<std::ptrdiff_t>(out), ms.end());
}

class Parser {
 public:
  explicit Parser(std::string_view text) : r_(text) {}

  std::expected<Value, ReadError> run() {
    Value v;
    r_.skip_ws();
    if (!value(v, 0) || !r_.finish()) return std::unexpected(r_.take_error());
    return v;
  }

 private:
  // White space before the value has been skipped.
  bool value(Value& out, int level) {
    if (r_.at_end()) return r_.fail_eof(msg::kEofValue);
    switch (r_.peek()) {
      case '"': {
        std::string s;
        if (!r_.read_string(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case '[': return array(out, level + 1);
      case '{': return object(out, level + 1);
      case 't':
        out = Value(true);
        return r_.read_literal("true");
      case 'f':
        out = Value(false);
        return r_.read_literal("false");
      case 'n':
        out = Value();
        return r_.read_literal("null");
      default: break;
    }
    const char c = r_.peek();
    if (c != '-' && (c < '0' || c > '9')) return r_.fail_here(msg::kExpectedValue);
    Number n;
    if (!r_.read_number(n)) return false;
    switch (n.kind) {
      case Number::Kind::UInt: out = Value(n.u); break;
      case Number::Kind::Int: out = Value(n.i); break;
      case Number::Kind::Float: out = Value(n.d); break;
    }
    return true;
  }

  bool array(Value& out, int level) {
    if (level > kMaxLevels) return r_.fail_here(msg::kRecursionLimit);
    r_.advance();
    r_.skip_ws();
    if (r_.at_end()) return r_.fail_eof(msg::kEofList);
    if (r_.peek() == ']') {
      r_.advance();
      out = Value(Array{});
      return true;
    }
    const std::size_t mark = elems_.size();
    for (;;) {
      Value v;
      if (!value(v, level)) return false;
      elems_.push_back(std::move(v));
      r_.skip_ws();
      if (r_.at_end()) return r_.fail_eof(msg::kEofList);
      const char c = r_.peek();
      if (c == ',') {
        r_.advance();
        r_.skip_ws();
        if (!r_.at_end() && r_.peek() == ']') return r_.fail_here(msg::kTrailingComma);
        continue;
      }
      if (c == ']') {
        r_.advance();
        break;
      }
      return r_.fail_here(msg::kExpectedListComma);
    }
    const auto first = elems_.begin() + static_cast<std::ptrdiff_t>(mark);
    Array a(std::make_move_iterator(first), std::make_move_iterator(elems_.end()));
    elems_.erase(first, elems_.end());
    out = Value(std::move(a));
    return true;
  }

  bool object(Value& out, int level) {
    if (level > kMaxLevels) return r_.fail_here(msg::kRecursionLimit);
    r_.advance();
    r_.skip_ws();
    if (r_.at_end()) return r_.fail_eof(msg::kEofObject);
    if (r_.peek() == '}') {
      r_.advance();
      out = Value(Object{});
      return true;
    }
    const std::size_t mark = members_.size();
    for (;;) {
      if (r_.peek() != '"') return r_.fail_here(msg::kKeyMustBeString);
      std::string key;
      if (!r_.read_string(key)) return false;
      r_.skip_ws();
      if (r_.at_end()) return r_.fail_eof(msg::kEofObject);
      if (r_.peek() != ':') return r_.fail_here(msg::kExpectedColon);
      r_.advance();
      r_.skip_ws();
      Value v;
      if (!value(v, level)) return false;
      members_.emplace_back(std::move(key), std::move(v));
      r_.skip_ws();
      if (r_.at_end()) return r_.fail_eof(msg::kEofObject);
      const char c = r_.peek();
      if (c == ',') {
        r_.advance();
        r_.skip_ws();
        if (r_.at_end()) return r_.fail_eof(msg::kEofValue);
        if (r_.peek() == '}') return r_.fail_here(msg::kTrailingComma);
        continue;
      }
      if (c == '}') {
        r_.advance();
        break;
      }
      return r_.fail_here(msg::kExpectedObjectComma);
    }
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(mark);
    std::vector<Member> ms(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
    members_.erase(first, members_.end());
    sort_members(ms);
    Object o;
    o.members_unchecked() = std::move(ms);
    out = Value(std::move(o));
    return true;
  }

  Reader r_;
  // Scratch stacks shared by all levels: each container collects here and
  // then moves into a vector of its exact size.
  std::vector<Value> elems_;
  std::vector<Member> members_;
};

}  // namespace

std::expected<Value, ReadError> parse(std::string_view text) { return Parser(text).run(); }

}  // namespace nolvex::json

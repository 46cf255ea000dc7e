#include "json/parse.hpp"

#include <algorithm>
#include <iterator>
#include <tuple>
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
  explicit Parser(std::string_view text) : r_(text) {
    // Untouched capacity costs address space only; it spares the big arrays
    // most of their regrowth moves.
    elems_.reserve(text.size() / 16 + 8);
  }

  std::expected<Value, ReadError> run() {
    Value v;
    r_.skip_ws();
    const bool ok = value(0, [&](auto&&... args) { v = Value(std::forward<decltype(args)>(args)...); });
    if (!ok || !r_.finish()) return std::unexpected(r_.take_error());
    return v;
  }

 private:
  // Reads one value (white space before it skipped) and hands it to `emit`,
  // which constructs it where it belongs: scalars are never moved twice.
  template <class Emit>
  bool value(int level, Emit&& emit) {
    if (r_.at_end()) return r_.fail_eof(msg::kEofValue);
    switch (r_.peek()) {
      case '"': {
        std::string s;
        if (!r_.read_string(s)) return false;
        emit(std::move(s));
        return true;
      }
      case '[': {
        Array a;
        if (!array(a, level + 1)) return false;
        emit(std::move(a));
        return true;
      }
      case '{': {
        Object o;
        if (!object(o, level + 1)) return false;
        emit(std::move(o));
        return true;
      }
      case 't':
        if (!r_.read_literal("true")) return false;
        emit(true);
        return true;
      case 'f':
        if (!r_.read_literal("false")) return false;
        emit(false);
        return true;
      case 'n':
        if (!r_.read_literal("null")) return false;
        emit(nullptr);
        return true;
      default: break;
    }
    const char c = r_.peek();
    if (c != '-' && (c < '0' || c > '9')) return r_.fail_here(msg::kExpectedValue);
    Number n;
    if (!r_.read_number(n)) return false;
    switch (n.kind) {
      case Number::Kind::UInt: emit(n.u); break;
      case Number::Kind::Int: emit(n.i); break;
      case Number::Kind::Float: emit(n.d); break;
    }
    return true;
  }

  bool array(Array& out, int level) {
    if (level > kMaxLevels) return r_.fail_here(msg::kRecursionLimit);
    r_.advance();
    r_.skip_ws();
    if (r_.at_end()) return r_.fail_eof(msg::kEofList);
    if (r_.peek() == ']') {
      r_.advance();
      return true;
    }
    const std::size_t mark = elems_.size();
    const auto push = [&](auto&&... args) { elems_.emplace_back(std::forward<decltype(args)>(args)...); };
    for (;;) {
      if (!value(level, push)) return false;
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
    out.assign(std::make_move_iterator(first), std::make_move_iterator(elems_.end()));
    elems_.erase(first, elems_.end());
    return true;
  }

  bool object(Object& out, int level) {
    if (level > kMaxLevels) return r_.fail_here(msg::kRecursionLimit);
    r_.advance();
    r_.skip_ws();
    if (r_.at_end()) return r_.fail_eof(msg::kEofObject);
    if (r_.peek() == '}') {
      r_.advance();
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
      const auto push = [&](auto&&... args) {
        members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                              std::forward_as_tuple(std::forward<decltype(args)>(args)...));
      };
      if (!value(level, push)) return false;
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
    std::vector<Member>& ms = out.members_unchecked();
    ms.assign(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
    members_.erase(first, members_.end());
    sort_members(ms);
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

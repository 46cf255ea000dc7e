#include "json/parse.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "json/reader.hpp"

namespace nolvex::json {

namespace {

// The outermost bracket is level 1; the 128th level fails.
constexpr int kMaxLevels = 127;

// Moves the members [first, last) into `out` in key byte order, the last of
// a repeated key winning. The order is found on indices, so each member is
// moved once whatever the sort does.
void take_sorted(std::vector<Member>::iterator first, std::vector<Member>::iterator last,
                 std::vector<Member>& out) {
  const auto n = static_cast<std::size_t>(last - first);
  bool sorted = true;
  for (std::size_t i = 1; i < n && sorted; ++i) sorted = first[i - 1].first < first[i].first;
  if (sorted) {
    out.assign(std::make_move_iterator(first), std::make_move_iterator(last));
    return;
  }
  // Most objects are small: their order is kept on the stack and found by
  // insertion sort. Both sorts are stable, so equal keys keep input order.
  constexpr std::size_t kSmall = 32;
  std::uint32_t small[kSmall];
  std::vector<std::uint32_t> large;
  std::uint32_t* order = small;
  if (n > kSmall) {
    large.resize(n);
    order = large.data();
  }
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  const auto less = [&](std::uint32_t a, std::uint32_t b) { return first[a].first < first[b].first; };
  if (n <= kSmall) {
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint32_t v = order[i];
      std::size_t j = i;
      for (; j > 0 && less(v, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = v;
    }
  } else {
    std::stable_sort(order, order + n, less);
  }
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (k + 1 < n && first[order[k]].first == first[order[k + 1]].first) continue;
    out.push_back(std::move(first[order[k]]));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : r_(text), size_hint_(text.size() / 16 + 8) {
    // Untouched capacity costs address space only; it spares the big nested
    // arrays most of their regrowth moves.
    elems_.reserve(size_hint_);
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
    if (level == 1) {
      // Nothing is open around the outermost array, so it collects straight
      // into its own vector and spares the big arrays a copy of every
      // element. Untouched capacity costs address space only; a guess far
      // too large is given back, which copies few elements.
      out.reserve(size_hint_);
      if (!elements(level, [&](auto&&... args) { out.emplace_back(std::forward<decltype(args)>(args)...); })) {
        return false;
      }
      if (out.capacity() / 2 > out.size()) out.shrink_to_fit();
      return true;
    }
    const std::size_t mark = elems_.size();
    if (!elements(level, [&](auto&&... args) { elems_.emplace_back(std::forward<decltype(args)>(args)...); })) {
      return false;
    }
    const auto first = elems_.begin() + static_cast<std::ptrdiff_t>(mark);
    out.assign(std::make_move_iterator(first), std::make_move_iterator(elems_.end()));
    elems_.erase(first, elems_.end());
    return true;
  }

  // The elements of an array after its opening bracket, up to and past the
  // closing one, each handed to `push`.
  template <class Push>
  bool elements(int level, Push&& push) {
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
        return true;
      }
      return r_.fail_here(msg::kExpectedListComma);
    }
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
    take_sorted(first, members_.end(), out.members_unchecked());
    members_.erase(first, members_.end());
    return true;
  }

  Reader r_;
  // Elements a text of this size may hold, as a first guess.
  std::size_t size_hint_;
  // Scratch stacks shared by all levels: each container collects here and
  // then moves into a vector of its exact size.
  std::vector<Value> elems_;
  std::vector<Member> members_;
};

}  // namespace

std::expected<Value, ReadError> parse(std::string_view text) { return Parser(text).run(); }

}  // namespace nolvex::json

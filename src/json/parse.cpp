#include "json/parse.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "json/bytes.hpp"
#include "json/reader.hpp"
#include "json/value_builder.hpp"

namespace nolvex::json {

namespace {

// The outermost bracket is level 1; the 128th level fails.
constexpr int kMaxLevels = 127;
// An object whose laid-out subtree reaches this size keeps its staging bytes.
constexpr std::size_t kAdoptStaging = 64 * 1024;
// Strings directly in the outermost array shorter than this follow its
// elements in its block; longer ones keep a heap block each, which is
// filled once, where the shared block is filled twice and its fresh pages
// fault in on every parse; measured, the shared block pays below about
// 100 bytes.
constexpr std::size_t kRootTextLimit = 96;

// A stack of constructed items in one block from detail::allocate_block, so
// that the outermost array can keep its block as the value's own.
template <class T>
class Scratch {
 public:
  Scratch() = default;
  // It frees its block when done, which a copy would free again.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::destroy_n(data_, size_);
    if (data_ != nullptr) detail::release_block(data_);
  }

  T* data() { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

  void reserve(std::size_t n) {
    if (n > capacity_) relocate(n);
  }
  // Constructs the item that make() returns in place.
  template <class Make>
  void emplace_with(Make&& make) {
    if (size_ == capacity_) relocate(capacity_ < 8 ? 8 : capacity_ * 2);
    new (data_ + size_) T(make());
    ++size_;
  }
  void truncate(std::size_t n) {
    std::destroy(data_ + n, data_ + size_);
    size_ = n;
  }
  // Hands over the block with its items; the stack is empty after.
  T* release() {
    T* p = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return p;
  }

 private:
  void relocate(std::size_t capacity) {
    T* block = static_cast<T*>(detail::allocate_block(capacity * sizeof(T)));
    for (std::size_t i = 0; i < size_; ++i) {
      new (block + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    if (data_ != nullptr) detail::release_block(data_);
    data_ = block;
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Bytes an object's subtree is laid out in before it is copied into its one
// block. Its contents refer to each other by offsets, so it may move as it grows.
class Staging {
 public:
  Staging() = default;
  // It frees its block when done, which a copy would free again.
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() { std::free(data_); }

  const unsigned char* data() const { return data_; }
  unsigned char* data() { return data_; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  // Hands over the bytes (from std::malloc); the staging is empty after.
  unsigned char* release() {
    unsigned char* p = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return p;
  }

  // Room for `bytes` at an offset aligned for values; returns the offset.
  std::size_t reserve_aligned(std::size_t bytes) {
    size_ = (size_ + 7) & ~std::size_t{7};
    return take(bytes);
  }
  std::size_t append(std::string_view s) {
    const std::size_t at = take(s.size());
    std::memcpy(data_ + at, s.data(), s.size());
    return at;
  }

 private:
  std::size_t take(std::size_t bytes) {
    if (capacity_ - size_ < bytes) grow(bytes);
    const std::size_t at = size_;
    size_ += bytes;
    return at;
  }
  void grow(std::size_t bytes) {
    std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 4096);
    while (capacity - size_ < bytes) capacity *= 2;
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(grown);
    capacity_ = capacity;
  }

  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Writes an outermost array's strings as a PlainStringsText while the parse
// reads them. Such an array's compact text is never longer than its source,
// which holds each string's bytes between their quotes and a comma or the
// closing bracket after each: room for the source taken at the start, a
// string is two block copies and three bytes. The first element that is no
// string read without an escape stops it.
class PlainStringsWriter {
 public:
  // For an array that lies in `source`, with room for `guess` ends at first.
  void start(std::string_view source, std::size_t guess) {
    // The last block copy may reach this far past the source's length.
    text_.resize_and_overwrite(source.size() + kBlock, [](char*, std::size_t room) { return room; });
    base_ = text_.data();
    out_ = base_;
    *out_++ = '[';
    const std::size_t capacity = std::max<std::size_t>(guess, 8);
    ends_.reset(new std::uint32_t[capacity]);
    end_at_ = ends_.get();
    ends_limit_ = end_at_ + capacity;
    const auto at = reinterpret_cast<std::uintptr_t>(source.data());
    wide_limit_ = source.size() >= kBlock ? at + source.size() - kBlock : 0;
  }
  bool started() const { return out_ != nullptr; }
  void stop() { out_ = nullptr; }

  // `s` lies in the source.
  void add(std::string_view s) {
    char* const out = out_;
    if (out == nullptr) return;
    if (end_at_ == ends_limit_) [[unlikely]] grow();
    const char* const p = s.data();
    const std::size_t n = s.size();
    // Up to 32 bytes are two blocks from the text's two ends (the same one
    // twice below 16 bytes, read past the text's end within the source),
    // with no branch on the length, which mixed lengths mispredict.
    static_assert(PlainStringsText::kMostShort == 2 * kBlock);
    if (n <= 2 * kBlock && reinterpret_cast<std::uintptr_t>(p) <= wide_limit_) [[likely]] {
      const std::size_t last = n >= kBlock ? n - kBlock : 0;
      std::memcpy(out + 1, p, kBlock);
      std::memcpy(out + 1 + last, p + last, kBlock);
      ++short_lengths_[n];
    } else {
      std::memcpy(out + 1, p, n);
      count_length(n);
    }
    out[0] = '"';
    out[n + 1] = '"';
    out[n + 2] = ',';
    *end_at_++ = static_cast<std::uint32_t>(out + n + 1 - base_);
    out_ = out + n + 3;
  }

  // Hands the text over when all `n` elements were written.
  void finish(std::size_t n, PlainStringsText& into) {
    if (out_ == nullptr || n == 0 || static_cast<std::size_t>(end_at_ - ends_.get()) != n) return;
    out_[-1] = ']';
    // Copied out rather than handed over: the store keeps the text past the
    // call, and a block taken before the parse's own ones and kept left them
    // at the heap's top, whose pages the allocator then gave back and faulted
    // in again on every call (six times the faults of a 1 MB array; the copy
    // costs far less).
    into.text.assign(base_, static_cast<std::size_t>(out_ - base_));
    into.ends = std::move(ends_);
    into.count = n;
    into.short_lengths = short_lengths_;
    into.other_lengths = std::move(other_lengths_);
  }

 private:
  static constexpr std::size_t kBlock = 16;

  // Out of the loop, which it would cost registers.
  [[gnu::noinline]] void count_length(std::size_t n) {
    if (n <= PlainStringsText::kMostShort) {
      ++short_lengths_[n];
    } else {
      other_lengths_.push_back(n);
    }
  }

  void grow() {
    const std::size_t count = static_cast<std::size_t>(end_at_ - ends_.get());
    std::unique_ptr<std::uint32_t[]> grown(new std::uint32_t[count * 2]);
    std::memcpy(grown.get(), ends_.get(), count * sizeof(std::uint32_t));
    ends_ = std::move(grown);
    end_at_ = ends_.get() + count;
    ends_limit_ = ends_.get() + count * 2;
  }

  std::string text_;
  char* base_ = nullptr;
  char* out_ = nullptr;
  std::unique_ptr<std::uint32_t[]> ends_;
  std::uint32_t* end_at_ = nullptr;
  std::uint32_t* ends_limit_ = nullptr;
  // The last place in the source 16 bytes may be read from (0 for none).
  std::uintptr_t wide_limit_ = 0;
  std::array<std::size_t, PlainStringsText::kMostShort + 1> short_lengths_{};
  std::vector<std::size_t> other_lengths_;
};

class Parser {
 public:
  Parser(std::string_view text, bool viewing, PlainStringsText* strings = nullptr)
      : r_(text), size_hint_(text.size() / 16 + 8), viewing_(viewing), strings_(strings) {}

  std::expected<Value, ReadError> run() {
    Value v;
    r_.skip_ws();
    const bool ok = value(0, [&](auto&& make) { v = make(); });
    if (!ok || !r_.finish()) return std::unexpected(r_.take_error());
    return v;
  }

 private:
  // Whether 16 bytes from the start of a string just read may be read: it
  // lies in the text, not in the decoding buffer, that far from its end.
  bool wide(std::string_view s) const {
    return in_text(s) && static_cast<std::size_t>(r_.end() - s.data()) >= 16;
  }
  // Whether a string just read is a view into the text rather than decoded.
  bool in_text(std::string_view s) const { return s.data() != decoded_.data(); }

  // Reads one value (white space before it skipped) and hands `emit` a
  // function that makes it, so that it is constructed where it belongs.
  // Inlined into each loop that reads elements or members: left to itself
  // the compiler made it a call per value once it grew, which measured
  // 13 % more instructions in the parse of an array of short strings.
  // With `kWritesStrings`, the value is an element of the outermost array,
  // whose strings go to plain_strings_ too.
  template <bool kWritesStrings = false, class Emit>
  [[gnu::always_inline]] bool value(int level, Emit&& emit) {
    if (r_.at_end()) return r_.fail_eof(msg::kEofValue);
    if constexpr (kWritesStrings) {
      if (r_.peek() != '"') plain_strings_.stop();
    }
    switch (r_.peek()) {
      case '"': {
        std::string_view s;
        if (!r_.read_string_view(s, decoded_)) return false;
        // A string read in place had no byte the reader stops at before its
        // closing quote, which are the bytes the writers escape.
        const bool plain = in_text(s);
        if constexpr (kWritesStrings) {
          if (plain) {
            plain_strings_.add(s);
          } else {
            plain_strings_.stop();
          }
        }
        if (s.size() < ValueBuilder::kStagedString) {
          const bool w = wide(s);
          emit([&] { return ValueBuilder::inline_string(s, w, plain); });
        } else if (viewing_ && plain) {
          emit([&] { return ValueBuilder::viewed_string(s); });
        } else if (frozen_) {
          const std::size_t at = staging_.append(s);
          emit([&] { return ValueBuilder::staged_string(at, s.size(), plain); });
        } else if (level == 1 && root_array_ && s.size() < kRootTextLimit) {
          const std::size_t at = root_texts_.append(s);
          emit([&] { return ValueBuilder::staged_string(at, s.size(), plain); });
        } else {
          emit([&] { return ValueBuilder::heap_string(s, plain); });
        }
        return true;
      }
      case '[': {
        Value v;
        if (!array(level + 1, v)) return false;
        emit([&] { return std::move(v); });
        return true;
      }
      case '{': {
        Value v;
        if (!object(level + 1, v)) return false;
        emit([&] { return std::move(v); });
        return true;
      }
      case 't':
        if (!r_.read_literal("true")) return false;
        emit([] { return Value(true); });
        return true;
      case 'f':
        if (!r_.read_literal("false")) return false;
        emit([] { return Value(false); });
        return true;
      case 'n':
        if (!r_.read_literal("null")) return false;
        emit([] { return Value(); });
        return true;
      default: break;
    }
    const char c = r_.peek();
    // Either start of a number in one test, not a branch on the sign: a
    // bit for '-' and for each digit, counted from '-' ('.' and '/' lie between).
    constexpr unsigned kNumberStarts = 1u | 0x3FFu << ('0' - '-');
    const unsigned from_minus = static_cast<unsigned char>(c - '-');
    if (from_minus > '9' - '-' || ((kNumberStarts >> from_minus) & 1) == 0) return r_.fail_here(msg::kExpectedValue);
    Number n;
    if (!r_.read_number(n, /*keep_big_integers=*/true)) return false;
    switch (n.kind) {
      case Number::Kind::UInt: emit([&] { return Value(n.u); }); break;
      case Number::Kind::Int: emit([&] { return Value(n.i); }); break;
      case Number::Kind::Float:
        if (n.big_integer.empty()) {
          emit([&] { return Value::float_with_literal(n.d, n.short_decimal, n.short_exponent, n.literal, n.literal_at); });
        } else if (frozen_) {
          const std::size_t at = staging_.append(n.big_integer);
          emit([&] { return ValueBuilder::staged_big_integer(at, n.big_integer.size()); });
        } else {
          emit([&] { return Value::big_integer(n.big_integer); });
        }
        break;
    }
    return true;
  }

  // The outermost array's commas plus one, as far as they can raise the
  // guess above size_hint_: a text whose first stretch holds too few commas
  // to reach it, as one of long strings, is not counted through, which was a
  // whole pass over the text; a guess too low costs regrowth, not results.
  std::size_t root_comma_guess() const {
    const std::string_view text = r_.text();
    if (text.size() <= kCommaSample) return detail::count_byte(text, ',') + 1;
    const std::size_t sampled = detail::count_byte(text.substr(0, kCommaSample), ',');
    // size_hint_ is one element per 16 bytes: below half that density the
    // count would most likely stay under it.
    if (sampled < kCommaSample / 32) return size_hint_;
    return sampled + detail::count_byte(text.substr(kCommaSample), ',') + 1;
  }
  static constexpr std::size_t kCommaSample = 4096;

  // Containers hand their value back rather than to an emitter: a template
  // on the emitter would instantiate itself once per nesting level, forever.
  bool array(int level, Value& emit_to) {
    if (level > kMaxLevels) return r_.fail_here(msg::kRecursionLimit);
    r_.advance();
    r_.skip_ws();
    if (r_.at_end()) return r_.fail_eof(msg::kEofList);
    if (r_.peek() == ']') {
      r_.advance();
      emit_to = ValueBuilder::array(nullptr, 0);
      return true;
    }
    if (level == 1) {
      // Nothing is open around the outermost array, so it collects straight
      // into its own block and keeps it, sparing the big arrays a copy of
      // every element. Its commas bound its elements from above unless
      // strings or nested values hold some: that guess, kept within fixed
      // shares of the text, spares long arrays of scalars every regrowth.
      // Objects and arrays hold more commas than they are elements, so an
      // array that starts with one takes the smaller share without the count.
      // Untouched capacity costs address space only; a guess far too large
      // is given back, which copies few elements.
      const std::size_t size = r_.size();
      Scratch<Value> top;
      const bool nested = r_.peek() == '{' || r_.peek() == '[';
      top.reserve(nested ? size_hint_ : std::clamp(root_comma_guess(), size_hint_, size / 6 + 8));
      root_array_ = true;
      const auto push = [&](auto&& make) { top.emplace_with(make); };
      // Ends are kept in 32 bits.
      if (strings_ != nullptr && r_.peek() == '"' && size <= std::numeric_limits<std::uint32_t>::max() - 64) {
        plain_strings_.start(r_.text(), top.capacity());
        if (!elements<true>(level, push)) return false;
      } else if (!elements(level, push)) {
        return false;
      }
      const std::size_t n = top.size();
      if (plain_strings_.started()) plain_strings_.finish(n, *strings_);
      if (root_texts_.size() != 0) {
        // Its strings too long to be held inline follow its elements in its
        // one block, sparing a heap block each; the elements point at them
        // relative to themselves. Everything else moves over bitwise, so the
        // stack is freed without destroying what it held.
        const std::size_t values_bytes = n * sizeof(Value);
        auto* block = static_cast<unsigned char*>(detail::allocate_block(values_bytes + root_texts_.size()));
        std::memcpy(block + values_bytes, root_texts_.data(), root_texts_.size());
        ValueBuilder::place_values(block, 0, top.data(), n, values_bytes);
        detail::release_block(top.release());
        emit_to = ValueBuilder::adopt_array(reinterpret_cast<Value*>(block), n);
        return true;
      }
      if (top.capacity() / 2 > n) {
        emit_to = ValueBuilder::array(top.data(), n);
      } else {
        emit_to = ValueBuilder::adopt_array(top.release(), n);
      }
      return true;
    }
    // Untouched capacity costs address space only; it spares the big nested
    // arrays most of their regrowth moves. It is taken at the first nested
    // array: the outermost collects in a block of its own, and a block this
    // large taken and given back on every parse of a flat array made the
    // allocator return memory and fault it in again on the next call.
    if (elems_.capacity() == 0) elems_.reserve(size_hint_);
    const std::size_t mark = elems_.size();
    if (!elements(level, [&](auto&& make) { elems_.emplace_with(make); })) {
      return false;
    }
    const std::size_t n = elems_.size() - mark;
    if (frozen_) {
      const std::size_t at = staging_.reserve_aligned(n * sizeof(Value));
      ValueBuilder::place_values(staging_.data(), at, elems_.data() + mark, n, 0);
      ValueBuilder::set_staged(emit_to, Kind::Array, at, n);
    } else {
      emit_to = ValueBuilder::array(elems_.data() + mark, n);
    }
    elems_.truncate(mark);
    return true;
  }

  // The elements of an array after its opening bracket, up to and past the
  // closing one, each handed to `push`.
  template <bool kWritesStrings = false, class Push>
  bool elements(int level, Push&& push) {
    for (;;) {
      if (!value<kWritesStrings>(level, push)) return false;
      if (r_.take_separator(']')) continue;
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

  bool object(int level, Value& emit_to) {
    if (level > kMaxLevels) return r_.fail_here(msg::kRecursionLimit);
    r_.advance();
    r_.skip_ws();
    if (r_.at_end()) return r_.fail_eof(msg::kEofObject);
    if (r_.peek() == '}') {
      r_.advance();
      emit_to = ValueBuilder::object(nullptr, 0);
      return true;
    }
    // An object not inside another object freezes: its whole subtree is laid
    // out in the staging bytes and then copied into its one block.
    const bool root = !frozen_;
    if (root) {
      frozen_ = true;
      staging_.clear();
    }
    const std::size_t mark = members_.size();
    for (;;) {
      if (r_.peek() != '"') return r_.fail_here(msg::kKeyMustBeString);
      std::string_view key_text;
      if (!r_.read_string_view(key_text, decoded_)) return false;
      // The member is made in place, its key now and its value once read.
      const std::size_t slot = members_.size();
      members_.emplace_with([] { return Member(); });
      if (key_text.size() < ValueBuilder::kStagedKey) {
        ValueBuilder::set_inline_key(members_.data()[slot].first, key_text, wide(key_text));
      } else {
        ValueBuilder::set_staged_key(members_.data()[slot].first, staging_.append(key_text), key_text.size());
      }
      r_.skip_ws();
      if (r_.at_end()) return r_.fail_eof(msg::kEofObject);
      if (r_.peek() != ':') return r_.fail_here(msg::kExpectedColon);
      r_.advance();
      r_.skip_ws();
      // The slot holds null until then, which owns nothing to release.
      const auto put = [&](auto&& make) { new (&members_.data()[slot].second) Value(make()); };
      if (!value(level, put)) return false;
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
    const Member* first = members_.data() + mark;
    std::size_t kept = 0;
    const std::uint32_t* order = member_order(first, members_.size() - mark, kept);
    if (root) {
      const std::size_t header_at = staging_.reserve_aligned(ValueBuilder::kFrozenHeader + kept * sizeof(Member));
      ValueBuilder::place_members(staging_.data(), header_at + ValueBuilder::kFrozenHeader, first, order, kept, 0);
      // Small subtrees are copied out and their staging reused; a large one
      // keeps the staging bytes, sparing a second copy of it in memory.
      const std::size_t size = staging_.size();
      if (size < kAdoptStaging) {
        emit_to = ValueBuilder::copy_frozen_object(staging_.data(), size, header_at, kept);
      } else {
        emit_to = ValueBuilder::adopt_frozen_object(staging_.release(), size, header_at, kept);
      }
      frozen_ = false;
    } else {
      const std::size_t at = staging_.reserve_aligned(kept * sizeof(Member));
      ValueBuilder::place_members(staging_.data(), at, first, order, kept, 0);
      ValueBuilder::set_staged(emit_to, Kind::Object, at, kept);
    }
    members_.truncate(mark);
    return true;
  }

  bool key_less(const Key& a, const Key& b) const {
    if (ValueBuilder::both_inline(a, b)) return ValueBuilder::inline_less(a, b);
    return ValueBuilder::key_bytes(a, staging_.data()) < ValueBuilder::key_bytes(b, staging_.data());
  }
  bool key_equal(const Key& a, const Key& b) const {
    if (ValueBuilder::both_inline(a, b)) return ValueBuilder::inline_equal(a, b);
    return ValueBuilder::key_bytes(a, staging_.data()) == ValueBuilder::key_bytes(b, staging_.data());
  }

  // The members of [first, first + n) to keep, in key byte order, the last of
  // a repeated key winning: null when that is all of them as they are, else
  // their indices. The order is found on indices, so each member is placed
  // once whatever the sort does.
  const std::uint32_t* member_order(const Member* first, std::size_t n, std::size_t& kept) {
    bool sorted = true;
    for (std::size_t i = 1; i < n && sorted; ++i) sorted = key_less(first[i - 1].first, first[i].first);
    if (sorted) {
      kept = n;
      return nullptr;
    }
    // Objects of one array mostly repeat one key list, whose order is then
    // known: a list of inline keys is remembered by their words.
    Shape* shape = nullptr;
    if (n <= kShapeKeys) {
      shape = &shapes_[shape_slot(first, n)];
      bool same = shape->n == n;
      for (std::size_t i = 0; i < n && shape != nullptr; ++i) {
        const Key& k = first[i].first;
        if (!ValueBuilder::is_inline(k)) {
          shape = nullptr;
          break;
        }
        same = same && ValueBuilder::key_word(k, 0) == shape->words[2 * i] &&
               ValueBuilder::key_word(k, 1) == shape->words[2 * i + 1];
      }
      if (shape != nullptr && same) {
        kept = shape->kept;
        return shape->order;
      }
    }
    if (order_.size() < n) order_.resize(n);
    std::uint32_t* order = order_.data();
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    const auto less = [&](std::uint32_t a, std::uint32_t b) { return key_less(first[a].first, first[b].first); };
    // Most objects are small: insertion sort. Both sorts are stable, so equal
    // keys keep input order.
    if (n <= 32) {
      for (std::size_t i = 1; i < n; ++i) {
        const std::uint32_t v = order[i];
        std::size_t j = i;
        for (; j > 0 && less(v, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = v;
      }
    } else {
      std::stable_sort(order, order + n, less);
    }
    kept = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (k + 1 < n && key_equal(first[order[k]].first, first[order[k + 1]].first)) continue;
      order[kept++] = order[k];
    }
    if (shape == nullptr) return order;
    shape->n = static_cast<std::uint32_t>(n);
    shape->kept = static_cast<std::uint32_t>(kept);
    for (std::size_t i = 0; i < n; ++i) {
      shape->words[2 * i] = ValueBuilder::key_word(first[i].first, 0);
      shape->words[2 * i + 1] = ValueBuilder::key_word(first[i].first, 1);
    }
    std::copy(order, order + kept, shape->order);
    return shape->order;
  }

  // A key list of up to kShapeKeys inline keys and the order it sorts to.
  static constexpr std::size_t kShapeKeys = 16;
  static constexpr std::size_t kShapes = 16;
  struct Shape {
    std::uint32_t n = 0;  // no list has 0 keys here, so 0 is empty
    std::uint32_t kept = 0;
    std::uint64_t words[2 * kShapeKeys] = {};
    std::uint32_t order[kShapeKeys] = {};
  };
  static std::size_t shape_slot(const Member* first, std::size_t n) {
    const std::uint64_t h = (ValueBuilder::key_word(first[0].first, 0) + n) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h >> 60) % kShapes;
  }

  Reader r_;
  // Elements a text of this size may hold, as a first guess.
  std::size_t size_hint_;
  // Strings read in place view the text (parse_viewing).
  bool viewing_;
  // Where the outermost array's strings go, when asked for.
  PlainStringsText* strings_;
  PlainStringsWriter plain_strings_;
  // Scratch stacks shared by all levels: each container collects here and
  // then moves into a block of its exact size.
  Scratch<Value> elems_;
  Scratch<Member> members_;
  // Strings with escapes are decoded here before they are copied.
  std::string decoded_;
  // Set while an object's subtree is being laid out in the staging bytes.
  bool frozen_ = false;
  Staging staging_;
  // Set once the root is an array: the texts of its long strings are laid
  // out here until they join its block.
  bool root_array_ = false;
  Staging root_texts_;
  std::vector<std::uint32_t> order_;
  Shape shapes_[kShapes];
};

}  // namespace

std::expected<Value, ReadError> parse(std::string_view text) { return Parser(text, false).run(); }

std::expected<Value, ReadError> parse_viewing(std::string_view text) { return Parser(text, true).run(); }

std::expected<Value, ReadError> parse_viewing(std::string_view text, PlainStringsText& strings) {
  strings = PlainStringsText{};
  return Parser(text, true, &strings).run();
}

}  // namespace nolvex::json

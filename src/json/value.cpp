/*
 * Implements the out-of-line half of the 16-byte Value and Key: placing strings and big-integer
 * literals inline or in blocks, deep copy and destruction chosen by the exact tag byte, deep
 * equality, sorted-member lookup and object building, and the ValueBuilder entry points that move
 * elements into a fresh block or take over a frozen block laid out elsewhere. Owned blocks come
 * from allocate_block and go back through release_block, while frozen objects use std::malloc,
 * std::realloc and std::free throughout. Object members stay sorted by key bytes with unique keys,
 * which find and equality rely on.
 */
#include "json/value.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <new>

#include "json/value_builder.hpp"

namespace nolvex::json {

// Global operator new pairs with the unsized delete in release_block, so a block may be larger
// than its contents; failure throws std::bad_alloc.
void* detail::allocate_block(std::size_t bytes) { return ::operator new(bytes); }

namespace {

// A block holding copies of items[0..n); nothing leaks if a copy throws.
template <class T>
T* copy_block(const T* items, std::size_t n) {
  auto* block = static_cast<T*>(detail::allocate_block(n * sizeof(T)));
  // `built` counts the items constructed so far, so the catch destroys exactly those before
  // freeing the block and rethrowing.
  std::size_t built = 0;
  try {
    for (; built < n; ++built) new (block + built) T(items[built]);
  } catch (...) {
    std::destroy_n(block, built);
    detail::release_block(block);
    throw;
  }
  return block;
}

}  // namespace

void Key::assign(std::string_view s) {
  // Zeroing first matters: operator== on Keys compares all sixteen bytes of inline keys, so
  // padding must be zero. For example "id" gives 'i','d', thirteen zero bytes, then length 2 in
  // the last byte.
  std::memset(raw_, 0, sizeof raw_);
  if (s.size() <= kInline) {
    if (!s.empty()) std::memcpy(raw_, s.data(), s.size());
    // An inline length is at most 15, below kHeapFlag (0x80), so on_heap() stays false.
    raw_[kInline] = static_cast<unsigned char>(s.size());
    return;
  }
  void* block = detail::allocate_block(s.size());
  std::memcpy(block, s.data(), s.size());
  // A heap key holds an absolute pointer and its length with exactly kHeapFlag in the top byte;
  // release() frees only that exact flag byte, never a relative or staged key.
  detail::store_word(raw_, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block)));
  detail::store_word(raw_ + 8, static_cast<std::uint64_t>(s.size()) | (std::uint64_t{kHeapFlag} << 56));
}

Value::Value(std::string_view s) : Value() { set_string(s); }

void Value::set_string(std::string_view s) {
  // The shown callers reach this only on a value that owns nothing, since raw_ is overwritten
  // without freeing.
  if (s.size() <= kMaxInline) {
    if (!s.empty()) std::memcpy(raw_, s.data(), s.size());
    // Byte 14 holds the inline length and byte 15 the bare kString tag, which as_string reads as
    // "held inside".
    raw_[kInlineLength] = static_cast<unsigned char>(s.size());
    raw_[kTag] = kString;
    return;
  }
  void* block = detail::allocate_block(s.size());
  std::memcpy(block, s.data(), s.size());
  set_block(kHeapString, block, s.size());
}

Value Value::big_integer(std::string_view literal) {
  Value out;
  out.set_big_integer(literal);
  return out;
}

void Value::set_big_integer(std::string_view literal) {
  void* block = detail::allocate_block(literal.size());
  std::memcpy(block, literal.data(), literal.size());
  // The kBigInteger tag carries the Float kind, so kind() reports Float while the digits stay
  // verbatim.
  set_block(kBigInteger, block, literal.size());
}

double Value::big_integer_value() const noexcept {
  const std::string_view text = big_integer_text();
  double d = 0.0;
  // std::from_chars leaves `d` unset on out-of-range, so the sign of the literal picks the
  // infinity; e.g. "-1" followed by 400 zeros gives negative infinity. This assumes a non-empty
  // literal.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec == std::errc::result_out_of_range) {
    return text.front() == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return d;
}

// Clearing the vector destroys the moved-from elements now rather than leaving them with the
// caller.
Value::Value(Array&& a) : Value(ValueBuilder::array(a.data(), a.size())) { a.clear(); }

Value::Value(const Array& a) : Value() {
  if (a.empty()) {
    // An empty array holds a null block and length 0; destroy skips the release for null.
    set_block(kArray, nullptr, 0);
    return;
  }
  set_block(kArray, copy_block(a.data(), a.size()), a.size());
}

Value::Value(Object&& o) : Value(ValueBuilder::object(o.members_.data(), o.members_.size())) {
  o.members_.clear();
}

// Copies the members into a temporary Object and moves that in, reusing the sorted-members path.
Value::Value(const Object& o) : Value(Object(o)) {}

void Value::copy_from(const Value& other) {
  // Every case here is a tag that refers(); each copy ends up owning its storage or held inline.
  switch (other.tag()) {
    case kHeapString:
    case kHeapString | kPlainText:
    case kString | kRelative:
    case kString | kRelative | kPlainText:
      set_string(other.as_string());
      // set_string writes kString or kHeapString, so the plain-text bit is carried over from the
      // source.
      raw_[kTag] |= other.tag() & kPlainText;
      return;
    case kBigInteger:
    // The second form is the relative big integer found inside a frozen block (Float, Digits and
    // Relative bits).
    case kBigInteger ^ kOwned ^ kRelative: set_big_integer(other.big_integer_text()); return;
    case kFrozenObject: {
      // Everything inside points relative to itself, so the block copies whole.
      const auto* header = static_cast<const unsigned char*>(other.pointer()) - kFrozenHeader;
      // The header word is its own offset from the block start. For example, header_at 4096 with
      // three 32-byte members gives 4096 + 8 + 96 = 4200 bytes.
      const std::size_t header_at = static_cast<std::size_t>(detail::load_word(header));
      const std::size_t bytes = other.frozen_bytes(header_at);
      // std::malloc, not allocate_block, because destroy releases frozen blocks with std::free.
      auto* block = static_cast<unsigned char*>(std::malloc(bytes));
      if (block == nullptr) throw std::bad_alloc();
      std::memcpy(block, header - header_at, bytes);
      set_block(kFrozenObject, block + header_at + kFrozenHeader, other.length());
      return;
    }
    case kArray:
    // A relative array inside a frozen block is copied element by element; each element's copy
    // constructor copies its own relative children.
    case kArrayKind | kRelative: {
      const auto items = other.as_array();
      if (items.empty()) {
        set_block(kArray, nullptr, 0);
        return;
      }
      set_block(kArray, copy_block(items.data(), items.size()), items.size());
      return;
    }
    case kObject:
    case kObjectKind | kRelative: {
      const auto members = other.as_object();
      if (members.empty()) {
        set_block(kObject, nullptr, 0);
        return;
      }
      set_block(kObject, copy_block(members.begin(), members.size()), members.size());
      return;
    }
    // Scalars, inline strings and viewed strings point at nothing owned, so the bytes copy as they
    // are.
    default: std::memcpy(raw_, other.raw_, sizeof raw_); return;
  }
}

void Value::destroy() noexcept {
  void* block = const_cast<void*>(pointer());
  switch (tag()) {
    // Elements are destroyed before their block is released, so nested blocks are freed first.
    case kArray: std::destroy_n(static_cast<Value*>(block), length()); break;
    case kObject: std::destroy_n(static_cast<Member*>(block), length()); break;
    case kFrozenObject: {
      // Nothing inside a frozen block owns anything: one free releases it all.
      const auto* header = static_cast<const unsigned char*>(block) - kFrozenHeader;
      std::free(const_cast<unsigned char*>(header - detail::load_word(header)));
      // Zeroing leaves a Null, so a later destructor finds nothing owned.
      std::memset(raw_, 0, sizeof raw_);
      return;
    }
    default: break;
  }
  if (block != nullptr) detail::release_block(block);
  std::memset(raw_, 0, sizeof raw_);
}

bool operator==(const Value& a, const Value& b) {
  // Comparing kinds first means Float covers both doubles and big integers, which the next case
  // separates.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool:
    case Kind::UInt:
    // Int only ever holds negatives, so equal payloads of one kind mean equal numbers.
    case Kind::Int: return a.word0() == b.word0();
    case Kind::Float:
      // A big integer equals only the same digits: its double stands for many.
      if (a.is_big_integer() || b.is_big_integer()) {
        return a.is_big_integer() && b.is_big_integer() && a.big_integer_text() == b.big_integer_text();
      }
      // Plain double comparison: NaN differs from itself, and 0.0 equals -0.0.
      return a.as_float() == b.as_float();
    case Kind::String: return a.as_string() == b.as_string();
    case Kind::Array: {
      const auto x = a.as_array();
      const auto y = b.as_array();
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    case Kind::Object: return a.as_object() == b.as_object();
  }
  return false;
}

namespace {
bool key_less(const Member& m, std::string_view key) { return m.first.view() < key; }
}  // namespace

const Value* ObjectView::find(std::string_view key) const {
  // Binary search, valid only because members are sorted by key bytes with unique keys.
  const Member* it = std::lower_bound(begin(), end(), key, key_less);
  return (it != end() && it->first == key) ? &it->second : nullptr;
}

bool operator==(ObjectView a, ObjectView b) {
  // Keys are compared as texts because relative keys at different addresses hold different bytes
  // for the same text.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Member& x, const Member& y) {
    return x.first.view() == y.first.view() && x.second == y.second;
  });
}

Object Object::from_members(std::vector<Member> members) {
  // A stable sort keeps repeated keys in input order, so the loop below lets the later one
  // overwrite. For example {b:1, a:2, b:3} becomes {a:2, b:3}.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.first.view() < b.first.view(); });
  Object out;
  out.members_.reserve(members.size());
  for (auto& m : members) {
    if (!out.members_.empty() && out.members_.back().first == m.first.view()) {
      out.members_.back().second = std::move(m.second);
    } else {
      out.members_.push_back(std::move(m));
    }
  }
  return out;
}

void Object::insert_or_assign(Key key, Value value) {
  // lower_bound gives the slot that keeps the order; insertion shifts the later members.
  auto it = std::lower_bound(members_.begin(), members_.end(), key.view(), key_less);
  if (it != members_.end() && it->first == key.view()) {
    it->second = std::move(value);
  } else {
    members_.insert(it, Member(std::move(key), std::move(value)));
  }
}

Value ValueBuilder::array(Value* items, std::size_t n) {
  Value out;
  if (n == 0) {
    out.set_block(Value::kArray, nullptr, 0);
    return out;
  }
  auto* block = static_cast<Value*>(detail::allocate_block(n * sizeof(Value)));
  // The source elements are left moved-from for the caller to destroy.
  for (std::size_t i = 0; i < n; ++i) new (block + i) Value(std::move(items[i]));
  out.set_block(Value::kArray, block, n);
  return out;
}

Value ValueBuilder::adopt_array(Value* block, std::size_t n) {
  Value out;
  // With n zero, the block is freed and the value takes the null empty-array form used elsewhere.
  out.set_block(Value::kArray, n == 0 ? nullptr : block, n);
  if (n == 0 && block != nullptr) detail::release_block(block);
  return out;
}

Value ValueBuilder::object(Member* members, std::size_t n) {
  Value out;
  if (n == 0) {
    out.set_block(Value::kObject, nullptr, 0);
    return out;
  }
  auto* block = static_cast<Member*>(detail::allocate_block(n * sizeof(Member)));
  for (std::size_t i = 0; i < n; ++i) new (block + i) Member(std::move(members[i]));
  out.set_block(Value::kObject, block, n);
  return out;
}

void ValueBuilder::place_values(unsigned char* base, std::size_t at, const Value* items, std::size_t n,
                                std::size_t data_at) noexcept {
  auto* out = reinterpret_cast<Value*>(base + at);
  for (std::size_t i = 0; i < n; ++i) {
    // Each slot is first made an empty Value so that `place` writes into a constructed object.
    place(*new (out + i) Value(), items[i], base, data_at);
  }
}

void ValueBuilder::place_members(unsigned char* base, std::size_t at, const Member* members,
                                 const std::uint32_t* order, std::size_t n, std::size_t data_at) noexcept {
  auto* out = reinterpret_cast<Member*>(base + at);
  for (std::size_t k = 0; k < n; ++k) {
    // When `order` is given, it lists source indices in output order; when null, members are
    // placed as they come.
    const Member& m = members[order != nullptr ? order[k] : k];
    Member* placed = new (out + k) Member();
    place(placed->first, m.first, base, data_at);
    place(placed->second, m.second, base, data_at);
  }
}

namespace {

void write_frozen_header(unsigned char* bytes, std::size_t header_at) noexcept {
  // destroy and copy_from read this word to step back from the header to the block start.
  detail::store_word(bytes + header_at, static_cast<std::uint64_t>(header_at));
}

}  // namespace

Value ValueBuilder::adopt_frozen_object(unsigned char* bytes, std::size_t size, std::size_t header_at,
                                        std::size_t n) noexcept {
  // The header is written before realloc, which keeps the contents, and the member pointer is
  // computed from the block realloc returns.
  write_frozen_header(bytes, header_at);
  // Shrinking keeps the contents wherever they land; if it cannot, the
  // larger block serves as well.
  auto* block = static_cast<unsigned char*>(std::realloc(bytes, size));
  if (block == nullptr) block = bytes;
  Value out;
  out.set_block(Value::kFrozenObject, block + header_at + Value::kFrozenHeader, n);
  return out;
}

Value ValueBuilder::copy_frozen_object(const unsigned char* bytes, std::size_t size, std::size_t header_at,
                                       std::size_t n) {
  // std::malloc matches the std::free in destroy; the header is rewritten in the copy.
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, bytes, size);
  write_frozen_header(block, header_at);
  Value out;
  out.set_block(Value::kFrozenObject, block + header_at + Value::kFrozenHeader, n);
  return out;
}

}  // namespace nolvex::json

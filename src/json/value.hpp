// The generic JSON value: what the generic parse produces and the compact
// writer consumes. Integers stay integers when they fit in 64 bits (unsigned
// when not negative, signed when negative); every other number is a double.
// Object members are kept sorted by key bytes with unique keys, so a value is
// written with its keys in that order and deep equality ignores input order.
//
// A value is 16 bytes: scalars and strings of up to 14 bytes live inside it,
// longer strings, arrays and objects in one exact-sized block each. Inputs of
// many small elements would otherwise cost several times their size. A parsed
// object holds its whole subtree in its one block (it is "frozen"): what lies
// inside is reachable read-only, points into the block relative to its own
// address, and comes out of it only by copying, which owns its storage again.
//
//   std::expected<Value, ReadError> doc = parse(text);     // json/parse.hpp
//   if (!doc) return doc.error().text();                   // "... at line 1 column 7"
//   const Value* rows = doc->as_object().find("rows");     // null when absent
//   if (rows == nullptr || !rows->is_array()) return ...;  // is_*() before as_*()
//   for (const Value& row : rows->as_array()) ...          // views into *doc
//   Value first = rows->as_array()[0];                     // a copy: owns its storage
//
// What outlives what: whatever an accessor hands out (a span of elements, an
// object's members and their keys, a string_view, find()'s pointer) points
// into the value it came from and dies with it, or when it is assigned over;
// a copy lives on its own.
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/panic.hpp"
#include "support/words.hpp"

namespace nolvex::json {

static_assert(std::endian::native == std::endian::little, "the packed layouts assume little-endian words");

class Value;
class Key;

// An object member. Keys are compact strings that read as std::string_view.
using Member = std::pair<Key, Value>;
// Builds an array value: collect the elements, then construct a Value from it.
using Array = std::vector<Value>;
class Object;
class ObjectView;

enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

namespace detail {
// Blocks are released with the unsized delete, so a block may be larger than
// what it holds (the outermost array of a parse keeps its guessed capacity
// when that is close enough).
void* allocate_block(std::size_t bytes);
inline void release_block(void* p) noexcept { ::operator delete(p); }
using words::load_word;
using words::store_word;
// A value's two words. (One 16-byte store instead, which a 16-byte load of
// a value just made could forward from, measured no faster on the JSON
// benchmarks.)
inline void store_words(unsigned char* p, std::uint64_t w0, std::uint64_t w1) noexcept {
  store_word(p, w0);
  store_word(p + 8, w1);
}
inline constexpr std::uint64_t kLengthMask = (std::uint64_t{1} << 56) - 1;
// The sanitizer build checks that each accessor is asked of its own kind.
#if defined(NOLVEX_CHECKED_ACCESS)
inline constexpr bool kCheckedAccess = true;
#else
inline constexpr bool kCheckedAccess = false;
#endif
}  // namespace detail

// An owning string of 16 bytes: up to 15 bytes inline, longer ones in a block
// of their own. Reads as std::string_view and compares with anything that
// converts to one.
class Key {
 public:
  Key() noexcept { std::memset(raw_, 0, sizeof raw_); }
  Key(std::string_view s) { assign(s); }
  Key(const std::string& s) : Key(std::string_view(s)) {}
  Key(const char* s) : Key(std::string_view(s)) {}
  Key(const Key& other) : Key(other.view()) {}
  Key(Key&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    std::memset(other.raw_, 0, sizeof raw_);
  }
  Key& operator=(const Key& other) {
    if (this != &other) *this = Key(other);
    return *this;
  }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      std::memset(other.raw_, 0, sizeof raw_);
    }
    return *this;
  }
  ~Key() { release(); }

  std::string_view view() const noexcept {
    if (!on_heap()) return {reinterpret_cast<const char*>(raw_), raw_[kInline]};
    return {heap_data(), static_cast<std::size_t>(detail::load_word(raw_ + 8) & detail::kLengthMask)};
  }
  operator std::string_view() const noexcept { return view(); }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  // The sixteen bytes of an inline key, its text first and its length last,
  // or null for a key held elsewhere: a writer tests them at once.
  const unsigned char* inline_bytes() const noexcept { return on_heap() ? nullptr : raw_; }

  // Inline keys are zero-padded with their length last, so two of them hold
  // one text exactly when all 16 bytes agree: that settles most comparisons
  // of one row's keys with the row before's, either way, with no call to
  // compare bytes. Keys held elsewhere may point relative to their own
  // address, so their bytes say nothing and their texts are compared.
  friend bool operator==(const Key& a, const Key& b) noexcept {
#if defined(__SSE2__)
    // One compare of the sixteen bytes (half the steps of the word-wise test,
    // most of grouping rows of many key sets by their keys).
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.raw_));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.raw_));
    const bool same = _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
#else
    const bool same = ((detail::load_word(a.raw_) ^ detail::load_word(b.raw_)) |
                       (detail::load_word(a.raw_ + 8) ^ detail::load_word(b.raw_ + 8))) == 0;
#endif
    if (same && !a.on_heap()) return true;
    if (!same && !a.on_heap() && !b.on_heap()) return false;
    return a.view() == b.view();
  }
  friend bool operator==(const Key& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Key& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }

 private:
  friend class ValueBuilder;

  static constexpr std::size_t kInline = 15;  // raw_[15] holds the inline length
  static constexpr unsigned char kHeapFlag = 0x80;
  // With the heap flag: the bytes lie in a frozen block, at an offset from
  // this key's own address, and are not this key's to free.
  static constexpr unsigned char kRelativeFlag = 0x40;
  // With the heap flag, inside the parse only: an offset into its staging bytes.
  static constexpr unsigned char kStagedFlag = 0x20;

  bool on_heap() const noexcept { return (raw_[kInline] & kHeapFlag) != 0; }
  const char* heap_data() const noexcept {
    std::uint64_t at = detail::load_word(raw_);
    if ((raw_[kInline] & kRelativeFlag) != 0) at += static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(at));
  }
  void assign(std::string_view s);
  void release() noexcept {
    if (raw_[kInline] == kHeapFlag) detail::release_block(const_cast<char*>(heap_data()));
  }

  alignas(8) unsigned char raw_[16];
};

// A read-only view of an object's members, in key byte order.
class ObjectView {
 public:
  using const_iterator = const Member*;
  using iterator = const Member*;

  ObjectView() = default;
  ObjectView(const Member* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Member* begin() const { return data_; }
  inline const Member* end() const;
  inline const Member& operator[](std::size_t i) const;
  inline std::span<const Member> members() const;

  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  friend bool operator==(ObjectView a, ObjectView b);

 private:
  const Member* data_ = nullptr;
  std::size_t size_ = 0;
};

class Value {
 public:
  Value() noexcept { std::memset(raw_, 0, sizeof raw_); }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept : Value() { set_scalar(kBool, b ? 1 : 0); }
  Value(std::uint64_t u) noexcept : Value() { set_scalar(kUInt, u); }
  // A negative integer is stored signed, a non-negative one unsigned.
  Value(std::int64_t i) noexcept : Value() { set_scalar(i < 0 ? kInt : kUInt, static_cast<std::uint64_t>(i)); }
  Value(int i) noexcept : Value(static_cast<std::int64_t>(i)) {}
  Value(double d) noexcept : Value() { set_scalar(kFloat, std::bit_cast<std::uint64_t>(d)); }
  Value(std::string_view s);
  Value(const std::string& s) : Value(std::string_view(s)) {}
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(Array&& a);
  Value(const Array& a);
  // An integer too long for 64 bits, from its literal (digits, "-" first
  // when negative), which it keeps.
  static Value big_integer(std::string_view literal);
  // A float whose shortest decimal is known to end at 10^exponent (within
  // kMaxShortExponent either way) with at most fifteen digits, as a short
  // literal read tells: the writer then takes its digits from one scaling
  // instead of searching for them. It is the float `d` in every other way.
  static constexpr int kMaxShortExponent = 22;
  // With `known` false, the float `d` as it is.
  static Value float_with_short_decimal(double d, bool known, int exponent) noexcept {
    Value out(d);
    out.raw_[kShortExponent] = known ? static_cast<unsigned char>(exponent + kShortExponentBias) : 0;
    return out;
  }
  // A float read from the literal at `offset` of the text the parse was
  // given, which is, byte for byte, the compact writer's text of it, but for
  // the spelling of its exponent when `literal` (a reader's
  // Number::literal, the literal's bytes up to its exponent) says it has
  // one. Only a writer told that text copies it; to every other the float
  // is the float_with_short_decimal of the same arguments. No mark past
  // kMaxLiteralOffset.
  static constexpr std::uint64_t kMaxLiteralOffset = (std::uint64_t{1} << 40) - 1;
  static Value float_with_literal(double d, bool known, int exponent, std::uint8_t literal,
                                  std::size_t offset) noexcept {
    Value out = float_with_short_decimal(d, known, exponent);
    if (literal != 0 && offset <= kMaxLiteralOffset) {
      detail::store_word(out.raw_ + 8, detail::load_word(out.raw_ + 8) | std::uint64_t{literal} << 8 |
                                           static_cast<std::uint64_t>(offset) << 16);
    }
    return out;
  }
  Value(Object&& o);
  Value(const Object& o);

  Value(const Value& other) : Value() {
    if (other.refers()) {
      copy_from(other);
    } else {
      std::memcpy(raw_, other.raw_, sizeof raw_);
    }
  }
  // A value inside a block that points relative to its own address (the
  // elements of a parsed array, the members of a parsed object) would point
  // elsewhere once its bytes moved: it leaves the block as a copy.
  Value(Value&& other) noexcept {
    if ((other.tag() & kRelative) != 0) [[unlikely]] {
      std::memset(raw_, 0, sizeof raw_);
      copy_from(other);
      return;
    }
    std::memcpy(raw_, other.raw_, sizeof raw_);
    std::memset(other.raw_, 0, sizeof raw_);
  }
  Value& operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if ((other.tag() & kRelative) != 0) [[unlikely]] return *this = Value(std::as_const(other));
    if (this != &other) {
      if (owns()) destroy();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      std::memset(other.raw_, 0, sizeof raw_);
    }
    return *this;
  }
  ~Value() {
    if (owns()) destroy();
  }

  Kind kind() const noexcept { return static_cast<Kind>(tag() & kKindMask); }
  bool is_null() const { return tag() == kNull; }
  bool is_bool() const { return tag() == kBool; }
  bool is_integer() const { return tag() == kUInt || tag() == kInt; }
  bool is_number() const {
    const unsigned kind = tag() & kKindMask;
    return kind >= kUInt && kind <= kFloat;
  }
  // An integer beyond 64 bits, kept as its literal; its kind is Float.
  bool is_big_integer() const { return (tag() & (kDigits | kKindMask)) == (kDigits | kFloat); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Each accessor reads the value as its own kind; asked of another kind it
  // panics in the sanitizer build and reads meaningless bytes elsewhere.
  bool as_bool() const noexcept(!detail::kCheckedAccess) {
    expect(Kind::Bool);
    return word0() != 0;
  }
  std::uint64_t as_uint() const noexcept(!detail::kCheckedAccess) {
    expect(Kind::UInt);
    return word0();
  }
  std::int64_t as_int() const noexcept(!detail::kCheckedAccess) {
    expect(Kind::Int);
    return static_cast<std::int64_t>(word0());
  }
  // The nearest double; for a big integer, of its literal (infinite past the
  // doubles' range).
  double as_float() const noexcept(!detail::kCheckedAccess) {
    expect(Kind::Float);
    if (is_big_integer()) [[unlikely]] return big_integer_value();
    return std::bit_cast<double>(word0());
  }
  // For a float made by float_with_short_decimal, its exponent.
  bool has_short_decimal() const noexcept { return tag() == kFloat && raw_[kShortExponent] != 0; }
  int short_decimal_exponent() const noexcept { return int{raw_[kShortExponent]} - kShortExponentBias; }
  // For a float made by float_with_literal with a literal: its `literal`
  // (zero for every other value) and its offset.
  std::uint8_t literal_mark() const noexcept { return tag() == kFloat ? raw_[kLiteral] : 0; }
  std::size_t literal_offset() const noexcept {
    return static_cast<std::size_t>((detail::load_word(raw_ + 8) & detail::kLengthMask) >> 16);
  }
  // The literal of a big integer.
  std::string_view big_integer_text() const noexcept(!detail::kCheckedAccess) {
    if constexpr (detail::kCheckedAccess) NOLVEX_ASSERT(is_big_integer(), "a JSON value read as a big integer is none");
    return {static_cast<const char*>(pointer()), length()};
  }
  // Any number as a double (integers converted to the nearest double).
  double as_double() const {
    switch (tag()) {
      case kUInt: return static_cast<double>(as_uint());
      case kInt: return static_cast<double>(as_int());
      case kFloat: return as_float();
      case kBigInteger:
      case kBigInteger ^ kOwned ^ kRelative: return big_integer_value();
      default: return 0.0;
    }
  }
  std::string_view as_string() const noexcept(!detail::kCheckedAccess) {
    expect(Kind::String);
    if ((tag() & ~kPlainText) == kString) return {reinterpret_cast<const char*>(raw_), raw_[kInlineLength]};
    return {static_cast<const char*>(pointer()), length()};
  }
  // as_string with the text's place chosen by masks rather than a branch
  // (which compilers keep): loops over long arrays that mix short and long
  // strings mispredict that branch.
  std::string_view as_string_unbranched() const noexcept(!detail::kCheckedAccess) {
    expect(Kind::String);
    const auto self = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    const std::uint64_t word1 = detail::load_word(raw_ + 8);
    // Masks from a table by the tag's place bits: fewer steps than masks
    // worked out from them.
    const StringPlace& place = kStringPlaces[((word1 >> 60) & 3) | ((word1 >> 61) & 4)];
    return {reinterpret_cast<const char*>(static_cast<std::uintptr_t>((self & place.self) + (word0() & place.word))),
            static_cast<std::size_t>((word1 & detail::kLengthMask) >> place.length_shift)};
  }
  std::span<const Value> as_array() const noexcept(!detail::kCheckedAccess) {
    expect(Kind::Array);
    return {static_cast<const Value*>(pointer()), length()};
  }
  // Elements may change in place; the array keeps its length.
  std::span<Value> as_array() noexcept(!detail::kCheckedAccess) {
    expect(Kind::Array);
    return {static_cast<Value*>(const_cast<void*>(pointer())), length()};
  }
  ObjectView as_object() const noexcept(!detail::kCheckedAccess) {
    expect(Kind::Object);
    return ObjectView(static_cast<const Member*>(pointer()), length());
  }

  // A string held inside the value: its first as_string().size() bytes are
  // the text, and all kInlineBlock of them may be read at once (to test or
  // copy a short text as one block); null for any other value.
  static constexpr std::size_t kInlineBlock = 16;
  // Strings of up to this many bytes are held inside the value, longer ones never.
  static constexpr std::size_t kMaxInlineString = 14;
  const char* inline_string_block() const noexcept {
    return (tag() & ~kPlainText) == kString ? reinterpret_cast<const char*>(raw_) : nullptr;
  }

  // A string the parse read straight from the text, with no escape: it holds
  // no byte the writers escape, and they copy it without looking. False
  // says nothing; strings made in code or decoded from escapes are looked at.
  bool is_plain_string() const noexcept { return (tag() & (kKindMask | kPlainText)) == (kString | kPlainText); }

  // Deep equality; 1 and 1.0 differ, as do an unsigned and a float of one value.
  friend bool operator==(const Value& a, const Value& b);

  // Whether all `values` are of one kind (true for none): their second
  // words ANDed and ORed agree in the kind's bits, which the compilers read
  // many values a step, with no branch per value.
  static bool one_kind(std::span<const Value> values) noexcept {
    std::uint64_t all = ~std::uint64_t{0};
    std::uint64_t any = 0;
    for (const Value& v : values) {
      const std::uint64_t word1 = detail::load_word(v.raw_ + 8);
      all &= word1;
      any |= word1;
    }
    return values.empty() || ((all ^ any) >> 56 & kKindMask) == 0;
  }

 private:
  friend class ValueBuilder;

  // The low three bits are the Kind; a string with no flag is inline.
  enum Tag : unsigned char {
    kNull,
    kBool,
    kUInt,
    kInt,
    kFloat,
    kString,
    kArrayKind,
    kObjectKind,
  };
  static constexpr unsigned char kKindMask = 0x07;
  // Parse only: word0 is an offset into the parser's staging bytes.
  static constexpr unsigned char kStaged = 0x08;
  // Inside a frozen block: word0 is an offset from this value's own address,
  // and the value owns nothing.
  static constexpr unsigned char kRelative = 0x10;
  // word0 points at a block this value frees.
  static constexpr unsigned char kOwned = 0x20;
  // An owned object whose block holds its whole subtree, after a header.
  static constexpr unsigned char kFrozen = 0x40;
  // The same bit on a string: see is_plain_string.
  static constexpr unsigned char kPlainText = 0x40;
  // A Float that is an integer's literal, held like a long string.
  static constexpr unsigned char kDigits = 0x80;
  // The same bit on a string: word0 points into the text a viewing parse
  // read it from (see parse_viewing), and the value owns nothing; its copies
  // view the same bytes.
  static constexpr unsigned char kViewed = 0x80;
  static constexpr unsigned char kBigInteger = kFloat | kDigits | kOwned;
  static constexpr unsigned char kHeapString = kString | kOwned;
  static constexpr unsigned char kArray = kArrayKind | kOwned;
  static constexpr unsigned char kObject = kObjectKind | kOwned;
  static constexpr unsigned char kFrozenObject = kObject | kFrozen;

  static constexpr std::size_t kMaxInline = kMaxInlineString;
  static constexpr std::size_t kInlineLength = 14;
  // A frozen object points at its members, which end its block; the word
  // just before them is its own offset from the block's start, which gives
  // the block's size, so that a copy is one copy. Frozen blocks come from
  // std::malloc, so that the parse can hand over the bytes it laid the
  // subtree out in.
  static constexpr std::size_t kFrozenHeader = 8;
  std::size_t frozen_bytes(std::size_t header_at) const noexcept {
    return header_at + kFrozenHeader + length() * sizeof(Member);
  }
  static constexpr std::size_t kTag = 15;
  // A plain float's second word is free but for its tag: one byte of it
  // holds the short decimal's exponent, biased so that 0 means none.
  static constexpr std::size_t kShortExponent = 8;
  // The next holds a literal's mark, and the five after it its offset.
  static constexpr std::size_t kLiteral = 9;
  static constexpr int kShortExponentBias = kMaxShortExponent + 1;

  // Where a string's text lies, by its tag's relative, owned and viewed bits
  // (bits 60, 61 and 63 of its second word): the sum of its own address and
  // its first word, each masked; its length, its second word masked and
  // shifted down.
  struct StringPlace {
    std::uint64_t self, word;
    unsigned length_shift;
  };
  static_assert(kRelative == 0x10 && kOwned == 0x20 && kViewed == 0x80);
  static constexpr StringPlace kStringPlaces[8] = {
      {~std::uint64_t{0}, 0, 8 * (kInlineLength - 8)},  // held inside
      {~std::uint64_t{0}, ~std::uint64_t{0}, 0},        // relative to itself
      {0, ~std::uint64_t{0}, 0},                        // in its own block
      {0, ~std::uint64_t{0}, 0},                        // (no string is both)
      {0, ~std::uint64_t{0}, 0},                        // in the text it was read from
      {0, ~std::uint64_t{0}, 0},                        // (no viewed string is relative
      {0, ~std::uint64_t{0}, 0},                        //  or owned)
      {0, ~std::uint64_t{0}, 0},
  };

  unsigned char tag() const noexcept { return raw_[kTag]; }
  void expect(Kind wanted) const noexcept(!detail::kCheckedAccess) {
    if constexpr (detail::kCheckedAccess) NOLVEX_ASSERT(kind() == wanted, "a JSON value read as another kind");
  }
  bool owns() const noexcept { return (tag() & kOwned) != 0; }
  // Owns a block or points into one: a copy must copy what it points at.
  bool refers() const noexcept { return (tag() & (kOwned | kRelative)) != 0; }
  std::uint64_t word0() const noexcept { return detail::load_word(raw_); }
  const void* pointer() const noexcept {
    std::uint64_t at = word0();
    if ((tag() & kRelative) != 0) at += static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(at));
  }
  std::size_t length() const noexcept {
    return static_cast<std::size_t>(detail::load_word(raw_ + 8) & detail::kLengthMask);
  }
  void set_scalar(Tag t, std::uint64_t payload) noexcept {
    detail::store_words(raw_, payload, std::uint64_t{t} << 56);
  }
  // Takes ownership of `block` holding `length` items of the tag's kind.
  void set_block(unsigned char t, const void* block, std::size_t length) noexcept {
    detail::store_words(raw_, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block)),
                        static_cast<std::uint64_t>(length) | (std::uint64_t{t} << 56));
  }
  void set_string(std::string_view s);
  void set_big_integer(std::string_view literal);
  double big_integer_value() const noexcept;
  void copy_from(const Value& other);
  void destroy() noexcept;

  alignas(8) unsigned char raw_[16];
};

static_assert(sizeof(Value) == Value::kInlineBlock);

// Defined here, where a member's size is known.
inline const Member* ObjectView::end() const { return data_ + size_; }
inline const Member& ObjectView::operator[](std::size_t i) const { return data_[i]; }
inline std::span<const Member> ObjectView::members() const { return {data_, size_}; }
static_assert(sizeof(Key) == 16);

// Builds an object value: members sorted by key bytes with unique keys.
// Build with from_members or insert_or_assign, then construct a Value.
class Object {
 public:
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Object() = default;
  // A copy of an object's members, to change and build anew.
  explicit Object(ObjectView object) : members_(object.begin(), object.end()) {}

  // Sorts by key bytes; of repeated keys the last one wins.
  static Object from_members(std::vector<Member> members);

  // Inserts or replaces, keeping the order.
  void insert_or_assign(Key key, Value value);

  const Value* find(std::string_view key) const { return view().find(key); }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members_unchecked() { return members_; }  // caller keeps the order

  ObjectView view() const { return ObjectView(members_.data(), members_.size()); }
  operator ObjectView() const { return view(); }

 private:
  friend class Value;
  std::vector<Member> members_;
};

}  // namespace nolvex::json

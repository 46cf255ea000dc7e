// The generic JSON value: what the generic parse produces and the compact
// writer consumes. Integers stay integers when they fit in 64 bits (unsigned
// when not negative, signed when negative); every other number is a double.
// Object members are kept sorted by key bytes with unique keys, so a value is
// written with its keys in that order and deep equality ignores input order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nolvex::json {

class Value;

using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
// Sorted by key bytes, keys unique. Build with Object::from_members or insert.
class Object;

enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

class Object {
 public:
  Object() = default;

  // Sorts by key bytes; of repeated keys the last one wins.
  static Object from_members(std::vector<Member> members);

  // Inserts or replaces, keeping the order.
  void insert_or_assign(std::string key, Value value);

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Defined below Value: clang instantiates vector members at their first use,
  // which here would still see Value incomplete.
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;
  std::size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members_unchecked() { return members_; }  // caller keeps the order

  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(std::uint64_t u) : v_(u) {}
  // A negative integer is stored signed, a non-negative one unsigned.
  Value(std::int64_t i) : v_(from_signed(i)) {}
  Value(int i) : Value(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_integer() const { return kind() == Kind::UInt || kind() == Kind::Int; }
  bool is_number() const { return is_integer() || kind() == Kind::Float; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  // Any number as a double (integers converted to the nearest double).
  double as_double() const {
    switch (kind()) {
      case Kind::UInt: return static_cast<double>(as_uint());
      case Kind::Int: return static_cast<double>(as_int());
      case Kind::Float: return as_float();
      default: return 0.0;
    }
  }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Deep equality; 1 and 1.0 differ, as do an unsigned and a float of one value.
  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double,
                               std::string, Array, Object>;
  // Built in one step: assigning into a defaulted variant draws a spurious
  // maybe-uninitialized warning from GCC 12.
  static Storage from_signed(std::int64_t i) {
    if (i < 0) return Storage(std::in_place_type<std::int64_t>, i);
    return Storage(std::in_place_type<std::uint64_t>, static_cast<std::uint64_t>(i));
  }

  Storage v_;
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }
inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }

}  // namespace nolvex::json

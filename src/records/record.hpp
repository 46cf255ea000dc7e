// Declaration-driven records: each record names its fields once (JSON key,
// member, required or default), and both the streaming reader and the pretty
// writer follow that declaration, so a field cannot be read one way and written
// another. The reader decides every error where it meets it and skips values
// under undeclared keys without recursion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/pretty.hpp"
#include "json/reader.hpp"

namespace nolvex::records {

// The type name that count expectations use ("expected u64").
inline constexpr std::string_view kCountTypeName = "u64";

enum class Presence : std::uint8_t {
  Required,
  Default,         // absent key or trailing array position: the default
  ObjectOptional,  // absent key: the default; the array form must hold it
};

template <class R, class T>
struct Field {
  std::string_view key;
  T R::*member;
  Presence presence;
  T (*make_default)();  // nullptr: a value-initialised T
};

template <class R, class T>
constexpr Field<R, T> required(std::string_view key, T R::*member) {
  return {key, member, Presence::Required, nullptr};
}
template <class R, class T>
constexpr Field<R, T> defaulted(std::string_view key, T R::*member, T (*make)() = nullptr) {
  return {key, member, Presence::Default, make};
}
template <class R, class T>
constexpr Field<R, T> optional(std::string_view key, T R::*member) {
  return {key, member, Presence::ObjectOptional, nullptr};
}

// Specialised once per record: `name`, `fields` (a tuple of Field), and
// `variant` true for the record a struct variant carries ("Enum::Variant").
template <class R>
struct Record;

// Specialised once per enumeration without fields: `names` in value order.
template <class E>
struct Enum;

// Specialised for a value with a form of its own (an enumeration with a
// struct variant): `static bool read(RecordReader&, T&)`.
template <class T>
struct Codec;

class RecordReader;

template <class T>
concept CustomCodec = requires(RecordReader& r, T& v) { Codec<T>::read(r, v); };

template <class R>
concept DeclaredRecord = requires { Record<R>::fields; };
template <class E>
concept DeclaredEnum = std::is_enum_v<E> && requires { Enum<E>::names; };

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};

// "`A`", "`A` or `B`", "one of `A`, `B`, `C`".
std::string expected_variants(const std::string_view* names, std::size_t count);
std::string unknown_variant_message(std::string_view name, const std::string_view* names,
                                    std::size_t count);

template <DeclaredEnum E>
std::string_view enum_name(E value) {
  return Enum<E>::names[static_cast<std::size_t>(value)];
}

// The value of `E` named `name`, or the unknown-variant message.
template <DeclaredEnum E>
[[nodiscard]] std::expected<E, std::string> enum_from_name(std::string_view name) {
  const auto& names = Enum<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::unexpected(unknown_variant_message(name, names.data(), names.size()));
}

template <DeclaredRecord R>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Record<R>::fields)>>;

template <DeclaredRecord R>
std::string record_expectation() {
  std::string out = Record<R>::variant ? "struct variant " : "struct ";
  out += Record<R>::name;
  return out;
}

template <DeclaredRecord R>
std::string record_length_expectation() {
  constexpr std::size_t n = field_count<R>;
  std::string out = record_expectation<R>();
  out += " with ";
  out += std::to_string(n);
  out += (Record<R>::variant && n == 1) ? " element" : " elements";
  return out;
}

// Calls f(field) for field i of R and returns its result.
template <DeclaredRecord R, class F, std::size_t... I>
bool visit_field_impl(std::size_t i, F& f, std::index_sequence<I...>) {
  bool result = false;
  (void)((i == I ? (result = f(std::get<I>(Record<R>::fields)), true) : false) || ...);
  return result;
}
template <DeclaredRecord R, class F>
bool visit_field(std::size_t i, F&& f) {
  return visit_field_impl<R>(i, f, std::make_index_sequence<field_count<R>>{});
}

template <DeclaredRecord R>
std::size_t field_index(std::string_view key) {
  std::size_t found = field_count<R>;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        (void)((f.key == key ? (found = i, true) : (++i, false)) || ...);
      },
      Record<R>::fields);
  return found;
}

class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : r_(text) {}

  json::Reader& cursor() { return r_; }

  // Each read starts with white space before the value already skipped.
  bool read(std::string& out);
  bool read(std::optional<std::string>& out);
  bool read(std::uint64_t& out);

  template <class T>
  bool read(std::vector<T>& out) {
    if (!at_value()) return false;
    if (r_.peek() != '[') return invalid_type("a sequence");
    r_.advance();
    r_.skip_ws();
    if (r_.at_end()) return r_.fail_eof(json::msg::kEofList);
    if (r_.peek() == ']') {
      r_.advance();
      return true;
    }
    for (bool closed = false; !closed;) {
      out.emplace_back();
      if (!read(out.back()) || !list_separator(closed)) return false;
    }
    return true;
  }

  template <DeclaredEnum E>
  bool read(E& out) {
    std::size_t index = 0;
    const auto& names = Enum<E>::names;
    if (!read_variant(names.data(), names.size(), 0, index, nullptr)) return false;
    out = static_cast<E>(index);
    return true;
  }

  template <CustomCodec T>
  bool read(T& out) {
    return Codec<T>::read(*this, out);
  }

  template <DeclaredRecord R>
  bool read(R& out) {
    if (!at_value()) return false;
    if (r_.peek() == '{') return read_object_form(out);
    if (r_.peek() == '[') return read_array_form(out);
    return invalid_type(record_expectation<R>());
  }

  // An enumeration value, in either form. `struct_mask` marks the variants
  // that carry a record; `content` reads such a record (by variant index).
  using ContentReader = bool (*)(RecordReader&, std::size_t variant, void* context);
  bool read_variant(const std::string_view* names, std::size_t count, std::uint32_t struct_mask,
                    std::size_t& index, ContentReader content, void* context = nullptr);

  // Reads the value at the cursor for its description and fails with
  // "invalid type: {}, expected {}"; an array or object is not read.
  bool invalid_type(std::string_view expected);

  // Whole text: white space, the value, white space, nothing else.
  template <class T>
  [[nodiscard]] std::expected<T, json::ReadError> read_whole() {
    T value{};
    r_.skip_ws();
    if (!read(value) || !r_.finish()) return std::unexpected(r_.take_error());
    return value;
  }

 private:
  // Fails at the end of the text, where a value was due.
  bool at_value() {
    if (r_.at_end()) return r_.fail_eof(json::msg::kEofValue);
    return true;
  }
  bool separator(char close, std::string_view eof, std::string_view expected, bool& closed);
  // After an element: "," and white space, or "]" (then `closed` is set).
  bool list_separator(bool& closed);
  // After a member's value: "," and white space, or "}" (then `closed`).
  bool object_separator(bool& closed);
  // White space, ":" and white space between a key and its value.
  bool colon();

  template <DeclaredRecord R>
  bool read_object_form(R& out) {
    constexpr std::size_t n = field_count<R>;
    std::array<bool, n> seen{};
    r_.advance();
    r_.skip_ws();
    if (r_.at_end()) return r_.fail_eof(json::msg::kEofObject);
    if (r_.peek() != '}') {
      std::string key;
      for (bool closed = false; !closed;) {
        if (r_.peek() != '"') return r_.fail_here(json::msg::kKeyMustBeString);
        if (!r_.read_string(key)) return false;
        const std::size_t i = field_index<R>(key);
        if (i < n && seen[i]) return r_.fail_last("duplicate field `" + key + "`");
        if (!colon()) return false;
        if (i < n) {
          seen[i] = true;
          if (!visit_field<R>(i, [&](const auto& f) { return read(out.*f.member); })) return false;
        } else if (!r_.skip_value()) {
          return false;
        }
        if (!object_separator(closed)) return false;
      }
    } else {
      r_.advance();
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (seen[i]) continue;
      const bool ok = visit_field<R>(i, [&](const auto& f) {
        if (f.presence == Presence::Required) {
          return r_.fail_last("missing field `" + std::string(f.key) + "`");
        }
        assign_default(out.*f.member, f.make_default);
        return true;
      });
      if (!ok) return false;
    }
    return true;
  }

  template <DeclaredRecord R>
  bool read_array_form(R& out) {
    constexpr std::size_t n = field_count<R>;
    r_.advance();
    r_.skip_ws();
    if (r_.at_end()) return r_.fail_eof(json::msg::kEofList);
    bool closed = r_.peek() == ']';
    if (closed) r_.advance();
    for (std::size_t i = 0; i < n; ++i) {
      const bool ok = visit_field<R>(i, [&](const auto& f) {
        if (closed) {
          if (f.presence != Presence::Default) {
            return r_.fail_last("invalid length " + std::to_string(i) + ", expected " +
                                record_length_expectation<R>());
          }
          assign_default(out.*f.member, f.make_default);
          return true;
        }
        return read(out.*f.member) && list_separator(closed);
      });
      if (!ok) return false;
    }
    if (closed) return true;
    // Every field is read and the array goes on: the next element is surplus.
    return r_.fail_here(json::msg::kTrailingCharacters);
  }

  template <class T>
  static void assign_default(T& member, T (*make)()) {
    member = make != nullptr ? make() : T{};
  }

  json::Reader r_;
};

template <class T>
[[nodiscard]] std::expected<T, json::ReadError> read_text(std::string_view text) {
  return RecordReader(text).read_whole<T>();
}

// ---- writing, by the same declarations

inline void write_value(json::PrettyWriter& w, const std::string& v) { w.string(v); }
inline void write_value(json::PrettyWriter& w, std::uint64_t v) { w.uint(v); }
inline void write_value(json::PrettyWriter& w, bool v) { w.boolean(v); }
inline void write_value(json::PrettyWriter& w, const std::optional<std::int64_t>& v) {
  if (v) {
    w.sint(*v);
  } else {
    w.null();
  }
}
inline void write_value(json::PrettyWriter& w, const std::optional<std::string>& v) {
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}
template <DeclaredEnum E>
void write_value(json::PrettyWriter& w, E v) {
  w.string(enum_name(v));
}
template <DeclaredRecord R>
void write_value(json::PrettyWriter& w, const R& v);
template <class T>
void write_value(json::PrettyWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& e : list) write_value(w, e);
  w.end_array();
}
template <DeclaredRecord R>
void write_value(json::PrettyWriter& w, const R& v) {
  w.begin_object();
  std::apply(
      [&](const auto&... f) {
        ((w.key(f.key), write_value(w, v.*f.member)), ...);
      },
      Record<R>::fields);
  w.end_object();
}

// Measured first, then written into a text of that size: a big record's text
// never grows, so it never needs room for an old and a new copy at once.
template <class T>
std::string write_text(const T& value) {
  json::PrettyWriter measure{json::PrettyWriter::Measure{}};
  write_value(measure, value);
  json::PrettyWriter w(measure.size());
  write_value(w, value);
  return w.take();
}

}  // namespace nolvex::records

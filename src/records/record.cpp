/*
 * Builds the reader's error messages and reads the non-template value kinds: strings, optional
 * strings, unsigned counts, list and object separators, and enumeration values in string or
 * single-member object form. Each value read assumes the white space before the value is already
 * skipped and checks for end of text first. A value of the wrong kind goes to invalid_type, which
 * consumes a scalar to quote it in "invalid type: X, expected Y" and reports containers at their
 * bracket. Every failure goes through the json::Reader's fail functions and returns false, so
 * callers stop at the first error.
 */
#include "records/record.hpp"

#include <charconv>

#include "json/write.hpp"

namespace nolvex::records {

namespace {

std::string describe_number(const json::Number& n) {
  // 24 bytes hold any 64-bit integer: at most 20 digits, or 19 digits and a minus sign.
  char buf[24];
  std::string out;
  switch (n.kind) {
    case json::Number::Kind::UInt:
      out = "integer `";
      // to_chars returns the end of the digits, so only those are appended; 42 gives "integer
      // `42`".
      out.append(buf, std::to_chars(buf, buf + sizeof buf, n.u).ptr);
      break;
    case json::Number::Kind::Int:
      out = "integer `";
      out.append(buf, std::to_chars(buf, buf + sizeof buf, n.i).ptr);
      break;
    case json::Number::Kind::Float:
      out = "floating point `";
      json::append_float_text(n.d, out, /*plus_exponent=*/false);
      break;
  }
  out.push_back('`');
  return out;
}

std::string invalid_type_message(std::string_view description, std::string_view expected) {
  std::string out = "invalid type: ";
  out += description;
  out += ", expected ";
  out += expected;
  return out;
}

}  // namespace

std::string expected_variants(const std::string_view* names, std::size_t count) {
  std::string out;
  const auto quoted = [&](std::string_view name) {
    out.push_back('`');
    out += name;
    out.push_back('`');
  };
  if (count == 1) {
    quoted(names[0]);
  } else if (count == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

std::string unknown_variant_message(std::string_view name, const std::string_view* names,
                                    std::size_t count) {
  std::string out = "unknown variant `";
  out += name;
  out += "`, expected ";
  out += expected_variants(names, count);
  return out;
}

bool RecordReader::invalid_type(std::string_view expected) {
  if (!at_value()) return false;
  switch (r_.peek()) {
    // A container is reported at its opening bracket without being read, so nothing nested inside
    // it is scanned.
    case '[': return r_.fail(invalid_type_message("sequence", expected), r_.offset());
    case '{': return r_.fail(invalid_type_message("map", expected), r_.offset());
    case '"': {
      std::string s;
      // A malformed string fails with the string reader's own error instead of the type error.
      if (!r_.read_string(s)) return false;
      std::string description = "string ";
      // The value is re-quoted as JSON text, so the string x appears as string "x" in the message.
      json::write_string(s, description);
      return r_.fail_last(invalid_type_message(description, expected));
    }
    case 't':
      if (!r_.read_literal("true")) return false;
      return r_.fail_last(invalid_type_message("boolean `true`", expected));
    case 'f':
      if (!r_.read_literal("false")) return false;
      return r_.fail_last(invalid_type_message("boolean `false`", expected));
    case 'n':
      if (!r_.read_literal("null")) return false;
      return r_.fail_last(invalid_type_message("null", expected));
    default: break;
  }
  const char c = r_.peek();
  // Anything that starts no JSON value is a syntax error, not a type error.
  if (c != '-' && (c < '0' || c > '9')) return r_.fail_here(json::msg::kExpectedValue);
  json::Number n;
  if (!r_.read_number(n)) return false;
  return r_.fail_last(invalid_type_message(describe_number(n), expected));
}

bool RecordReader::read(std::string& out) {
  if (!at_value()) return false;
  if (r_.peek() != '"') return invalid_type("a string");
  return r_.read_string(out);
}

bool RecordReader::read(std::optional<std::string>& out) {
  if (!at_value()) return false;
  // A leading n must be the literal null, which clears the value; "nul" or "nope" fail in
  // read_literal.
  if (r_.peek() == 'n') {
    out.reset();
    return r_.read_literal("null");
  }
  if (r_.peek() != '"') return invalid_type("a string");
  out.emplace();
  return r_.read_string(*out);
}

bool RecordReader::read(std::uint64_t& out) {
  if (!at_value()) return false;
  const char c = r_.peek();
  // Checking before reading lets a non-number report its own kind, e.g. "invalid type: boolean
  // `true`, expected u64".
  if (c != '-' && (c < '0' || c > '9')) return invalid_type(kCountTypeName);
  json::Number n;
  if (!r_.read_number(n)) return false;
  switch (n.kind) {
    case json::Number::Kind::UInt:
      out = n.u;
      return true;
    // A negative integer has the right type but the wrong range, so -1 gives "invalid value:
    // integer `-1`, expected u64".
    case json::Number::Kind::Int: {
      std::string message = "invalid value: ";
      message += describe_number(n);
      message += ", expected ";
      message += kCountTypeName;
      return r_.fail_last(message);
    }
    // A fraction, like any floating value, falls through to an invalid-type message.
    case json::Number::Kind::Float: break;
  }
  return r_.fail_last(invalid_type_message(describe_number(n), kCountTypeName));
}

bool RecordReader::colon() {
  r_.skip_ws();
  if (r_.at_end()) return r_.fail_eof(json::msg::kEofObject);
  if (r_.peek() != ':') return r_.fail_here(json::msg::kExpectedColon);
  r_.advance();
  r_.skip_ws();
  return true;
}

bool RecordReader::separator(char close, std::string_view eof, std::string_view expected,
                             bool& closed) {
  r_.skip_ws();
  if (r_.at_end()) return r_.fail_eof(eof);
  const char c = r_.peek();
  if (c == close) {
    r_.advance();
    closed = true;
    return true;
  }
  if (c != ',') return r_.fail_here(expected);
  r_.advance();
  r_.skip_ws();
  // After a comma a value must follow: "[1," fails as end of text, and "[1,]" fails as a trailing
  // comma at the bracket.
  if (r_.at_end()) return r_.fail_eof(json::msg::kEofValue);
  if (r_.peek() == close) return r_.fail_here(json::msg::kTrailingComma);
  return true;
}

bool RecordReader::list_separator(bool& closed) {
  return separator(']', json::msg::kEofList, json::msg::kExpectedListComma, closed);
}

bool RecordReader::object_separator(bool& closed) {
  return separator('}', json::msg::kEofObject, json::msg::kExpectedObjectComma, closed);
}

bool RecordReader::read_variant(const std::string_view* names, std::size_t count,
                                std::uint32_t struct_mask, std::size_t& index,
                                ContentReader content, void* context) {
  static constexpr std::string_view kUnitForStruct =
      "invalid type: unit variant, expected struct variant";
  const auto find = [&](std::string_view name) {
    std::size_t i = 0;
    while (i < count && names[i] != name) ++i;
    return i;
  };
  // Bit i of struct_mask marks variant i as carrying a record, so at most 32 variants can be
  // marked.
  const auto is_struct = [&](std::size_t i) { return ((struct_mask >> i) & 1U) != 0; };

  if (!at_value()) return false;
  std::string name;
  // Bare string form: the name alone, allowed only for unit variants.
  if (r_.peek() == '"') {
    if (!r_.read_string(name)) return false;
    index = find(name);
    if (index == count) return r_.fail_last(unknown_variant_message(name, names, count));
    // A struct variant named as a bare string has no content to read, so it is refused.
    if (is_struct(index)) return r_.fail_last(kUnitForStruct);
    return true;
  }
  if (r_.peek() != '{') return r_.fail_here(json::msg::kExpectedValue);
  r_.advance();
  r_.skip_ws();
  if (r_.at_end()) return r_.fail_eof(json::msg::kEofObject);
  // An empty object names no variant, so "{}" fails at its closing brace.
  if (r_.peek() == '}') return r_.fail_here(json::msg::kExpectedValue);
  if (r_.peek() != '"') return r_.fail_here(json::msg::kKeyMustBeString);
  if (!r_.read_string(name)) return false;
  index = find(name);
  if (index == count) return r_.fail_last(unknown_variant_message(name, names, count));
  if (!colon()) return false;
  if (is_struct(index)) {
    if (!content(*this, index, context)) return false;
  } else {
    if (!at_value()) return false;
    // A unit variant in object form must carry null: {"Info": 1} fails with "invalid type: integer
    // `1`, expected unit".
    if (r_.peek() != 'n') return invalid_type("unit");
    if (!r_.read_literal("null")) return false;
  }
  // One member only: a second one is placed at the end of the first's value.
  const std::size_t value_end = r_.offset();
  r_.skip_ws();
  if (r_.at_end()) return r_.fail_eof(json::msg::kEofObject);
  if (r_.peek() == '}') {
    r_.advance();
    return true;
  }
  if (r_.peek() == ',') return r_.fail(json::msg::kExpectedValue, value_end);
  return r_.fail_here(json::msg::kExpectedObjectComma);
}

}  // namespace nolvex::records

// The pretty writer of output records: a streaming builder that appends to one
// buffer as the caller walks its record (no tree is built). Two-space indent,
// ": " after keys, "[]" and "{}" for empty containers, no final line feed, and
// the compact writer's string escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nolvex::json {

class PrettyWriter {
 public:
  PrettyWriter();
  explicit PrettyWriter(std::size_t capacity);
  // A writer that only counts: after the same calls, `size()` is the length
  // of the text they write, so the real write can allocate it once.
  struct Measure {};
  explicit PrettyWriter(Measure);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next value written is this member's value.
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void uint(std::uint64_t value);
  void sint(std::int64_t value);
  void string(std::string_view text);

  // Convenience: key followed by a scalar.
  void member(std::string_view name, std::string_view text) { key(name); string(text); }
  void member_uint(std::string_view name, std::uint64_t value) { key(name); uint(value); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  std::size_t size() const { return measuring_ ? measured_ : out_.size(); }

 private:
  struct Level {
    bool object;
    std::size_t count;
  };
  void put(char c);
  void put(std::string_view text);
  void put_literal(std::string_view text);
  void before_value();
  void new_line(std::size_t depth);
  void close(char bracket);

  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  bool measuring_ = false;
  std::size_t measured_ = 0;
};

}  // namespace nolvex::json

#include "json/pretty.hpp"

#include <charconv>

#include "json/write.hpp"
#include "support/panic.hpp"

namespace nolvex::json {

namespace {
constexpr std::size_t kInitialCapacity = 128;
constexpr std::size_t kIndentWidth = 2;
}  // namespace

PrettyWriter::PrettyWriter() { out_.reserve(kInitialCapacity); }

void PrettyWriter::new_line(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * kIndentWidth, ' ');
}

void PrettyWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  NOLVEX_ASSERT(!level.object, "pretty writer: object member written without a key");
  if (level.count++ > 0) out_.push_back(',');
  new_line(levels_.size());
}

void PrettyWriter::key(std::string_view name) {
  NOLVEX_ASSERT(!levels_.empty() && levels_.back().object && !after_key_,
                "pretty writer: key outside an object");
  Level& level = levels_.back();
  if (level.count++ > 0) out_.push_back(',');
  new_line(levels_.size());
  write_string(name, out_);
  out_ += ": ";
  after_key_ = true;
}

void PrettyWriter::begin_object() {
  before_value();
  out_.push_back('{');
  levels_.push_back({true, 0});
}

void PrettyWriter::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back({false, 0});
}

void PrettyWriter::close(char bracket) {
  NOLVEX_ASSERT(!levels_.empty() && !after_key_, "pretty writer: unbalanced close");
  const bool had_members = levels_.back().count > 0;
  levels_.pop_back();
  if (had_members) new_line(levels_.size());
  out_.push_back(bracket);
}

void PrettyWriter::end_object() { close('}'); }
void PrettyWriter::end_array() { close(']'); }

void PrettyWriter::null() {
  before_value();
  out_ += "null";
}

void PrettyWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void PrettyWriter::uint(std::uint64_t value) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void PrettyWriter::sint(std::int64_t value) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void PrettyWriter::string(std::string_view text) {
  before_value();
  write_string(text, out_);
}

}  // namespace nolvex::json

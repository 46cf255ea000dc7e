/*
 * Builds canonical copies of JSON values, with object members sorted by key at every depth, and
 * derives anchor text and content-hash ids from a value's compact text. anchor_id hashes
 * anchor_key, and anchor_text copies what anchor_text_view returns. The two cursor helpers skip
 * non-object elements, so callers can walk the object rows of a list one at a time.
 */
#include "engines/compression/smart_crusher/canonical.hpp"

#include <algorithm>

#include "hash/content_hash.hpp"
#include "json/write.hpp"

namespace nolvex::compression {
namespace {

json::Member canonicalize_entry(const json::Member& member) {
  return {member.first, canonicalize_value(member.second)};
}

}  // namespace

json::Value canonicalize_value(const json::Value& value) {
  if (value.is_array()) {
    json::Array out;
    out.reserve(value.as_array().size());
    for (const json::Value& element : value.as_array()) out.push_back(canonicalize_value(element));
    return json::Value(std::move(out));
  }
  if (value.is_object()) {
    std::vector<json::Member> members;
    members.reserve(value.as_object().size());
    for (const json::Member& member : value.as_object()) members.push_back(canonicalize_entry(member));
    // Stable, so duplicate keys keep their input order relative to each other.
    std::stable_sort(members.begin(), members.end(),
                     [](const json::Member& a, const json::Member& b) { return a.first < b.first; });
    return json::Value(json::Object::from_members(std::move(members)));
  }
  return value;
}

// Objects keep their members in key byte order by construction, so the
// compact text of a value already is the text of its canonical form.
std::string anchor_key(const json::Value& value) { return json::write_compact(value); }

std::string anchor_id(const json::Value& value) { return hash::content_hash16(anchor_key(value)); }

std::string anchor_text(const json::Value& value) {
  std::string scratch;
  return std::string(anchor_text_view(value, scratch));
}

std::string_view anchor_text_view(const json::Value& value, std::string& scratch) {
  // A string yields its text without quotes; scratch is left untouched.
  if (value.is_string()) return value.as_string();
  // Cleared first so the view holds only this value's text.
  scratch.clear();
  json::write_compact(value, scratch);
  return scratch;
}

std::optional<json::ObjectView> next_object_item(std::span<const json::Value> items, std::size_t& cursor) {
  // The cursor moves past each element it reads, so the next call resumes after the returned
  // object; nullopt once it reaches the end.
  while (cursor < items.size()) {
    const json::Value& item = items[cursor++];
    if (item.is_object()) return item.as_object();
  }
  return std::nullopt;
}

std::optional<std::size_t> next_object_json_len(std::span<const json::Value> items,
                                                std::size_t& cursor) {
  while (cursor < items.size()) {
    const json::Value& item = items[cursor++];
    // Writes out the whole object just to measure it.
    if (item.is_object()) return json::write_compact(item).size();
  }
  return std::nullopt;
}

}  // namespace nolvex::compression

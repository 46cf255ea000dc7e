// Long-string inspection: decides whether a JSON value is left alone, read as
// the JSON document its text holds, or moved into the CCR store behind a
// marker (and of which kind the moved text is). It only decides; callers act.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engines/compression/smart_crusher/config.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

enum class StringKind : std::uint8_t { Base64, String, Html };

std::string_view string_kind_name(StringKind kind);

struct StringDecision {
  enum class Tag : std::uint8_t { Json, Keep, IsObject, IsArray, Offload };
  Tag tag = Tag::Keep;
  json::Value document;              // Json: the parsed array or object
  StringKind kind = StringKind::String;  // Offload: what the text holds
};

StringDecision inspect_string_value(const json::Value& value, const StringOffloadConfig& config);

// The kind under which a text that holds no JSON document is moved out, or
// nothing when it stays (too short, or offload disabled).
std::optional<StringKind> offload_kind(std::string_view text, const StringOffloadConfig& config);

// True when the text's first non-blank character opens an array or object:
// only such a text can hold a document (parse_embedded_json may still fail).
bool may_hold_embedded_json(std::string_view text);

// The array or object that a text holds as a whole (surrounding white space
// allowed), when the text's first non-blank character opens one.
std::optional<json::Value> parse_embedded_json(std::string_view text);

// "1023B", "1.2KB", "1024.0KB", "1.0MB": one decimal, exact value, ties to even.
std::string ccr_size_text(std::uint64_t bytes);

// "<<ccr:{key},{kind},{size text}>>", the text that stands for a moved string.
std::string ccr_marker(std::string_view key, StringKind kind, std::uint64_t bytes);

// The most bytes a marker takes beyond its key.
inline constexpr std::size_t kCcrMarkerRoomPastKey = 64;

// Writes ccr_marker(key, kind, bytes) at `out`, which has room for the key
// and kCcrMarkerRoomPastKey bytes more; returns its end.
char* write_ccr_marker(std::string_view key, StringKind kind, std::uint64_t bytes, char* out);

// ccr_marker(key, kind, bytes).size() for a key of `key_size` bytes, without writing it.
std::size_t ccr_marker_size(std::size_t key_size, StringKind kind, std::uint64_t bytes);

// The length of the content hash that names a moved string in the store.
inline constexpr std::size_t kCcrKeyLength = 12;

}  // namespace nolvex::compression

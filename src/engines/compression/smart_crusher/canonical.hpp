// Content identities of JSON values, independent of how they were written:
// the canonical form (members in key byte order at every depth), the anchor
// key (its compact text), the anchor id (that text's 16-character content
// hash) and the anchor text (a string's own text, else the anchor key).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace nolvex::compression {

json::Value canonicalize_value(const json::Value& value);

std::string anchor_key(const json::Value& value);
std::string anchor_id(const json::Value& value);
std::string anchor_text(const json::Value& value);
// The same text without a copy: a string's own text, else the anchor key
// written into `scratch` (valid until scratch changes).
std::string_view anchor_text_view(const json::Value& value, std::string& scratch);

// Steps over the object elements of a list, skipping the others; `cursor`
// starts at 0 and ends at items.size().
std::optional<json::ObjectView> next_object_item(std::span<const json::Value> items, std::size_t& cursor);
// The compact JSON length of the next object element.
std::optional<std::size_t> next_object_json_len(std::span<const json::Value> items,
                                                std::size_t& cursor);

}  // namespace nolvex::compression

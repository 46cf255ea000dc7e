// The pager that stands for rows left out of a crushed array: the whole array
// goes into the CCR store under its short hash, and a small JSON object names
// that key, the row count and the indices a reader may ask for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "runtime/ccr/ccr_store.hpp"

namespace nolvex::compression {

// The first 12 hex characters of the text's content hash: the CCR key.
std::string short_hash(std::string_view text);

// The rows as one compact JSON array text.
std::string items_json(std::span<const json::Value> rows);

// {"_nolvex_pager":{"hash","instruction","total_items","valid_indices"}} as
// compact JSON; the indices run from `first` to total - 1.
std::string pager_text(std::string_view key, std::uint64_t total, std::uint64_t first);

struct PagerNote {
  std::string text;
  std::string key;
};

// Files `whole_array` (the compact JSON of every row) under its short hash
// with the given store kind, when there is a store, and returns the pager.
PagerNote page_rows(std::string_view whole_array, std::uint64_t total, std::uint64_t first,
                    ccr::CcrStore* store, std::uint8_t kind);
// The same for a text the caller gives up: the store may keep its buffer
// rather than a copy.
PagerNote page_rows(std::string&& whole_array, std::uint64_t total, std::uint64_t first,
                    ccr::CcrStore* store, std::uint8_t kind);

}  // namespace nolvex::compression

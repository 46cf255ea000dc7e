/*
 * Files a whole array under a content hash and builds the small pager object that stands in for
 * it. items_json writes rows as one compact JSON array into a single presized buffer. page_rows
 * hashes that text, puts it in the CCR store when one is given, and returns the pager text with
 * its key. The overload taking an owned string lets the store keep the text instead of copying it.
 */
#include "engines/compression/smart_crusher/pager.hpp"

#include <utility>

#include "hash/content_hash.hpp"
#include "json/write.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kPagerKey = "_nolvex_pager";
constexpr std::string_view kInstructionHead = "Call nolvex_expand('";
constexpr std::string_view kInstructionTail = "', index) to retrieve specific rows";

}  // namespace

std::string short_hash(std::string_view text) { return hash::content_hash12(text); }

std::string items_json(std::span<const json::Value> rows) {
  // Long arrays of numbers and strings are stored whole behind their pagers:
  // room for the longest text is made once and every element written into it
  // without a check, rather than grown element by element.
  std::size_t room = 2 + rows.size();
  // Two bytes cover the brackets and one per row covers the commas, one more than the n - 1
  // needed; each row then adds the room of its compact size.
  for (const json::Value& row : rows) room += json::compact_size(row).room();
  std::string out;
  out.resize_and_overwrite(room, [&](char* buf, std::size_t) {
    char* p = buf;
    *p++ = '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) *p++ = ',';
      p = json::write_compact_unchecked(rows[i], p);
    }
    *p++ = ']';
    // Returning the count actually written shrinks the string from the reserved room to the exact
    // text.
    return static_cast<std::size_t>(p - buf);
  });
  return out;
}

std::string pager_text(std::string_view key, std::uint64_t total, std::uint64_t first) {
  std::string instruction;
  instruction.append(kInstructionHead).append(key).append(kInstructionTail);
  // The valid indices run from the first dropped row to the last one: first 3 with total 10 gives
  // "3..9".
  std::string range = std::to_string(first) + ".." + std::to_string(total - 1);
  json::Object pager = json::Object::from_members({
      {"hash", json::Value(std::string(key))},
      {"instruction", json::Value(std::move(instruction))},
      {"total_items", json::Value(total)},
      {"valid_indices", json::Value(std::move(range))},
  });
  json::Object outer;
  // The pager fields sit under one reserved key, so a reader can tell a pager from a row by that
  // key alone.
  outer.insert_or_assign(std::string(kPagerKey), json::Value(std::move(pager)));
  return json::write_compact(json::Value(std::move(outer)));
}

namespace {

// `handed`, when given, is `whole_array`'s own text, which the store may keep.
PagerNote filed(std::string_view whole_array, std::string* handed, std::uint64_t total, std::uint64_t first,
                ccr::CcrStore* store, std::uint8_t kind) {
  // The key is taken before the put because, with a handed string, the store may keep its
  // contents, after which whole_array no longer views them. With no store the pager is still
  // returned, naming a key that nothing was filed under.
  std::string key = short_hash(whole_array);
  if (store != nullptr) {
    const ccr::CcrPut put{key, whole_array, kind, handed};
    store->put_many(std::span(&put, 1));
  }
  return PagerNote{pager_text(key, total, first), std::move(key)};
}

}  // namespace

PagerNote page_rows(std::string_view whole_array, std::uint64_t total, std::uint64_t first,
                    ccr::CcrStore* store, std::uint8_t kind) {
  return filed(whole_array, nullptr, total, first, store, kind);
}

PagerNote page_rows(std::string&& whole_array, std::uint64_t total, std::uint64_t first,
                    ccr::CcrStore* store, std::uint8_t kind) {
  // whole_array is passed both as the text to hash and store and as the string the store may take
  // over.
  return filed(whole_array, &whole_array, total, first, store, kind);
}

}  // namespace nolvex::compression

// Which of a fixed set of texts occur in a longer one, in one pass over it,
// and where each first occurs. A search reports only the texts it finds, so
// its cost follows the text and what it finds, not the size of the set: a
// scan asks this of every file and of every line of the files that hold any,
// with configurations of a few texts or of tens of thousands.
//
// Two engines, chosen by the size of the set. Up to some thirty texts: each
// is looked for by a three-byte window of its own (the one made of the
// rarest bytes in source code), all windows at once sixteen positions a step
// through nibble tables. More: each is keyed by a window of up to four bytes
// (for a longer text the one whose bytes are rare and that few other texts
// took), every position of the text is tested against the keys' first two
// bytes and then looked up in a hash table of the keys, and only the texts
// keyed there are compared. In both, a window hit is confirmed by comparing
// the whole text, and windows are met in text order, so the first confirmed
// hit of a text is its first occurrence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nolvex::text {

class NeedleSet {
 public:
  explicit NeedleSet(std::span<const std::string> needles);

  std::size_t size() const { return owner_of_.size(); }

  struct Hit {
    std::size_t needle;  // index into the texts the set was built from
    std::size_t at;      // offset of its first occurrence
  };

  // What one search found, and the marks that let a search skip the texts it
  // has found without clearing a mark per text. Reuse one for many searches.
  class Matches {
   public:
    std::span<const Hit> hits() const { return hits_; }

   private:
    friend class NeedleSet;
    std::vector<Hit> hits_;
    std::vector<Hit> found_;             // per distinct text, before the owners are listed
    std::vector<std::uint32_t> seen_;    // per distinct text: the search that found it
    std::uint32_t search_ = 0;
  };

  // Fills `out` with the needles that occur in `text`, ascending by index,
  // each with the offset of its first occurrence. Needles given twice are
  // both reported.
  void find(std::string_view text, Matches& out) const;

 private:
  struct Candidate {
    std::size_t text;    // distinct text
    std::size_t offset;  // where its window starts in it
  };
  struct Slot {
    std::uint32_t key = 0;
    std::size_t begin = 0, end = 0;  // its candidates; an empty slot has none
  };
  // The windows of one length: which first two bytes (one for one-byte
  // windows) they have, a bit filter of their hashes, an open-addressed table.
  struct Table {
    std::vector<std::uint64_t> lead;
    std::vector<std::uint64_t> filter;
    unsigned filter_shift = 64;
    std::vector<Slot> slots;
    unsigned slot_shift = 64;
    std::vector<Candidate> candidates;
  };

  void build_nibbles();
  void build_tables();
  bool mark(std::size_t text, std::size_t at, Matches& out) const;
  void find_hashed(std::string_view text, Matches& out) const;
  template <std::size_t length>
  void find_windows(std::string_view text, std::size_t& left, Matches& out) const;
  void find_nibbles(std::string_view text, Matches& out) const;
  void find_nibbles_portable(std::string_view text, Matches& out) const;
  void find_nibbles_ssse3(std::string_view text, Matches& out) const;
  void step_ssse3(const char* bytes, std::size_t p, std::string_view text, unsigned& active,
                  Matches& out) const;

  std::vector<std::string> texts_;          // distinct, in first-seen order
  std::vector<std::size_t> owner_of_;       // needle -> distinct text
  std::vector<std::size_t> owners_begin_;   // distinct text -> its needles, ascending,
  std::vector<std::size_t> owners_;         //   as owners_[begin[u] .. begin[u + 1])
  std::size_t empty_ = SIZE_MAX;            // the empty text, found at 0 of every text
  bool hashed_ = false;

  // Nibble engine.
  std::vector<std::size_t> windows_;  // per distinct text: offset of its three-byte window
  std::vector<std::size_t> short_;    // shorter than a window: searched one by one
  // For window byte k: which buckets accept a low (high) nibble value.
  std::array<std::array<std::uint8_t, 16>, 3> low_{}, high_{};
  std::array<std::vector<std::size_t>, 8> buckets_;

  // Hash engine: tables_[L - 1] holds the windows of L bytes.
  std::array<Table, 4> tables_;
  std::vector<unsigned> lengths_;  // window lengths in use, ascending
};

}  // namespace nolvex::text

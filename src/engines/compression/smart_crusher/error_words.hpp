// The error words by which the crushers keep texts and members that report a
// failure: matched as substrings of the lower-cased text, so "terror" and
// "TIMEOUT" count.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace nolvex::compression {

inline constexpr std::array<std::string_view, 12> ERROR_WORDS = {
    "error", "exception", "failed", "failure", "critical", "fatal",
    "crash", "panic",     "abort",  "timeout", "denied",   "rejected",
};

// Whether any word stands in `text` lower-cased with the full Unicode
// mapping (found without building the lowered text).
bool mentions_error_word(std::string_view text);
// The same search, giving a position inside a word that stands there, such
// that no word ends before it; npos when none stands. Texts joined with
// non-letters between them are searched in one call this way, as no word
// spans two of them.
std::size_t find_error_word(std::string_view text);

// Calls `found(i)`, in order, for each piece i of `whole` that holds an error
// word, in one search of `whole`. The pieces lie in order with non-letters
// between them, piece i ending at offset `end_of(i)`; `piece_at(at, i)` gives
// the first piece from i on that ends past offset `at` (`pieces` when none).
// A word found lies in the piece around it, and the search goes on after
// that piece.
template <class PieceAt, class EndOf, class Found>
void each_piece_with_error_word(std::string_view whole, std::size_t pieces, PieceAt piece_at, EndOf end_of,
                                Found found) {
  std::size_t i = 0;
  std::size_t from = 0;
  while (from < whole.size()) {
    const std::size_t hit = find_error_word(whole.substr(from));
    if (hit == std::string_view::npos) return;
    i = piece_at(from + hit, i);
    if (i == pieces) return;
    found(i);
    from = end_of(i++);
  }
}

// The same, the pieces' ends asked for one at a time, each i in turn,
// never a smaller one than before.
template <class EndOf, class Found>
void each_piece_with_error_word(std::string_view whole, std::size_t pieces, EndOf end_of, Found found) {
  const auto piece_at = [&](std::size_t at, std::size_t i) {
    while (i < pieces && at >= end_of(i)) ++i;
    return i;
  };
  each_piece_with_error_word(whole, pieces, piece_at, end_of, found);
}

}  // namespace nolvex::compression

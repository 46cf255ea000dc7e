// The BLAKE3 digest of a long text, hashed in pieces on several threads. The
// digest is a tree over 1 KiB chunks, so aligned runs of chunks hash apart
// from each other and their chaining values join into the same root that one
// thread would reach: the result is byte for byte blake3_hex's.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nolvex::hash {

// The pieces of one digest, for a caller that hashes them among tasks of its
// own: hash_piece(i) for every i below pieces(), on any threads, each once;
// then digest() on one thread, which hashes what is left after the last piece
// (at least one byte) and joins them. A text of one piece or less has no
// pieces, and digest() hashes it all.
class Blake3Tree {
 public:
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 18;
  // blake3_hex_parallel hashes shorter texts whole: threads cost more than they save.
  static constexpr std::size_t kMinParallel = std::size_t{1} << 20;

  explicit Blake3Tree(std::string_view text);

  std::size_t pieces() const { return piece_cvs_.size(); }
  void hash_piece(std::size_t i);
  std::array<std::uint8_t, 32> digest() const;
  // Whether digest() joins the pieces rather than hashing the text whole,
  // which it does when the library's state was not as expected.
  bool joins_pieces() const { return pieces() > 0 && pieces_usable_.load(std::memory_order_relaxed); }

 private:
  std::string_view text_;
  std::vector<std::array<std::uint8_t, 32>> piece_cvs_;
  std::atomic<bool> pieces_usable_{true};
};

// The first `length` hex characters (at most 64) of the digest, on up to
// `threads` threads, the caller's among them.
std::string blake3_hex_parallel(std::string_view text, std::size_t length, unsigned threads);

}  // namespace nolvex::hash

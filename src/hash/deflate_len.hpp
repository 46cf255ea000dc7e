// The size of a text compressed as a complete zlib stream at the fastest level:
// a cheap measure of how redundant the text is. Only the length is kept; the
// compressed bytes go to a small scratch buffer and are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace nolvex::hash {

// Header, deflate data and Adler-32 trailer, in bytes.
std::uint64_t deflate_len(std::string_view text);

// The same measure over a text given in pieces, so callers need not join them.
class DeflateLength {
 public:
  DeflateLength();
  ~DeflateLength();
  DeflateLength(const DeflateLength&) = delete;
  DeflateLength& operator=(const DeflateLength&) = delete;

  void feed(std::string_view bytes);
  // Ends the stream and returns its length; feed must not be called afterwards.
  std::uint64_t finish();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace nolvex::hash

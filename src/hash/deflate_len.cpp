#include "hash/deflate_len.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "hash/deflate_model.hpp"
#include "support/panic.hpp"

namespace nolvex::hash {

// Level 1 with a hash chain of one probe per position. Other deflate encoders
// at their fastest level can differ from this by a few bytes on the same input,
// which only matters to ratios that sit right on a threshold.
struct DeflateLength::Impl {
  z_stream strm{};
  std::array<unsigned char, 16384> scratch{};
  std::uint64_t produced = 0;
  bool finished = false;

  Impl() {
    if (deflateInit(&strm, 1) != Z_OK) panic("deflateInit failed");
    // Level 1's own good/lazy/nice lengths, with the chain cut to one probe.
    if (deflateTune(&strm, 4, 4, 8, 1) != Z_OK) panic("deflateTune failed");
  }
  ~Impl() { deflateEnd(&strm); }

  // Runs deflate until it has taken all input (or, when finishing, ended the
  // stream), counting and discarding the output.
  void pump(int flush) {
    for (;;) {
      strm.next_out = scratch.data();
      strm.avail_out = static_cast<uInt>(scratch.size());
      const int rc = deflate(&strm, flush);
      produced += scratch.size() - strm.avail_out;
      if (flush == Z_FINISH) {
        if (rc == Z_STREAM_END) return;
        if (rc != Z_OK && rc != Z_BUF_ERROR) panic("deflate failed");
        continue;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) panic("deflate failed");
      if (strm.avail_in == 0 && strm.avail_out != 0) return;
    }
  }
};

DeflateLength::DeflateLength() : impl_(std::make_unique<Impl>()) {}
DeflateLength::~DeflateLength() = default;

void DeflateLength::feed(std::string_view bytes) {
  NOLVEX_ASSERT(!impl_->finished, "DeflateLength fed after finish");
  // zlib counts input in 32-bit units; hand over large texts in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kSlice);
    // zlib does not write through next_in; the cast only satisfies its signature.
    impl_->strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    impl_->strm.avail_in = static_cast<uInt>(take);
    impl_->pump(Z_NO_FLUSH);
    bytes.remove_prefix(take);
  }
}

std::uint64_t DeflateLength::finish() {
  if (!impl_->finished) {
    impl_->strm.next_in = nullptr;
    impl_->strm.avail_in = 0;
    impl_->pump(Z_FINISH);
    impl_->finished = true;
  }
  return impl_->produced;
}

std::uint64_t deflate_len(std::string_view text) {
  if (text.size() < kDeflateModelMaxBytes) return modelled_deflate_len(text);
  DeflateLength d;
  d.feed(text);
  return d.finish();
}

}  // namespace nolvex::hash

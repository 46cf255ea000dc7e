// The length of the zlib stream that DeflateLength measures (level 1, one
// probe per position, zlib's default window and memory level), computed by
// replaying that encoder's choices instead of running it: the same greedy
// parse over the same hash, the same block cuts, the same Huffman trees and
// the same choice of block type, with no bit written and no checksum taken.
// deflate_len answers with it, since it gives the same number several times
// faster; the tests hold it to zlib's own count.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace nolvex::hash {

// Texts this long or longer are left to zlib: positions are kept in 32 bits.
inline constexpr std::uint64_t kDeflateModelMaxBytes = std::uint64_t{1} << 31;

// The zlib stream's length in bytes; `text` shorter than kDeflateModelMaxBytes.
std::uint64_t modelled_deflate_len(std::string_view text);

// Where two runs of the parse on segments meet, about 100 KB of a log has
// been parsed by both: a text is given one segment more for each this many
// bytes, so that the parse costs about a tenth more at most.
inline constexpr std::uint64_t kDeflateJobSegmentBytes = std::uint64_t{896} << 10;

// The same length found on up to `workers` threads while the caller goes on:
// the parse is cut into segments that are run at once and joined where they
// are seen to agree. A text too short for two segments is parsed in one run.
// A run is taken by its helper thread, or by the caller if it asks before
// that thread begins; with one worker, or where a thread cannot be had, the
// length is found in the caller's thread when it is asked for. `text` must outlive the job; dropping
// the job unanswered stops its threads.
class DeflateLengthJob {
 public:
  // Starts a thread running the work it is given, or throws as std::thread
  // does when none can be had; empty for std::thread itself.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  DeflateLengthJob(std::string_view text, unsigned workers, const ThreadStarter& start = {});
  ~DeflateLengthJob();
  DeflateLengthJob(const DeflateLengthJob&) = delete;
  DeflateLengthJob& operator=(const DeflateLengthJob&) = delete;

  // deflate_len(text), waiting for the threads.
  [[nodiscard]] std::uint64_t get();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace nolvex::hash

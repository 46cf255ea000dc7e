#include "hash/deflate_model.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "hash/deflate_len.hpp"
#include "support/panic.hpp"
#include "support/parallel.hpp"

namespace nolvex::hash {

namespace {

// ---- The encoder's shape: a 32 KiB window in a buffer of twice that, 15 hash
// bits over three bytes, 16383 symbols to a block, and at level 1 a match of
// at most four bytes has its inner positions hashed while a longer one skips them.
constexpr std::size_t kWindow = 32768;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kMinLookahead = kMaxMatch + kMinMatch + 1;
constexpr std::size_t kMaxDistance = kWindow - kMinLookahead;
constexpr std::size_t kHashBits = 15;
constexpr std::size_t kBlockSymbols = (std::size_t{1} << 14) - 1;
constexpr std::size_t kMaxInsertLength = 4;

// The window moves down by kWindow once the position reaches this far into it.
constexpr std::size_t kSlideAt = kWindow + kMaxDistance;

// The hash of the three bytes at `p`: each byte shifted in by five bits, so
// only the last three survive the 15-bit mask.
inline std::uint32_t hash3(const unsigned char* p) {
  return ((std::uint32_t{p[0]} << 10) ^ (std::uint32_t{p[1]} << 5) ^ std::uint32_t{p[2]}) &
         ((1u << kHashBits) - 1);
}

// Bytes `a` and `b` have in common, at most `limit`.
inline std::size_t common_prefix(const unsigned char* a, const unsigned char* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (const std::uint64_t d = x ^ y) {
      if constexpr (std::endian::native == std::endian::little) {
        return n + static_cast<std::size_t>(std::countr_zero(d)) / 8;
      } else {
        return n + static_cast<std::size_t>(std::countl_zero(d)) / 8;
      }
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// ---- Huffman trees as the encoder builds them, kept to what their lengths need.
constexpr int kLengthCodes = 29;
constexpr int kLiterals = 256;
constexpr int kEndBlock = 256;
constexpr int kLCodes = kLiterals + 1 + kLengthCodes;
constexpr int kDCodes = 30;
constexpr int kBLCodes = 19;
constexpr int kHeapSize = 2 * kLCodes + 1;
constexpr int kMaxBits = 15;
constexpr int kMaxBLBits = 7;
constexpr int kRep3To6 = 16;
constexpr int kRepZero3To10 = 17;
constexpr int kRepZero11To138 = 18;

constexpr std::array<int, kLengthCodes> kExtraLengthBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, kDCodes> kExtraDistanceBits = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<int, kBLCodes> kExtraBLBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr std::array<int, kBLCodes> kBLOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Match length minus 3 to its length code; distance minus 1 to its distance
// code, the upper half indexed by (distance - 1) >> 7.
struct CodeTables {
  std::array<std::uint8_t, 256> length_code{};
  std::array<std::uint8_t, 512> dist_code{};
  std::array<std::uint16_t, kLCodes> static_lit_len{};
  std::array<std::uint16_t, kDCodes> static_dist_len{};
};

constexpr CodeTables make_code_tables() {
  CodeTables t;
  int length = 0;
  int code = 0;
  for (; code < kLengthCodes - 1; ++code) {
    for (int n = 0; n < (1 << kExtraLengthBits[static_cast<std::size_t>(code)]); ++n) {
      t.length_code[static_cast<std::size_t>(length++)] = static_cast<std::uint8_t>(code);
    }
  }
  // The longest match has a code of its own, over the last entry.
  t.length_code[static_cast<std::size_t>(length - 1)] = static_cast<std::uint8_t>(code);
  int dist = 0;
  for (code = 0; code < 16; ++code) {
    for (int n = 0; n < (1 << kExtraDistanceBits[static_cast<std::size_t>(code)]); ++n) {
      t.dist_code[static_cast<std::size_t>(dist++)] = static_cast<std::uint8_t>(code);
    }
  }
  dist >>= 7;
  for (; code < kDCodes; ++code) {
    for (int n = 0; n < (1 << (kExtraDistanceBits[static_cast<std::size_t>(code)] - 7)); ++n) {
      t.dist_code[static_cast<std::size_t>(256 + dist++)] = static_cast<std::uint8_t>(code);
    }
  }
  for (int n = 0; n < kLCodes; ++n) {
    t.static_lit_len[static_cast<std::size_t>(n)] = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
  }
  for (int n = 0; n < kDCodes; ++n) t.static_dist_len[static_cast<std::size_t>(n)] = 5;
  return t;
}

constexpr CodeTables kCodes = make_code_tables();

struct TreeShape {
  const std::uint16_t* static_len;  // null for the tree of code lengths
  const int* extra;
  int extra_base;
  int elems;
  int max_length;
};

constexpr TreeShape kLitLenShape{kCodes.static_lit_len.data(), kExtraLengthBits.data(), kLiterals + 1, kLCodes,
                                 kMaxBits};
constexpr TreeShape kDistShape{kCodes.static_dist_len.data(), kExtraDistanceBits.data(), 0, kDCodes, kMaxBits};
constexpr TreeShape kBLShape{nullptr, kExtraBLBits.data(), 0, kBLCodes, kMaxBLBits};

// How a block is sent: stored (its byte count; the bits then depend on where
// the block starts in a byte) or coded (its bits).
struct BlockCost {
  bool stored = false;
  std::uint64_t value = 0;
};

void add_block(std::uint64_t& bits, const BlockCost& cost) {
  if (cost.stored) {
    bits += 3;
    bits = (bits + 7) & ~std::uint64_t{7};
    bits += 32 + 8 * cost.value;
  } else {
    bits += cost.value;
  }
}

// Symbols counted since a run of the parse began, by code: a block's counts
// are the difference of the tallies at its two ends.
struct Tally {
  std::array<std::uint32_t, kLCodes> lit{};
  std::array<std::uint32_t, kDCodes> dist{};
};

// One block's symbol counts and the trees over them. `link` holds a node's
// parent while the tree is built and its code length afterwards, as the
// encoder's own node record does; the order of that reuse decides which
// lengths the overflow repair moves, so it is kept.
class BlockTrees {
 public:
  BlockTrees() { reset(); }

  void literal(unsigned char c) { ++lit_freq_[c]; }
  void match(std::size_t length, unsigned dist_code) {
    ++lit_freq_[static_cast<std::size_t>(kCodes.length_code[length - kMinMatch]) + kLiterals + 1];
    ++dist_freq_[dist_code];
  }
  // Counts the symbols of `to` that `from` does not have.
  void count_between(const Tally& from, const Tally& to) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(kLCodes); ++i) lit_freq_[i] += to.lit[i] - from.lit[i];
    for (std::size_t i = 0; i < static_cast<std::size_t>(kDCodes); ++i) dist_freq_[i] += to.dist[i] - from.dist[i];
  }
  // Counts another stretch of the same block.
  void add(const BlockTrees& other) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(kLCodes); ++i) lit_freq_[i] += other.lit_freq_[i];
    for (std::size_t i = 0; i < static_cast<std::size_t>(kDCodes); ++i) dist_freq_[i] += other.dist_freq_[i];
    --lit_freq_[kEndBlock];  // each stretch counted the block's end once
  }

  // Ends the block of `stored_len` input bytes and says how it is sent. A
  // stored block is possible only while the block's bytes are all in the window.
  BlockCost flush(std::uint64_t stored_len, bool storable) {
    const int lit_max = build_tree(lit_freq_.data(), lit_link_.data(), kLitLenShape);
    const int dist_max = build_tree(dist_freq_.data(), dist_link_.data(), kDistShape);
    scan_tree(lit_link_.data(), lit_max);
    scan_tree(dist_link_.data(), dist_max);
    build_tree(bl_freq_.data(), bl_link_.data(), kBLShape);
    int max_blindex = kBLCodes - 1;
    for (; max_blindex >= 3; --max_blindex) {
      if (bl_link_[static_cast<std::size_t>(kBLOrder[static_cast<std::size_t>(max_blindex)])] != 0) break;
    }
    opt_len_ += 3 * (static_cast<std::uint64_t>(max_blindex) + 1) + 5 + 5 + 4;

    std::uint64_t opt_lenb = (opt_len_ + 3 + 7) >> 3;
    const std::uint64_t static_lenb = (static_len_ + 3 + 7) >> 3;
    if (static_lenb <= opt_lenb) opt_lenb = static_lenb;
    BlockCost cost;
    if (stored_len + 4 <= opt_lenb && storable) {
      cost = {true, stored_len};
    } else if (static_lenb == opt_lenb) {
      cost = {false, 3 + static_len_};
    } else {
      cost = {false, 3 + opt_len_};
    }
    reset();
    return cost;
  }

 private:
  void reset() {
    std::fill(lit_freq_.begin(), lit_freq_.begin() + kLCodes, 0u);
    std::fill(dist_freq_.begin(), dist_freq_.begin() + kDCodes, 0u);
    std::fill(bl_freq_.begin(), bl_freq_.begin() + kBLCodes, 0u);
    lit_freq_[kEndBlock] = 1;
    opt_len_ = 0;
    static_len_ = 0;
  }

  bool smaller(const std::uint32_t* freq, int n, int m) const {
    const auto un = static_cast<std::size_t>(n);
    const auto um = static_cast<std::size_t>(m);
    return freq[un] < freq[um] || (freq[un] == freq[um] && depth_[un] <= depth_[um]);
  }

  int& heap(int i) { return heap_[static_cast<std::size_t>(i)]; }

  void pq_down(const std::uint32_t* freq, int k) {
    const int v = heap(k);
    int j = k << 1;
    while (j <= heap_len_) {
      if (j < heap_len_ && smaller(freq, heap(j + 1), heap(j))) ++j;
      if (smaller(freq, v, heap(j))) break;
      heap(k) = heap(j);
      k = j;
      j <<= 1;
    }
    heap(k) = v;
  }

  int build_tree(std::uint32_t* freq, std::uint16_t* link, const TreeShape& shape) {
    int max_code = -1;
    heap_len_ = 0;
    heap_max_ = kHeapSize;
    for (int n = 0; n < shape.elems; ++n) {
      if (freq[n] != 0) {
        heap(++heap_len_) = max_code = n;
        depth_[static_cast<std::size_t>(n)] = 0;
      } else {
        link[n] = 0;
      }
    }
    // A tree needs two codes: unused ones stand in, at a frequency of one
    // whose cost is taken back.
    while (heap_len_ < 2) {
      const int node = heap(++heap_len_) = max_code < 2 ? ++max_code : 0;
      freq[node] = 1;
      depth_[static_cast<std::size_t>(node)] = 0;
      --opt_len_;
      if (shape.static_len != nullptr) static_len_ -= shape.static_len[node];
    }
    for (int n = heap_len_ / 2; n >= 1; --n) pq_down(freq, n);
    int node = shape.elems;
    do {
      const int n = heap(1);
      heap(1) = heap(heap_len_--);
      pq_down(freq, 1);
      const int m = heap(1);
      heap(--heap_max_) = n;
      heap(--heap_max_) = m;
      freq[node] = freq[n] + freq[m];
      const auto dn = depth_[static_cast<std::size_t>(n)];
      const auto dm = depth_[static_cast<std::size_t>(m)];
      depth_[static_cast<std::size_t>(node)] = static_cast<std::uint8_t>((dn >= dm ? dn : dm) + 1);
      link[n] = link[m] = static_cast<std::uint16_t>(node);
      heap(1) = node++;
      pq_down(freq, 1);
    } while (heap_len_ >= 2);
    heap(--heap_max_) = heap(1);
    bit_lengths(freq, link, max_code, shape);
    return max_code;
  }

  void bit_lengths(const std::uint32_t* freq, std::uint16_t* link, int max_code, const TreeShape& shape) {
    const int max_length = shape.max_length;
    int overflow = 0;
    bl_count_.fill(0);
    link[heap(heap_max_)] = 0;  // the root
    int h = heap_max_ + 1;
    for (; h < kHeapSize; ++h) {
      const int n = heap(h);
      int bits = link[link[n]] + 1;
      if (bits > max_length) {
        bits = max_length;
        ++overflow;
      }
      link[n] = static_cast<std::uint16_t>(bits);
      if (n > max_code) continue;  // not a leaf
      ++bl_count_[static_cast<std::size_t>(bits)];
      const int xbits = n >= shape.extra_base ? shape.extra[n - shape.extra_base] : 0;
      const std::uint64_t f = freq[n];
      opt_len_ += f * static_cast<std::uint64_t>(bits + xbits);
      if (shape.static_len != nullptr) static_len_ += f * static_cast<std::uint64_t>(shape.static_len[n] + xbits);
    }
    if (overflow == 0) return;
    do {
      int bits = max_length - 1;
      while (bl_count_[static_cast<std::size_t>(bits)] == 0) --bits;
      --bl_count_[static_cast<std::size_t>(bits)];
      bl_count_[static_cast<std::size_t>(bits + 1)] += 2;
      --bl_count_[static_cast<std::size_t>(max_length)];
      overflow -= 2;
    } while (overflow > 0);
    for (int bits = max_length; bits != 0; --bits) {
      int n = bl_count_[static_cast<std::size_t>(bits)];
      while (n != 0) {
        const int m = heap(--h);
        if (m > max_code) continue;
        if (link[m] != bits) {
          opt_len_ += (static_cast<std::uint64_t>(bits) - link[m]) * freq[m];
          link[m] = static_cast<std::uint16_t>(bits);
        }
        --n;
      }
    }
  }

  // Counts the code-length codes that would send the tree's lengths.
  void scan_tree(std::uint16_t* len, int max_code) {
    int prevlen = -1;
    int nextlen = len[0];
    int count = 0;
    int max_count = 7;
    int min_count = 4;
    if (nextlen == 0) {
      max_count = 138;
      min_count = 3;
    }
    len[max_code + 1] = 0xffff;  // guard
    for (int n = 0; n <= max_code; ++n) {
      const int curlen = nextlen;
      nextlen = len[n + 1];
      if (++count < max_count && curlen == nextlen) continue;
      if (count < min_count) {
        bl_freq_[static_cast<std::size_t>(curlen)] += static_cast<std::uint32_t>(count);
      } else if (curlen != 0) {
        if (curlen != prevlen) ++bl_freq_[static_cast<std::size_t>(curlen)];
        ++bl_freq_[kRep3To6];
      } else if (count <= 10) {
        ++bl_freq_[kRepZero3To10];
      } else {
        ++bl_freq_[kRepZero11To138];
      }
      count = 0;
      prevlen = curlen;
      if (nextlen == 0) {
        max_count = 138;
        min_count = 3;
      } else if (curlen == nextlen) {
        max_count = 6;
        min_count = 3;
      } else {
        max_count = 7;
        min_count = 4;
      }
    }
  }

  std::array<std::uint32_t, kHeapSize> lit_freq_{};
  std::array<std::uint16_t, kHeapSize> lit_link_{};
  std::array<std::uint32_t, 2 * kDCodes + 1> dist_freq_{};
  std::array<std::uint16_t, 2 * kDCodes + 1> dist_link_{};
  std::array<std::uint32_t, 2 * kBLCodes + 1> bl_freq_{};
  std::array<std::uint16_t, 2 * kBLCodes + 1> bl_link_{};
  std::array<int, kHeapSize> heap_{};
  std::array<std::uint8_t, kHeapSize> depth_{};
  std::array<int, kMaxBits + 1> bl_count_{};
  int heap_len_ = 0;
  int heap_max_ = 0;
  std::uint64_t opt_len_ = 0;
  std::uint64_t static_len_ = 0;
};


inline unsigned dist_code(std::size_t distance) {
  const std::size_t d = distance - 1;
  return kCodes.dist_code[d < 256 ? d : 256 + (d >> 7)];
}

// Where the encoder stands: positions are absolute, and `base` is where its
// window starts. A hash entry at or below `base` is one the encoder has
// dropped (or never had: its position 0 means "none"), so it is never probed.
struct Cursor {
  std::size_t pos = 0;
  std::size_t base = 0;
  std::size_t window_end = 0;

  // What the encoder does at the top of each step: when fewer bytes than a
  // longest match and a hash need are left in the window, it moves the window
  // down once it is far enough in, and fills it again.
  void top(std::size_t end) {
    if (window_end - pos < kMinLookahead) {
      if (pos - base >= kSlideAt) base += kWindow;
      window_end = std::min(end, base + 2 * kWindow);
    }
  }
};

// The state at `start`, 0 or a multiple of the window size at least two
// windows before the end: the encoder's window then starts one window
// earlier, whatever its choices before, since it moved last within a longest
// match after the previous multiple.
Cursor cursor_at(std::size_t start, std::size_t end) {
  Cursor c;
  c.pos = start;
  c.base = start == 0 ? 0 : start - kWindow;
  c.window_end = std::min(end, c.base + 2 * kWindow);
  return c;
}

// Runs the greedy parse from `c` until a step begins at or after `stop` or the
// text ends (then c.pos == end). `emit(length, distance)` takes each symbol,
// length 1 for a literal, after `c` has moved past it, and returns false to
// end the parse there.
template <class Emit>
void parse(const unsigned char* w, std::size_t end, std::uint32_t* head, Cursor& c, std::size_t stop, Emit&& emit) {
  std::size_t pos = c.pos;
  std::size_t base = c.base;
  std::size_t window_end = c.window_end;
  for (;;) {
    if (window_end - pos < kMinLookahead) {
      if (pos - base >= kSlideAt) base += kWindow;
      window_end = std::min(end, base + 2 * kWindow);
      if (window_end == pos) break;
    }
    if (pos >= stop) break;
    const std::size_t lookahead = window_end - pos;
    std::size_t length = 1;
    std::size_t distance = 0;
    if (lookahead >= kMinMatch) {
      std::uint32_t& slot = head[hash3(w + pos)];
      const std::size_t candidate = slot;
      slot = static_cast<std::uint32_t>(pos);
      if (candidate > base && pos - candidate <= kMaxDistance) {
        const std::size_t limit = std::min(kMaxMatch, std::min(end - pos, lookahead));
        const std::size_t common = common_prefix(w + candidate, w + pos, limit);
        if (common >= kMinMatch) {
          length = common;
          distance = pos - candidate;
        }
      }
    }
    if (length >= kMinMatch && length <= kMaxInsertLength && lookahead - length >= kMinMatch) {
      for (std::size_t p = pos + 1; p < pos + length; ++p) head[hash3(w + p)] = static_cast<std::uint32_t>(p);
    }
    pos += length;
    c.pos = pos;
    c.base = base;
    c.window_end = window_end;
    if (!emit(length, distance)) return;
  }
  c.pos = pos;
  c.base = base;
  c.window_end = window_end;
}

// The stretch of one block that a run of symbols holds: where the block
// starts, when its first symbol is in the run, and where it ends (with the
// window's start then), when its last one is. A block wholly in the run is
// costed at once.
struct BlockPart {
  std::size_t block = 0;
  BlockTrees trees;
  std::optional<std::size_t> start;
  std::optional<Cursor> end;
  std::optional<BlockCost> cost;
};

// The stream's length from its blocks' parts in stream order.
std::uint64_t stream_length(std::vector<std::vector<BlockPart>>& runs) {
  std::uint64_t bits = 0;
  std::optional<BlockPart> pending;
  for (std::vector<BlockPart>& parts : runs) {
    for (BlockPart& part : parts) {
      if (part.cost) {
        add_block(bits, *part.cost);
        continue;
      }
      if (pending && pending->block == part.block) {
        pending->trees.add(part.trees);
        if (!pending->start) pending->start = part.start;
        pending->end = part.end;
      } else {
        pending = std::move(part);
      }
      if (pending->end) {
        NOLVEX_ASSERT(pending->start.has_value(), "block part without a start");
        add_block(bits, pending->trees.flush(pending->end->pos - *pending->start, *pending->start >= pending->end->base));
        pending.reset();
      }
    }
  }
  return 2 + (bits + 7) / 8 + 4;
}

// ---- The parse in parallel. The text is cut into segments at multiples of
// the window; each is parsed from an empty hash table, as if the text began
// there. That guess is wrong at first, but once a run started earlier and the
// later run have taken the same steps (same places, same lengths) over a
// window's reach, they insert the same positions into their tables there and
// older entries are out of reach, so the next step they share sees the same
// usable entries and the later run's symbols are the encoder's own from it on.
// Each later run shows its first steps to the run before it, which goes on
// past its segment's end comparing step by step until they meet, or, failing
// that, parses the next segment itself.
constexpr std::size_t kSyncZone = 512 * 1024;   // bytes of a segment's start shown to the run before
constexpr std::size_t kPublishEvery = 16 * 1024;  // how often a run shows more of them
constexpr std::size_t kParseChunk = 1 << 20;  // how often a run looks for cancellation
constexpr std::size_t kThreadedBlocksBytes = std::size_t{4} << 20;  // blocks are costed on threads from here

// A run marks its tally this often; a block's counts are then read from the
// marks nearest its ends and the tokens after them.
constexpr std::size_t kMarkEvery = 1024;

// Counts `token` (a length above five bits and a distance code below them),
// whose last byte, for a literal the byte itself, is `last`.
inline void count_token(Tally& tally, std::uint16_t token, unsigned char last) {
  const std::size_t length = token >> 5;
  if (length == 1) {
    ++tally.lit[last];
  } else {
    ++tally.lit[static_cast<std::size_t>(kCodes.length_code[length - kMinMatch]) + kLiterals + 1];
    ++tally.dist[token & 31u];
  }
}

struct Run {
  std::size_t start = 0;
  std::size_t segment_end = 0;
  std::vector<std::uint32_t> head;
  std::vector<std::uint16_t> tokens;
  // The symbols are counted as they are parsed, before their place in the
  // stream, and so the blocks they fall in, is known: `marks[i]` holds the
  // tally and the cursor after (i + 1) * kMarkEvery tokens.
  struct Mark {
    Tally tally;
    Cursor at;
  };
  Tally counted;
  std::vector<Mark> marks;
  std::size_t to_mark = kMarkEvery;
  // A copy of the tokens of the segment's first kSyncZone bytes, which never
  // moves, so the run before can read it while this one goes on. It starts a
  // cache line of its own: the run before reads it at every step while they
  // meet, and this run's thread writes `tokens` and `counted` above at every step.
  alignas(64) std::unique_ptr<std::uint16_t[]> zone;
  // Tokens of `zone` written so far, plus kDone once no more will come.
  std::atomic<std::uint64_t> shown{0};
  // Set by whichever thread does the run: its own helper, or the caller
  // when the helper has not begun by the time the length is asked for.
  std::atomic<bool> taken{false};
  static constexpr std::uint64_t kDone = std::uint64_t{1} << 63;
  // Where the run ended: at the text's end, or where it met the next run.
  bool to_end = false;
  std::size_t next_run = 0;
  std::size_t next_from = 0;  // the next run's token at the meeting step
  std::size_t stop_tokens = 0;
  bool failed = false;

  // Keeps and counts the step `c` has just taken.
  void take(std::size_t length, std::size_t distance, const Cursor& c, const unsigned char* w) {
    if (length == 1) {
      tokens.push_back(1u << 5);
      ++counted.lit[w[c.pos - 1]];
    } else {
      const unsigned code = dist_code(distance);
      tokens.push_back(static_cast<std::uint16_t>(length << 5 | code));
      ++counted.lit[static_cast<std::size_t>(kCodes.length_code[length - kMinMatch]) + kLiterals + 1];
      ++counted.dist[code];
    }
    if (--to_mark == 0) {
      marks.push_back({counted, c});
      to_mark = kMarkEvery;
    }
  }
};

// The tally and the cursor of a run after a number of its tokens, moved on
// from the last mark before it or from where it stood, whichever is later.
class TallyWalk {
 public:
  TallyWalk(const Run& run, const unsigned char* w, std::size_t end)
      : run_(run), w_(w), end_(end), at_(cursor_at(run.start, end)) {}

  void to(std::size_t t) {
    if (const std::size_t m = t / kMarkEvery; m > 0 && m * kMarkEvery > token_) {
      tally_ = run_.marks[m - 1].tally;
      at_ = run_.marks[m - 1].at;
      token_ = m * kMarkEvery;
    }
    for (; token_ < t; ++token_) {
      const std::uint16_t token = run_.tokens[token_];
      at_.top(end_);
      at_.pos += token >> 5;
      count_token(tally_, token, w_[at_.pos - 1]);
    }
  }
  const Tally& tally() const { return tally_; }
  const Cursor& at() const { return at_; }

 private:
  const Run& run_;
  const unsigned char* w_;
  std::size_t end_;
  Tally tally_;
  Cursor at_;
  std::size_t token_ = 0;
};

class ParallelParse {
 public:
  ParallelParse(std::string_view text, std::size_t segments, const std::atomic<bool>& cancel)
      : w_(reinterpret_cast<const unsigned char*>(text.data())), end_(text.size()), runs_(segments), cancel_(cancel) {
    for (std::size_t i = 0; i < segments; ++i) {
      runs_[i].start = i == 0 ? 0 : (end_ / segments * i) / kWindow * kWindow;
    }
    for (std::size_t i = 0; i < segments; ++i) runs_[i].segment_end = i + 1 < segments ? runs_[i + 1].start : end_;
  }

  // Whether this thread is the first to take run `i`, which it must then do.
  bool take(std::size_t i) { return !runs_[i].taken.exchange(true); }

  // Takes every run no thread has taken and shows it finished, so that a run
  // waiting to meet one of them wakes instead of waiting for steps that will
  // never come. Only once the parse is cancelled: the length is then unknown.
  void abandon_untaken() {
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (take(i)) finish_showing(runs_[i]);
    }
  }

  // Parses segment `i`; safe to call from its own thread.
  void run(std::size_t i) noexcept {
    Run& r = runs_[i];
    try {
      r.head.assign(std::size_t{1} << kHashBits, 0);
      r.tokens.reserve(r.segment_end - r.start + kSyncZone);
      r.marks.reserve((r.segment_end - r.start + kSyncZone) / kMarkEvery);
      Cursor c = cursor_at(r.start, end_);
      if (i > 0) {
        // A step starts before the zone's end, so the zone holds fewer tokens than bytes.
        r.zone = std::make_unique_for_overwrite<std::uint16_t[]>(kSyncZone);
        const std::size_t zone_end = std::min(r.segment_end, r.start + kSyncZone);
        while (c.pos < zone_end && c.pos < end_) {
          const std::size_t from = r.tokens.size();
          if (!advance(r, c, std::min(zone_end, c.pos + kPublishEvery))) break;
          std::copy(r.tokens.begin() + static_cast<std::ptrdiff_t>(from), r.tokens.end(), r.zone.get() + from);
          r.shown.store(r.tokens.size(), std::memory_order_release);
          r.shown.notify_all();
        }
      }
      finish_showing(r);
      if (!advance(r, c, r.segment_end)) return;
      for (std::size_t k = i + 1; k < runs_.size(); ++k) {
        const Meeting m = meet(r, c, k);
        if (m == Meeting::Met || m == Meeting::Cancelled) return;
        if (!advance(r, c, runs_[k].segment_end)) return;
      }
      if (!advance(r, c, end_)) return;
      r.to_end = true;
      r.stop_tokens = r.tokens.size();
    } catch (...) {
      r.failed = true;
      finish_showing(r);
    }
  }

  // The stream's length, once every run has returned; nullopt when a run failed.
  std::optional<std::uint64_t> length(unsigned workers) {
    struct Piece {
      const Run* run;
      std::size_t from;
      std::uint64_t first_symbol;
    };
    std::vector<Piece> pieces;
    const Run* run = &runs_[0];
    Piece piece{run, 0, 0};
    for (;;) {
      if (run->failed) return std::nullopt;
      pieces.push_back(piece);
      const std::uint64_t next_symbol = piece.first_symbol + (run->stop_tokens - piece.from);
      if (run->to_end) break;
      const Run& next = runs_[run->next_run];
      piece = Piece{&next, run->next_from, next_symbol};
      run = &next;
    }
    std::vector<std::vector<BlockPart>> parts(pieces.size());
    auto count = [&](std::size_t p) {
      const Piece& pc = pieces[p];
      parts[p] = block_parts(*pc.run, pc.from, pc.first_symbol, p + 1 == pieces.size());
    };
    // A short text's few blocks take less time than a thread to start.
    support::run_in_parallel(pieces.size(), end_ >= kThreadedBlocksBytes ? workers : 1, count);
    return stream_length(parts);
  }

  std::size_t size() const { return runs_.size(); }

 private:
  enum class Meeting { Met, Missed, Cancelled };

  // The parts of the blocks that the tokens of `r` from `from` to where it
  // stopped make, the first being symbol `first_symbol` of the stream, in
  // the blocks the encoder cuts every kBlockSymbols symbols. `last` when the
  // stream ends with them. From `from` on the run's own cursor is the
  // encoder's: the run before met it there only with the same window.
  std::vector<BlockPart> block_parts(const Run& r, std::size_t from, std::uint64_t first_symbol, bool last) const {
    std::vector<BlockPart> parts;
    TallyWalk walk(r, w_, end_);
    walk.to(from);
    std::uint64_t symbol = first_symbol;
    auto open = [&] {
      parts.emplace_back();
      parts.back().block = static_cast<std::size_t>(symbol / kBlockSymbols);
      if (symbol % kBlockSymbols == 0) parts.back().start = walk.at().pos;
    };
    auto close = [&](const Cursor& c) {
      BlockPart& part = parts.back();
      part.end = c;
      if (part.start) part.cost = part.trees.flush(c.pos - *part.start, *part.start >= c.base);
    };
    open();
    const std::uint64_t end_symbol = first_symbol + (r.stop_tokens - from);
    while (symbol < end_symbol) {
      const std::uint64_t upto = std::min(end_symbol, (symbol / kBlockSymbols + 1) * kBlockSymbols);
      const Tally before = walk.tally();
      walk.to(static_cast<std::size_t>(from + (upto - first_symbol)));
      parts.back().trees.count_between(before, walk.tally());
      symbol = upto;
      if (symbol % kBlockSymbols == 0) {
        close(walk.at());
        open();
      }
    }
    if (last) {
      Cursor c = walk.at();
      c.top(end_);
      close(c);
    }
    return parts;
  }

  // Parses on to a step at or after `stop`; false when cancelled.
  bool advance(Run& r, Cursor& c, std::size_t stop) {
    while (c.pos < stop && c.pos < end_) {
      if (cancel_.load(std::memory_order_relaxed)) return false;
      parse(w_, end_, r.head.data(), c, std::min(stop, c.pos + kParseChunk), [&](std::size_t length, std::size_t distance) {
        r.take(length, distance, c, w_);
        return true;
      });
    }
    return true;
  }

  // Parses on from the start of run k's segment, beside the steps run k shows,
  // until a step where the two meet (then `r` ends there) or the shown steps
  // run out (then `r` stands wherever it got to).
  Meeting meet(Run& r, Cursor& c, std::size_t k) {
    Run& next = runs_[k];
    Cursor theirs = cursor_at(next.start, end_);  // at their step `j`
    std::size_t j = 0;
    std::uint64_t shown = 0;
    bool same = false;           // the steps both took since `same_since` are the same
    std::size_t same_since = 0;
    Meeting outcome = Meeting::Missed;
    // Their step `j` is shown, waiting for it; false when it never will be.
    auto have = [&] {
      while (j >= (shown & ~Run::kDone)) {
        if (shown & Run::kDone) return false;
        next.shown.wait(shown, std::memory_order_acquire);
        shown = next.shown.load(std::memory_order_acquire);
      }
      return true;
    };
    shown = next.shown.load(std::memory_order_acquire);
    while (c.pos < end_ && outcome == Meeting::Missed) {
      if (cancel_.load(std::memory_order_relaxed)) return Meeting::Cancelled;
      bool shown_out = false;
      parse(w_, end_, r.head.data(), c, std::min(end_, c.pos + kParseChunk), [&](std::size_t length, std::size_t distance) {
        const std::size_t at = c.pos - length;
        // Their steps up to the first that begins at or after ours.
        while (!shown_out && theirs.pos < at) {
          if (!have()) {
            shown_out = true;
            break;
          }
          theirs.top(end_);
          theirs.pos += next.zone[j++] >> 5;
        }
        if (!shown_out && theirs.pos == at && !have()) shown_out = true;
        if (!shown_out && theirs.pos == at) {
          theirs.top(end_);
          if (same && at - same_since >= kMaxDistance && theirs.base == c.base &&
              theirs.window_end == c.window_end) {
            r.next_run = k;
            r.next_from = j;
            r.stop_tokens = r.tokens.size();
            outcome = Meeting::Met;
            return false;
          }
          const std::size_t their_length = next.zone[j++] >> 5;
          theirs.pos += their_length;
          if (their_length != length) {
            same = false;
          } else if (!same) {
            same = true;
            same_since = at;
          }
        } else {
          same = false;
        }
        r.take(length, distance, c, w_);
        return !shown_out;
      });
      if (shown_out) break;
    }
    return outcome;
  }

  static void finish_showing(Run& r) {
    r.shown.fetch_or(Run::kDone, std::memory_order_release);
    r.shown.notify_all();
  }

  const unsigned char* w_;
  std::size_t end_;
  std::vector<Run> runs_;
  const std::atomic<bool>& cancel_;
};

// The stream's length from one run of the parse over the whole text, the
// symbols counted into their blocks as they come; nullopt when `cancel` is
// set first.
std::optional<std::uint64_t> one_run(std::string_view text, const std::atomic<bool>* cancel) {
  const auto* w = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t end = text.size();
  std::vector<std::uint32_t> head(std::size_t{1} << kHashBits, 0);
  std::vector<std::vector<BlockPart>> runs(1);
  std::vector<BlockPart>& parts = runs[0];
  BlockTrees trees;
  std::uint64_t symbol = 0;
  Cursor c = cursor_at(0, end);
  std::size_t block_start = 0;
  auto flush = [&](const Cursor& at) {
    BlockPart part;
    part.cost = trees.flush(at.pos - block_start, block_start >= at.base);
    parts.push_back(std::move(part));
  };
  auto count = [&](std::size_t length, std::size_t distance) {
    if (length == 1) {
      trees.literal(w[c.pos - 1]);
    } else {
      trees.match(length, dist_code(distance));
    }
    if (++symbol % kBlockSymbols == 0) {
      flush(c);
      block_start = c.pos;
    }
    return true;
  };
  if (cancel == nullptr) {
    parse(w, end, head.data(), c, end, count);
  } else {
    while (c.pos < end) {
      if (cancel->load(std::memory_order_relaxed)) return std::nullopt;
      parse(w, end, head.data(), c, std::min(end, c.pos + kParseChunk), count);
    }
  }
  flush(c);
  return stream_length(runs);
}

}  // namespace

struct DeflateLengthJob::State {
  std::string_view text;
  unsigned workers = 1;
  std::atomic<bool> cancel{false};
  std::optional<ParallelParse> parse;
  // A text too short for segments is parsed in one run on one helper thread,
  // unless the caller asks before that thread has begun: whichever takes
  // `taken` first does the run.
  std::atomic<bool> taken{false};
  std::optional<std::uint64_t> aside;
  std::vector<std::thread> threads;
  std::optional<std::uint64_t> result;

  void stop() {
    cancel.store(true);
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
};

DeflateLengthJob::DeflateLengthJob(std::string_view text, unsigned workers, const ThreadStarter& start)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  const auto start_thread = [&start](auto work) {
    return start ? start(std::function<void()>(std::move(work))) : std::thread(std::move(work));
  };
  s.text = text;
  s.workers = std::max(1u, workers);
  const std::size_t segments = std::min<std::size_t>(s.workers, 1 + text.size() / kDeflateJobSegmentBytes);
  if (s.workers < 2 || text.size() >= kDeflateModelMaxBytes) return;
  if (segments < 2) {
    try {
      s.threads.reserve(1);  // a started thread must not be dropped by a failed push
      s.threads.push_back(start_thread([&s]() noexcept {
        if (s.taken.exchange(true)) return;
        try {
          s.aside = one_run(s.text, &s.cancel);
        } catch (...) {
          // Left unanswered: the caller measures the length itself.
        }
      }));
    } catch (...) {
    }
    return;
  }
  s.parse.emplace(text, segments, s.cancel);
  try {
    s.threads.reserve(segments);
    for (std::size_t i = 0; i < segments; ++i) {
      s.threads.push_back(start_thread([&s, i] {
        if (s.parse->take(i)) s.parse->run(i);
      }));
    }
  } catch (...) {
    // Fewer threads than runs: a run may already wait to meet one that never
    // starts, and is woken by its being shown finished. The length is then
    // found in the caller's thread.
    s.cancel.store(true);
    s.parse->abandon_untaken();
    s.stop();
    s.parse.reset();
  }
}

DeflateLengthJob::~DeflateLengthJob() {
  if (state_) state_->stop();
}

std::uint64_t DeflateLengthJob::get() {
  State& s = *state_;
  if (s.result) return *s.result;
  if (s.parse) {
    // On a busy machine a helper may not have been given a core yet. A run
    // waits only for later ones, so the caller takes the latest first.
    for (std::size_t i = s.parse->size(); i-- > 0;) {
      if (s.parse->take(i)) s.parse->run(i);
    }
    for (std::thread& t : s.threads) t.join();
    s.threads.clear();
    s.result = s.parse->length(s.workers);
    s.parse.reset();
  } else {
    // On a busy machine the helper may not have been given a core yet.
    const bool mine = !s.taken.exchange(true);
    for (std::thread& t : s.threads) t.join();
    s.threads.clear();
    if (!mine) s.result = s.aside;
  }
  if (!s.result) s.result = deflate_len(s.text);
  return *s.result;
}

std::uint64_t modelled_deflate_len(std::string_view text) {
  NOLVEX_ASSERT(text.size() < kDeflateModelMaxBytes, "text too long for the deflate model");
  return *one_run(text, nullptr);
}

}  // namespace nolvex::hash

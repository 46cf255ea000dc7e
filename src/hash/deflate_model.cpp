#include "hash/deflate_model.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "support/panic.hpp"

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

// One block's symbol counts and the trees over them. `link` holds a node's
// parent while the tree is built and its code length afterwards, as the
// encoder's own node record does; the order of that reuse decides which
// lengths the overflow repair moves, so it is kept.
class BlockTrees {
 public:
  BlockTrees() { reset(); }

  void literal(unsigned char c) { ++lit_freq_[c]; }
  void match(std::size_t distance, std::size_t length) {
    ++lit_freq_[static_cast<std::size_t>(kCodes.length_code[length - kMinMatch]) + kLiterals + 1];
    const std::size_t d = distance - 1;
    ++dist_freq_[kCodes.dist_code[d < 256 ? d : 256 + (d >> 7)]];
  }

  // Ends the block of `stored_len` input bytes, adding its bits to `bits`. A
  // stored block is possible only while the block's bytes are all in the window.
  void flush(std::uint64_t stored_len, bool storable, std::uint64_t& bits) {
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
    if (stored_len + 4 <= opt_lenb && storable) {
      bits += 3;
      bits = (bits + 7) & ~std::uint64_t{7};
      bits += 32 + 8 * stored_len;
    } else if (static_lenb == opt_lenb) {
      bits += 3 + static_len_;
    } else {
      bits += 3 + opt_len_;
    }
    reset();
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

}  // namespace

std::uint64_t modelled_deflate_len(std::string_view text) {
  NOLVEX_ASSERT(text.size() < kDeflateModelMaxBytes, "text too long for the deflate model");
  const auto* w = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t end = text.size();
  // Positions are absolute; `base` is where the encoder's window starts. An
  // entry at or below it is one the encoder has dropped (or never had: its
  // position 0 means "none"), so it is never probed.
  std::vector<std::uint32_t> head(std::size_t{1} << kHashBits, 0);
  BlockTrees trees;
  std::uint64_t bits = 0;
  std::size_t base = 0;
  std::size_t window_end = std::min(end, 2 * kWindow);
  std::size_t pos = 0;
  std::size_t block_start = 0;
  std::size_t symbols = 0;
  for (;;) {
    if (window_end - pos < kMinLookahead) {
      if (pos - base >= kSlideAt) base += kWindow;
      window_end = std::min(end, base + 2 * kWindow);
      if (window_end == pos) break;
    }
    const std::size_t lookahead = window_end - pos;
    std::size_t length = 0;
    std::size_t distance = 0;
    if (lookahead >= kMinMatch) {
      std::uint32_t& slot = head[hash3(w + pos)];
      const std::size_t candidate = slot;
      slot = static_cast<std::uint32_t>(pos);
      if (candidate > base && pos - candidate <= kMaxDistance) {
        const std::size_t limit = std::min({kMaxMatch, end - pos, lookahead});
        length = common_prefix(w + candidate, w + pos, limit);
        distance = pos - candidate;
      }
    }
    if (length >= kMinMatch) {
      trees.match(distance, length);
      if (length <= kMaxInsertLength && lookahead - length >= kMinMatch) {
        for (std::size_t p = pos + 1; p < pos + length; ++p) head[hash3(w + p)] = static_cast<std::uint32_t>(p);
      }
      pos += length;
    } else {
      trees.literal(w[pos]);
      ++pos;
    }
    if (++symbols == kBlockSymbols) {
      trees.flush(pos - block_start, block_start >= base, bits);
      block_start = pos;
      symbols = 0;
    }
  }
  trees.flush(pos - block_start, block_start >= base, bits);
  // Two header bytes, the blocks padded to a byte, four checksum bytes.
  return 2 + (bits + 7) / 8 + 4;
}

}  // namespace nolvex::hash

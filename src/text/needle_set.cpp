#include "text/needle_set.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "text/find.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define NOLVEX_NEEDLE_SET_SSSE3 1
#include <tmmintrin.h>
#endif

namespace nolvex::text {
namespace {

constexpr std::size_t kWindow = 3;       // nibble engine
constexpr std::size_t kKeyBytes = 4;     // hash engine: longest window
// Up to this many distinct non-empty texts the nibble engine's eight buckets
// hold four texts or fewer each and it does less work per byte than the hash
// engine's look-ups; past it nearly every position hits some bucket.
constexpr std::size_t kNibbleTexts = 32;

// A rough count per thousand of each byte in program text: white space and
// common lower-case letters are frequent, capitals, digits and most
// punctuation are rare. Only the order matters.
unsigned byte_weight(unsigned char c) {
  if (c == ' ') return 150;
  if (std::strchr("etaoinsr", c) != nullptr && c != 0) return 60;
  if (std::strchr("lcdumhpfgy", c) != nullptr && c != 0) return 30;
  if (c >= 'a' && c <= 'z') return 12;
  if (c == '\n' || c == '\t') return 30;
  if (std::strchr(".();,'\"=_/{}:", c) != nullptr && c != 0) return 20;
  if (c >= 'A' && c <= 'Z') return 6;
  if (c >= '0' && c <= '9') return 8;
  if (c >= 0x80) return 2;
  return 4;
}

std::uint64_t window_score(std::string_view text, std::size_t at, std::size_t length) {
  std::uint64_t score = 1;
  for (std::size_t k = 0; k < length; ++k) score *= byte_weight(static_cast<unsigned char>(text[at + k]));
  return score;
}

std::size_t rarest_window(std::string_view text) {
  std::size_t best = 0;
  std::uint64_t best_score = UINT64_MAX;
  for (std::size_t i = 0; i + kWindow <= text.size(); ++i) {
    const std::uint64_t score = window_score(text, i, kWindow);
    if (score < best_score) {
      best_score = score;
      best = i;
    }
  }
  return best;
}

// The first `length` (at most four) bytes at `p`, the first byte lowest, so
// a shorter window is the longer one's low bytes.
std::uint32_t key_at(const char* p, std::size_t length) {
  std::uint32_t key = 0;
  for (std::size_t k = 0; k < length; ++k) {
    key |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[k])) << (8 * k);
  }
  return key;
}

std::uint64_t mix(std::uint32_t key) { return key * 0x9E3779B97F4A7C15ull; }

unsigned shift_for(std::size_t entries) {
  return 64u - static_cast<unsigned>(std::countr_zero(std::bit_ceil(entries)));
}

}  // namespace

NeedleSet::NeedleSet(std::span<const std::string> needles) {
  std::unordered_map<std::string_view, std::size_t> distinct;
  distinct.reserve(needles.size());
  owner_of_.reserve(needles.size());
  for (const std::string& n : needles) {
    const auto [it, added] = distinct.try_emplace(n, texts_.size());
    if (added) texts_.push_back(n);
    owner_of_.push_back(it->second);
  }
  // Each distinct text's needles, ascending (a counting sort of owner_of_).
  owners_begin_.assign(texts_.size() + 1, 0);
  for (std::size_t u : owner_of_) ++owners_begin_[u + 1];
  for (std::size_t u = 0; u < texts_.size(); ++u) owners_begin_[u + 1] += owners_begin_[u];
  owners_.resize(owner_of_.size());
  std::vector<std::size_t> fill(owners_begin_.begin(), owners_begin_.end() - 1);
  for (std::size_t i = 0; i < owner_of_.size(); ++i) owners_[fill[owner_of_[i]]++] = i;

  std::size_t non_empty = 0;
  for (std::size_t u = 0; u < texts_.size(); ++u) {
    if (texts_[u].empty()) {
      empty_ = u;
    } else {
      ++non_empty;
    }
  }
  hashed_ = non_empty > kNibbleTexts;
  if (hashed_) {
    build_tables();
  } else {
    build_nibbles();
  }
}

void NeedleSet::build_nibbles() {
  windows_.assign(texts_.size(), 0);
  std::size_t bucketed = 0;
  for (std::size_t u = 0; u < texts_.size(); ++u) {
    const std::string& t = texts_[u];
    if (t.empty()) continue;
    if (t.size() < kWindow) {
      short_.push_back(u);
      continue;
    }
    windows_[u] = rarest_window(t);
    const std::size_t bucket = bucketed++ % buckets_.size();
    buckets_[bucket].push_back(u);
    for (std::size_t k = 0; k < kWindow; ++k) {
      const auto c = static_cast<unsigned char>(t[windows_[u] + k]);
      low_[k][c & 0x0F] |= static_cast<std::uint8_t>(1u << bucket);
      high_[k][c >> 4] |= static_cast<std::uint8_t>(1u << bucket);
    }
  }
}

void NeedleSet::build_tables() {
  struct Entry {
    std::uint32_t key;
    Candidate candidate;
  };
  std::array<std::vector<Entry>, kKeyBytes> entries;
  // A text longer than a window takes the window that costs least: how often
  // its bytes are met in source code times how many texts share it already,
  // so that texts alike in most of their bytes, as generated names are,
  // spread over many keys, and common words key nothing.
  std::unordered_map<std::uint32_t, std::uint64_t> taken;
  for (std::size_t u = 0; u < texts_.size(); ++u) {
    const std::string& t = texts_[u];
    if (t.empty()) continue;
    const std::size_t length = std::min(t.size(), kKeyBytes);
    std::size_t best = 0;
    if (t.size() > kKeyBytes) {
      std::uint64_t best_cost = UINT64_MAX;
      for (std::size_t i = 0; i + kKeyBytes <= t.size(); ++i) {
        const auto it = taken.find(key_at(t.data() + i, kKeyBytes));
        const std::uint64_t cost =
            window_score(t, i, kKeyBytes) * (1 + (it == taken.end() ? 0 : it->second));
        if (cost < best_cost) {
          best_cost = cost;
          best = i;
        }
      }
    }
    const std::uint32_t key = key_at(t.data() + best, length);
    if (length == kKeyBytes) ++taken[key];
    entries[length - 1].push_back({key, {u, best}});
  }
  for (std::size_t l = 0; l < kKeyBytes; ++l) {
    std::vector<Entry>& list = entries[l];
    if (list.empty()) continue;
    lengths_.push_back(static_cast<unsigned>(l + 1));
    std::stable_sort(list.begin(), list.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::size_t keys = 0;
    for (std::size_t i = 0; i < list.size(); ++i) keys += i == 0 || list[i].key != list[i - 1].key;
    Table& table = tables_[l];
    // About 64 filter bits and at least two slots per key: most positions
    // stop at the filter, and a probe seldom passes a full slot.
    table.filter_shift = shift_for(std::max<std::size_t>(keys * 64, 4096));
    table.filter.assign((std::size_t{1} << (64 - table.filter_shift)) / 64, 0);
    table.slot_shift = shift_for(std::max<std::size_t>(keys * 2, 16));
    table.lead.assign((l == 0 ? 256 : 65536) / 64, 0);
    table.slots.assign(std::size_t{1} << (64 - table.slot_shift), Slot{});
    const std::size_t slot_mask = table.slots.size() - 1;
    table.candidates.reserve(list.size());
    for (std::size_t i = 0; i < list.size();) {
      const std::uint32_t key = list[i].key;
      const std::size_t begin = table.candidates.size();
      for (; i < list.size() && list[i].key == key; ++i) table.candidates.push_back(list[i].candidate);
      const std::uint64_t h = mix(key);
      const std::uint64_t bit = h >> table.filter_shift;
      table.filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
      const std::size_t pair = l == 0 ? (key & 0xFF) : (key & 0xFFFF);
      table.lead[pair / 64] |= std::uint64_t{1} << (pair % 64);
      std::size_t s = static_cast<std::size_t>(h >> table.slot_shift);
      while (table.slots[s].end != table.slots[s].begin) s = (s + 1) & slot_mask;
      table.slots[s] = {key, begin, table.candidates.size()};
    }
  }
}

// Records the first occurrence of distinct text `u`; false when it was found before.
bool NeedleSet::mark(std::size_t u, std::size_t at, Matches& out) const {
  if (out.seen_[u] == out.search_) return false;
  out.seen_[u] = out.search_;
  out.found_.push_back({u, at});
  return true;
}

void NeedleSet::find(std::string_view text, Matches& out) const {
  out.hits_.clear();
  out.found_.clear();
  if (out.seen_.size() != texts_.size() || ++out.search_ == 0) {
    out.seen_.assign(texts_.size(), 0);
    out.search_ = 1;
  }
  if (empty_ != SIZE_MAX) mark(empty_, 0, out);
  if (hashed_) {
    find_hashed(text, out);
  } else {
    find_nibbles(text, out);
  }
  for (const Hit& f : out.found_) {
    for (std::size_t k = owners_begin_[f.needle]; k < owners_begin_[f.needle + 1]; ++k) {
      out.hits_.push_back({owners_[k], f.at});
    }
  }
  std::sort(out.hits_.begin(), out.hits_.end(),
            [](const Hit& a, const Hit& b) { return a.needle < b.needle; });
}

// One pass over `text` for the windows of `length` bytes, in text order.
template <std::size_t length>
void NeedleSet::find_windows(std::string_view text, std::size_t& left, Matches& out) const {
  const Table& table = tables_[length - 1];
  const std::uint64_t* const filter = table.filter.data();
  const unsigned filter_shift = table.filter_shift;
  const std::size_t size = text.size();
  const char* const base = text.data();
  const std::uint64_t* const lead = table.lead.data();
  for (std::size_t p = 0; p + length <= size && left != 0; ++p) {
    // The first one or two bytes, tested exactly against the keys' own, turn
    // most positions away before anything is hashed.
    const std::size_t pair = length == 1 ? static_cast<unsigned char>(base[p])
                                         : static_cast<unsigned char>(base[p]) |
                                               static_cast<std::size_t>(static_cast<unsigned char>(base[p + 1])) << 8;
    if ((lead[pair / 64] >> (pair % 64) & 1) == 0) continue;
    std::uint32_t key;
    if (p + kKeyBytes <= size) {
      std::memcpy(&key, base + p, kKeyBytes);
      if constexpr (std::endian::native == std::endian::big) key = std::byteswap(key);
      if constexpr (length < kKeyBytes) key &= (std::uint32_t{1} << (8 * length)) - 1;
    } else {
      key = key_at(base + p, length);
    }
    const std::uint64_t h = mix(key);
    const std::uint64_t bit = h >> filter_shift;
    if ((filter[bit / 64] >> (bit % 64) & 1) == 0) continue;
    const std::size_t slot_mask = table.slots.size() - 1;
    for (std::size_t s = static_cast<std::size_t>(h >> table.slot_shift);
         table.slots[s].end != table.slots[s].begin; s = (s + 1) & slot_mask) {
      const Slot& slot = table.slots[s];
      if (slot.key != key) continue;
      for (std::size_t c = slot.begin; c < slot.end; ++c) {
        const Candidate& cand = table.candidates[c];
        if (out.seen_[cand.text] == out.search_ || p < cand.offset) continue;
        const std::size_t start = p - cand.offset;
        const std::string& t = texts_[cand.text];
        if (start + t.size() <= size && std::memcmp(base + start, t.data(), t.size()) == 0) {
          left -= mark(cand.text, start, out);
        }
      }
      break;
    }
  }
}

// A pass per window length: each finds the first occurrence of each of its
// texts, and the hits are put in needle order afterwards.
void NeedleSet::find_hashed(std::string_view text, Matches& out) const {
  std::size_t left = texts_.size() - out.found_.size();  // texts not found yet
  for (const unsigned length : lengths_) {
    switch (length) {
      case 1: find_windows<1>(text, left, out); break;
      case 2: find_windows<2>(text, left, out); break;
      case 3: find_windows<3>(text, left, out); break;
      default: find_windows<kKeyBytes>(text, left, out); break;
    }
  }
}

void NeedleSet::find_nibbles(std::string_view text, Matches& out) const {
  for (std::size_t u : short_) {
    const std::size_t at = find_bytes(text, texts_[u]);
    if (at != std::string_view::npos) mark(u, at, out);
  }
#if defined(NOLVEX_NEEDLE_SET_SSSE3)
  if (__builtin_cpu_supports("ssse3")) return find_nibbles_ssse3(text, out);
#endif
  find_nibbles_portable(text, out);
}

void NeedleSet::find_nibbles_portable(std::string_view text, Matches& out) const {
  for (const auto& bucket : buckets_) {
    for (std::size_t u : bucket) {
      const std::size_t at = find_bytes(text, texts_[u]);
      if (at != std::string_view::npos) mark(u, at, out);
    }
  }
}

#if defined(NOLVEX_NEEDLE_SET_SSSE3)
// Tests the window starts p .. p + 15, reading 18 bytes at `bytes` (the text
// itself, or a padded copy of its end); hits are confirmed on the text.
__attribute__((target("ssse3"), always_inline)) inline void NeedleSet::step_ssse3(
    const char* bytes, std::size_t p, std::string_view text, unsigned& active, Matches& out) const {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i hit = _mm_set1_epi8(static_cast<char>(active));
  for (std::size_t k = 0; k < kWindow; ++k) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low_[k].data()));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high_[k].data()));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    const __m128i lo = _mm_shuffle_epi8(low, _mm_and_si128(v, nibble));
    const __m128i hi = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    hit = _mm_and_si128(hit, _mm_and_si128(lo, hi));
  }
  unsigned lanes =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(hit, _mm_setzero_si128()))) & 0xFFFFu;
  if (lanes == 0) return;
  alignas(16) std::uint8_t masks[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(masks), hit);
  const char* const base = text.data();
  while (lanes != 0) {
    const unsigned lane = static_cast<unsigned>(__builtin_ctz(lanes));
    lanes &= lanes - 1;
    const std::size_t at = p + lane;  // where a window may start
    for (unsigned bits = masks[lane] & active; bits != 0; bits &= bits - 1) {
      const auto b = static_cast<std::size_t>(__builtin_ctz(bits));
      bool left = false;
      for (std::size_t u : buckets_[b]) {
        if (out.seen_[u] == out.search_) continue;
        const std::string& t = texts_[u];
        const std::size_t window = windows_[u];
        if (at >= window && at - window + t.size() <= text.size() &&
            std::memcmp(base + at - window, t.data(), t.size()) == 0) {
          mark(u, at - window, out);
        } else {
          left = true;
        }
      }
      if (!left) active &= ~(1u << b);
    }
  }
}

__attribute__((target("ssse3"))) void NeedleSet::find_nibbles_ssse3(std::string_view text,
                                                                     Matches& out) const {
  const std::size_t size = text.size();
  if (size < kWindow) return;  // no window fits, so no needle of one does
  unsigned active = 0;         // buckets with a needle not yet found
  for (std::size_t b = 0; b < buckets_.size(); ++b) {
    if (!buckets_[b].empty()) active |= 1u << b;
  }
  std::size_t p = 0;
  for (; p + 16 + kWindow - 1 <= size && active != 0; p += 16) {
    step_ssse3(text.data() + p, p, text, active, out);
  }
  if (active == 0 || p + kWindow > size) return;
  // Fewer than 18 bytes are left: test them from a zero-padded copy, whose
  // padding a confirmation never reads (it compares within the text).
  alignas(16) char tail[32] = {};
  std::memcpy(tail, text.data() + p, size - p);
  step_ssse3(tail, p, text, active, out);
}
#else
void NeedleSet::find_nibbles_ssse3(std::string_view text, Matches& out) const {
  find_nibbles_portable(text, out);
}
#endif

}  // namespace nolvex::text

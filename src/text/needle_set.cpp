#include "text/needle_set.hpp"

#include <cstring>

#include "text/find.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define NOLVEX_NEEDLE_SET_SSSE3 1
#include <tmmintrin.h>
#endif

namespace nolvex::text {
namespace {

constexpr std::size_t kWindow = 3;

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

std::size_t rarest_window(std::string_view text) {
  std::size_t best = 0;
  std::uint64_t best_score = UINT64_MAX;
  for (std::size_t i = 0; i + kWindow <= text.size(); ++i) {
    std::uint64_t score = 1;
    for (std::size_t k = 0; k < kWindow; ++k) score *= byte_weight(static_cast<unsigned char>(text[i + k]));
    if (score < best_score) {
      best_score = score;
      best = i;
    }
  }
  return best;
}

}  // namespace

NeedleSet::NeedleSet(std::span<const std::string> needles) {
  std::size_t bucketed = 0;
  for (std::size_t i = 0; i < needles.size(); ++i) {
    Needle n{needles[i], 0};
    if (n.text.size() >= kWindow) {
      n.window = rarest_window(n.text);
      const std::size_t bucket = bucketed++ % buckets_.size();
      buckets_[bucket].push_back(i);
      for (std::size_t k = 0; k < kWindow; ++k) {
        const auto c = static_cast<unsigned char>(n.text[n.window + k]);
        low_[k][c & 0x0F] |= static_cast<std::uint8_t>(1u << bucket);
        high_[k][c >> 4] |= static_cast<std::uint8_t>(1u << bucket);
      }
    } else {
      short_.push_back(i);
    }
    needles_.push_back(std::move(n));
  }
}

void NeedleSet::find_first(std::string_view text, std::vector<std::size_t>& first) const {
  first.assign(needles_.size(), std::string_view::npos);
  for (std::size_t i : short_) first[i] = find_bytes(text, needles_[i].text);
#if defined(NOLVEX_NEEDLE_SET_SSSE3)
  if (__builtin_cpu_supports("ssse3")) return find_first_ssse3(text, first);
#endif
  find_first_portable(text, first);
}

void NeedleSet::find_first_portable(std::string_view text, std::vector<std::size_t>& first) const {
  for (const auto& bucket : buckets_) {
    for (std::size_t i : bucket) first[i] = find_bytes(text, needles_[i].text);
  }
}

#if defined(NOLVEX_NEEDLE_SET_SSSE3)
// Tests the window starts p .. p + 15, reading 18 bytes at `bytes` (the text
// itself, or a padded copy of its end); hits are confirmed on the text.
__attribute__((target("ssse3"), always_inline)) inline void NeedleSet::step_ssse3(const char* bytes, std::size_t p,
                                                           std::string_view text, unsigned& active,
                                                           std::vector<std::size_t>& first) const {
  constexpr std::size_t npos = std::string_view::npos;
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
      for (std::size_t i : buckets_[b]) {
        if (first[i] != npos) continue;
        const Needle& n = needles_[i];
        if (at >= n.window && at - n.window + n.text.size() <= text.size() &&
            std::memcmp(base + at - n.window, n.text.data(), n.text.size()) == 0) {
          first[i] = at - n.window;
        } else {
          left = true;
        }
      }
      if (!left) active &= ~(1u << b);
    }
  }
}

__attribute__((target("ssse3"))) void NeedleSet::find_first_ssse3(
    std::string_view text, std::vector<std::size_t>& first) const {
  const std::size_t size = text.size();
  if (size < kWindow) return;  // no window fits, so no needle of one does
  unsigned active = 0;         // buckets with a needle not yet found
  for (std::size_t b = 0; b < buckets_.size(); ++b) {
    if (!buckets_[b].empty()) active |= 1u << b;
  }
  std::size_t p = 0;
  for (; p + 16 + kWindow - 1 <= size && active != 0; p += 16) {
    step_ssse3(text.data() + p, p, text, active, first);
  }
  if (active == 0 || p + kWindow > size) return;
  // Fewer than 18 bytes are left: test them from a zero-padded copy, whose
  // padding a confirmation never reads (it compares within the text).
  alignas(16) char tail[32] = {};
  std::memcpy(tail, text.data() + p, size - p);
  step_ssse3(tail, p, text, active, first);
}
#else
void NeedleSet::find_first_ssse3(std::string_view text, std::vector<std::size_t>& first) const {
  find_first_portable(text, first);
}
#endif

}  // namespace nolvex::text

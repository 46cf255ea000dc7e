#include "text/utf8.hpp"

#include <cstdint>

#include "support/words.hpp"

namespace nolvex::text {
namespace {

// Length of the well-formed sequence at s[i], or the length of the maximal
// ill-formed subpart there as a negative number (at least one byte).
int sequence_at(const unsigned char* s, std::size_t n, std::size_t i) {
  const unsigned char b0 = s[i];
  if (b0 < 0x80) return 1;
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= n) return -k;
    const unsigned char b = s[i + k];
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return -k;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Source text is mostly ASCII: sixteen bytes a step while it lasts.
    while (i + 16 <= n) {
      if (((words::load_word(s + i) | words::load_word(s + i + 8)) & words::kHighs<std::uint64_t>) != 0) break;
      i += 16;
    }
    if (i >= n) break;
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const int len = sequence_at(s, n, i);
    if (len < 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

void append_lossy_utf8(std::string& out, std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t run = 0;  // start of the valid run not yet copied
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const int len = sequence_at(s, n, i);
    if (len > 0) {
      i += static_cast<std::size_t>(len);
      continue;
    }
    out.append(bytes.data() + run, i - run);
    out += "\xEF\xBF\xBD";
    i += static_cast<std::size_t>(-len);
    run = i;
  }
  out.append(bytes.data() + run, n - run);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy_utf8(out, bytes);
  return out;
}

}  // namespace nolvex::text

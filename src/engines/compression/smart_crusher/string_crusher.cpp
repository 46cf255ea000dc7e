#include "engines/compression/smart_crusher/string_crusher.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engines/compression/smart_crusher/error_words.hpp"
#include "engines/compression/smart_crusher/index_set.hpp"
#include "engines/compression/smart_crusher/number_crusher.hpp"
#include "engines/compression/smart_crusher/stats_math.hpp"
#include "json/bytes.hpp"
#include "json/write.hpp"
#include "support/words.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kPassthrough = "string:passthrough";
constexpr std::size_t kMaxPassthrough = 8;

// Writes `"text",` at `out` when the text needs no escape, and gives the end;
// gives null otherwise. Most texts of such arrays are shorter than a step of
// the escape search: two overlapping loads test and copy them, and a
// library copy would cost more than the text. `KnownPlain` texts are copied
// without a test.
template <bool KnownPlain>
char* put_plain(std::string_view text, char* out) {
  const char* p = text.data();
  const std::size_t n = text.size();
#if defined(__SSE2__)
  if (n >= 16 && n <= 32) {
    // One register per half, and one test for both halves (SSE2 here
    // measured fewer steps than a word-at-a-time test and copy).
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    if (!KnownPlain && (json::detail::special_lanes(first) | json::detail::special_lanes(last)) != 0) return nullptr;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1 + n - 16), last);
  } else
#endif
  if (n < 16) {
    if (!KnownPlain && json::detail::short_needs_escape(p, n)) return nullptr;
    words::copy_short(out + 1, p, n);
  } else {
    if (!KnownPlain && json::detail::find_special(p, p + n) != p + n) return nullptr;
    std::memcpy(out + 1, p, n);
  }
  out[0] = '"';
  out[n + 1] = '"';
  out[n + 2] = ',';
  return out + n + 3;
}

// Writes texts[i..) plainly from `out` on, up to the first that needs an
// escape; advances i past those written and gives the end.
char* put_plain_texts(std::span<const std::string_view> texts, std::size_t& i, char* out) {
  for (; i < texts.size(); ++i) {
    char* const end = put_plain<false>(texts[i], out);
    if (end == nullptr) break;
    out = end;
  }
  return out;
}

// Where text i starts in a plain StringArrayText, from where text i - 1 started.
constexpr std::size_t kFirstTextAt = 2;  // after `["`
std::size_t next_text_at(std::size_t at, std::string_view previous) { return at + previous.size() + 3; }

// Calls `found(i)` for each text i that mentions an error word, in order,
// reading `whole` (the texts' plain StringArrayText) in one pass.
template <class Found>
void each_text_with_error_word(std::span<const std::string_view> texts, std::string_view whole, Found found) {
  // Text j starts at `start`; ends are asked for in order.
  std::size_t j = 0;
  std::size_t start = kFirstTextAt;
  const auto end_of = [&](std::size_t i) {
    for (; j < i; ++j) start = next_text_at(start, texts[j]);
    return start + texts[i].size();
  };
  each_piece_with_error_word(whole, texts.size(), end_of, found);
}

// Which lengths of texts that have as many characters as bytes lie
// strictly farther than `z` standard deviations from the mean length
// (flags by length, empty when none does), from a count of texts per length
// rather than a list of lengths. The mean is the list's to the bit, as its
// sum is of whole numbers; the spread, summed per length, may differ from
// the list's in its last bits, so a length within that error of the limit
// gives no answer, and the caller takes the list. So does a text of
// kMaxCountedLength bytes or more, which would make the count too long.
constexpr std::size_t kMaxCountedLength = std::size_t{1} << 14;

// Most texts of such arrays are short: their lengths are counted in a
// table of fixed size, which needs no bound checked and grown per text.
constexpr std::size_t kShortCounted = 64;

std::optional<std::vector<char>> outlier_lengths(std::span<const std::string_view> texts, double z) {
  std::size_t short_counts[kShortCounted] = {};
  std::vector<std::size_t> counts;
  std::size_t sum = 0;
  for (std::string_view t : texts) {
    const std::size_t length = t.size();
    sum += length;
    if (length < kShortCounted) {
      ++short_counts[length];
      continue;
    }
    if (length >= counts.size()) {
      if (length >= kMaxCountedLength) return std::nullopt;
      counts.resize(length + 1);
    }
    ++counts[length];
  }
  if (counts.size() < kShortCounted) counts.resize(kShortCounted);
  std::copy(short_counts, short_counts + kShortCounted, counts.begin());
  const std::size_t n = texts.size();
  const double avg = static_cast<double>(sum) / static_cast<double>(n);
  double squares = 0.0;
  for (std::size_t length = 0; length < counts.size(); ++length) {
    if (counts[length] == 0) continue;
    const double d = static_cast<double>(length) - avg;
    squares += static_cast<double>(counts[length]) * (d * d);
  }
  // Both sums are of terms of one sign: they differ by at most about
  // (n + distinct lengths) rounding steps, and the limit relatively by the same.
  const double sd = std::sqrt(squares / static_cast<double>(n - 1));
  std::vector<char> flags;
  if (!(sd > 0.0)) return flags;  // all lengths equal, here as in the list
  const double limit = z * sd;
  const double error = std::fabs(limit) * static_cast<double>(n + 16) * 0x1p-50;
  for (std::size_t length = 0; length < counts.size(); ++length) {
    if (counts[length] == 0) continue;
    const double beyond = std::fabs(static_cast<double>(length) - avg) - limit;
    if (std::fabs(beyond) <= error) return std::nullopt;
    if (beyond <= 0.0) continue;
    flags.resize(counts.size(), 0);
    flags[length] = 1;
  }
  return flags;
}

// Writes the string `e` the parse marked plain as put_plain does, and gives
// its text. A text held inside the value, or of 16 to 32 bytes, is copied as
// two blocks of kInlineBlock bytes (the second one again the first when the
// text is shorter), which may write up to kInlineBlock - 1 bytes past its
// end: the same copies whatever its length, where copies by length would
// take branches that the mixed lengths of such arrays mispredict.
char* put_plain_string(const json::Value& e, std::string_view& text, char* out) {
  static_assert(json::Value::kInlineBlock == 16);
  text = e.as_string_unbranched();
  const char* const p = text.data();
  const std::size_t n = text.size();
  // A text held inside the value starts at the value's own address; its
  // length (at most 14) with bit 4 set lies in [16, 32] as the lengths of the
  // other texts copied so do: one test, where `held || n >= 16` would be
  // compiled to a branch on `held`.
  const bool held = p == reinterpret_cast<const char*>(&e);
  if ((n | std::size_t{held} << 4) - 16 > 16) [[unlikely]] return put_plain<true>(text, out);
  const std::size_t last = n >= 16 ? n - 16 : 0;
  char first_block[16], last_block[16];
  std::memcpy(first_block, p, 16);
  std::memcpy(last_block, p + last, 16);
  std::memcpy(out + 1, first_block, 16);
  std::memcpy(out + 1 + last, last_block, 16);
  out[0] = '"';
  out[n + 1] = '"';
  out[n + 2] = ',';
  return out + n + 3;
}

}  // namespace

StringArrayText::StringArrayText(std::span<const json::Value> strings, std::span<std::string_view> texts) {
  std::size_t plain_length = 2;
  bool plain = true;
  for (const json::Value& e : strings) {
    plain_length += e.as_string_unbranched().size() + 3;
    plain &= e.is_plain_string();
  }
  if (!plain) {
    for (std::size_t i = 0; i < strings.size(); ++i) texts[i] = strings[i].as_string_unbranched();
    *this = StringArrayText(texts);
    return;
  }
  // The room past the text takes the last block copy; the store still
  // keeps a buffer that much larger than all but the shortest texts.
  text_.resize_and_overwrite(plain_length + json::Value::kInlineBlock, [&](char* buf, std::size_t) {
    char* p = buf;
    *p++ = '[';
    for (std::size_t i = 0; i < strings.size(); ++i) p = put_plain_string(strings[i], texts[i], p);
    return static_cast<std::size_t>(p - buf);
  });
  if (strings.empty()) {
    text_.push_back(']');
  } else {
    text_.back() = ']';
  }
}

StringArrayText::StringArrayText(std::span<const std::string_view> texts) {
  // Room for every text written as it is, with its quotes and a comma (the
  // last one becomes the "]"), and no more: the store keeps this buffer.
  std::size_t plain_length = 2;
  for (std::string_view t : texts) plain_length += t.size() + 3;
  std::size_t i = 0;
  text_.resize_and_overwrite(plain_length, [&](char* buf, std::size_t) {
    char* p = buf;
    *p++ = '[';
    p = put_plain_texts(texts, i, p);
    return static_cast<std::size_t>(p - buf);
  });
  // From the first text with an escape on, the text grows as it needs.
  plain_ = i == texts.size();
  for (; i < texts.size(); ++i) {
    json::write_string(texts[i], text_);
    text_.push_back(',');
  }
  if (texts.empty()) {
    text_.push_back(']');
  } else {
    text_.back() = ']';
  }
}

StringCrush crush_string_array(std::span<const std::string_view> texts, const CrushConfig& config,
                               const StringArrayText* written) {
  const std::size_t n = texts.size();
  if (n <= kMaxPassthrough) {
    StringCrush whole{std::vector<std::string_view>(texts.begin(), texts.end()), {}, std::string(kPassthrough), n};
    for (std::size_t i = 0; i < n; ++i) whole.positions.push_back(i);
    return whole;
  }
  const KeepPlan plan = keep_plan(texts, config);

  IndexSet kept(n);

  const bool plain = written != nullptr && written->plain();
  std::size_t errors = 0;
  const auto keep_error = [&](std::size_t i) {
    kept.add(i);
    ++errors;
  };
  if (plain) {
    each_text_with_error_word(texts, written->whole(), keep_error);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      if (mentions_error_word(texts[i])) keep_error(i);
    }
  }

  // Written plain and all ASCII, so with no byte that continues a
  // character, every text has as many characters as bytes.
  const bool one_byte_each = plain && text::is_ascii(written->whole());
  std::size_t outliers = 0;
  const auto keep_outlier = [&](std::size_t i) {
    kept.add(i);
    ++outliers;
  };
  const std::optional<std::vector<char>> by_length =
      one_byte_each ? outlier_lengths(texts, config.outlier_z) : std::nullopt;
  if (by_length) {
    if (!by_length->empty()) {
      for (std::size_t i = 0; i < n; ++i) {
        if (texts[i].size() < by_length->size() && (*by_length)[texts[i].size()]) keep_outlier(i);
      }
    }
  } else {
    std::vector<double> lengths;
    lengths.reserve(n);
    for (std::string_view t : texts) {
      lengths.push_back(static_cast<double>(one_byte_each ? t.size() : text::char_count(t)));
    }
    const double sd = stddev(lengths).value_or(0.0);
    if (sd > 0.0) {
      const double avg = mean(lengths).value_or(0.0);
      const double limit = config.outlier_z * sd;
      for (std::size_t i = 0; i < n; ++i) {
        if (std::fabs(lengths[i] - avg) > limit) keep_outlier(i);
      }
    }
  }

  const std::size_t head = std::min<std::uint64_t>(n, plan.head);
  for (std::size_t i = 0; i < head; ++i) kept.add(i);
  const std::size_t tail = std::min<std::uint64_t>(n, plan.tail);
  for (std::size_t i = n - tail; i < n; ++i) kept.add(i);

  std::size_t duplicates = 0;
  if (kept.size() < plan.k) {
    std::unordered_set<std::string_view> seen;
    kept.for_each([&](std::size_t i) { seen.insert(texts[i]); });
    const std::uint64_t gap = plan.k - kept.size();
    const std::size_t stride = std::max<std::size_t>(1, (n - 1) / (gap + 1));
    const std::uint64_t limit = plan.k + errors + outliers;
    for (std::size_t i = 0; i < n && kept.size() < limit; i += stride) {
      if (kept.contains(i)) continue;
      if (!seen.insert(texts[i]).second) {
        ++duplicates;
        continue;
      }
      kept.add(i);
    }
  }

  StringCrush result;
  result.texts.reserve(kept.size());
  result.positions.reserve(kept.size());
  kept.for_each([&](std::size_t i) {
    result.texts.push_back(texts[i]);
    result.positions.push_back(i);
  });
  result.first_dropped = kept.first_missing();
  std::string& label = result.label;
  label = "string:adaptive(" + std::to_string(n) + "->" + std::to_string(result.texts.size());
  if (duplicates > 0) label += ",dedup=" + std::to_string(duplicates);
  if (errors > 0) label += ",errors=" + std::to_string(errors);
  label += ")";
  return result;
}

}  // namespace nolvex::compression

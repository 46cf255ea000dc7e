#include "engines/compression/smart_crusher/string_crusher.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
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

// Calls `found(i)` for each text i that mentions an error word, in order,
// reading `whole` (the texts' plain StringArrayText) in one pass, where
// text i ends at ends[i]: a word found lies in the first text that ends
// after it, found by halves.
template <class Found>
void each_text_with_error_word(std::string_view whole, std::span<const std::uint32_t> ends, Found found) {
  const auto text_at = [&](std::size_t at, std::size_t i) {
    return static_cast<std::size_t>(std::upper_bound(ends.begin() + i, ends.end(), at) - ends.begin());
  };
  each_piece_with_error_word(whole, ends.size(), text_at, [&](std::size_t i) { return ends[i]; }, found);
}

// Where text i ends in a plain StringArrayText, from the texts themselves,
// asked for in order.
template <class TextAt>
class TextEnds {
 public:
  explicit TextEnds(TextAt text_at) : text_at_(text_at) {}
  std::size_t operator()(std::size_t i) {
    // Text j starts at `start_`, after `["` and each text before it with its quotes and comma.
    for (; j_ < i; ++j_) start_ += text_at_(j_).size() + 3;
    return start_ + text_at_(i).size();
  }

 private:
  TextAt text_at_;
  std::size_t j_ = 0;
  std::size_t start_ = 2;
};

// A text of this many bytes or more would make the count per length too
// long: its array's length outliers come from the list of lengths.
constexpr std::size_t kMaxCountedLength = std::size_t{1} << 14;

// Most texts of such arrays are short: their lengths are counted in a
// table of fixed size, which needs no bound checked and grown per text.
constexpr std::size_t kShortCounted = 64;

// Counts texts per length, one length at a time.
class LengthCounter {
 public:
  // For a length below kShortCounted.
  void add_short(std::size_t length) { ++short_counts_[length]; }
  void add_short(std::size_t length, std::size_t times) { short_counts_[length] += times; }
  void add(std::size_t length) {
    if (length < kShortCounted) return add_short(length);
    if (length >= counts_.size()) {
      if (length >= kMaxCountedLength) {
        too_long_ = true;
        return;
      }
      counts_.resize(length + 1);
    }
    ++counts_[length];
  }
  // Nothing when a text was too long to count.
  std::optional<LengthCounts> counts(std::size_t sum) && {
    if (too_long_) return std::nullopt;
    if (counts_.size() < kShortCounted) counts_.resize(kShortCounted);
    std::copy(short_counts_, short_counts_ + kShortCounted, counts_.begin());
    return LengthCounts{std::move(counts_), sum};
  }

 private:
  std::size_t short_counts_[kShortCounted] = {};
  std::vector<std::size_t> counts_;
  bool too_long_ = false;
};

template <class TextAt>
std::optional<LengthCounts> count_lengths(std::size_t n, TextAt text_at) {
  LengthCounter counter;
  std::size_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t length = text_at(i).size();
    sum += length;
    counter.add(length);
  }
  return std::move(counter).counts(sum);
}

// Which lengths of the n texts counted, which have as many characters as
// bytes, lie strictly farther than `z` standard deviations from the mean
// length (flags by length, empty when none does), from the count of texts
// per length rather than a list of lengths. The mean is the list's to the
// bit, as its sum is of whole numbers; the spread, summed per length, may
// differ from the list's in its last bits, so a length within that error of
// the limit gives no answer, and the caller takes the list.
std::optional<std::vector<char>> outlier_lengths(const LengthCounts& lengths, std::size_t n, double z) {
  const std::vector<std::size_t>& counts = lengths.by_length;
  const double avg = static_cast<double>(lengths.sum) / static_cast<double>(n);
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

// Sixteen bytes as one value, which the compilers keep in one register.
using Block = unsigned char __attribute__((vector_size(16)));

// For a text of n bytes, 1 + where the last of the two blocks that copy it
// starts, or 0 when it is not copied so (the last entry stands for every
// longer text). Texts of at most 14 bytes are held inside their values, the
// block at the value's start; longer ones never, and those of 16 to 32 bytes
// are two blocks from the text's two ends.
constexpr std::array<std::uint8_t, 34> kLastBlockAt = [] {
  std::array<std::uint8_t, 34> at{};
  for (std::size_t n = 0; n <= json::Value::kMaxInlineString; ++n) at[n] = 1;
  for (std::size_t n = 16; n <= 32; ++n) at[n] = static_cast<std::uint8_t>(n - 15);
  return at;
}();

constexpr std::uint64_t kHighBits = words::kHighs<std::uint64_t>;

// Whether a text holds a byte from 0x80 on; most of those that are not
// copied in blocks are 15 bytes long, tested as two words.
bool has_high_byte(std::string_view t) {
  if (t.size() >= 8 && t.size() <= 16) {
    return ((words::load_word(t.data()) | words::load_word(t.data() + t.size() - 8)) & kHighBits) != 0;
  }
  return !text::is_ascii(t);
}

}  // namespace

// A text held inside the value, or of 16 to 32 bytes, is copied as two
// blocks of kInlineBlock bytes (the second one again the first when the
// text is shorter), which may write up to kInlineBlock - 1 bytes past its
// end: the same copies whatever its length, where copies by length would
// take branches that the mixed lengths of such arrays mispredict. The bytes
// of both blocks past a text held inside the value are its length and tag,
// below 0x80, so the blocks ORed tell whether the texts are ASCII.
bool StringArrayText::write_plain(std::span<const json::Value> strings, std::size_t most_bytes) {
  static_assert(json::Value::kInlineBlock == sizeof(Block));
  LengthCounter lengths;
  bool high_byte = false;
  bool plain = true;
  std::unique_ptr<std::uint32_t[]> ends(new std::uint32_t[strings.size()]);
  std::string written;
  // The room past the text takes the last block copy; the store still
  // keeps a buffer that much larger than all but the shortest texts.
  written.resize_and_overwrite(most_bytes + json::Value::kInlineBlock, [&](char* buf, std::size_t) {
    char* out = buf;
    *out++ = '[';
    // Kept in a register by the inner loop, which makes no call.
    Block high{};
    std::uint32_t* text_end = ends.get();
    const json::Value* e = strings.data();
    const json::Value* const end = e + strings.size();
    while (e != end) {
      // Kept in a register by the loop, which makes no call.
      Block fast_high{};
      for (; e != end; ++e) {
        const std::string_view text = e->as_string_unbranched();
        const char* const p = text.data();
        const std::size_t n = text.size();
        plain &= e->is_plain_string();
        // A table rather than tests of the length, which the compilers
        // split into branches that mixed lengths mispredict.
        const std::size_t block_at = kLastBlockAt[std::min(n, kLastBlockAt.size() - 1)];
        if (block_at == 0) [[unlikely]] break;
        const std::size_t last = block_at - 1;
        Block first_block, last_block;
        std::memcpy(&first_block, p, 16);
        std::memcpy(&last_block, p + last, 16);
        std::memcpy(out + 1, &first_block, 16);
        std::memcpy(out + 1 + last, &last_block, 16);
        fast_high |= first_block | last_block;
        out[0] = '"';
        out[n + 1] = '"';
        out[n + 2] = ',';
        *text_end++ = static_cast<std::uint32_t>(out + n + 1 - buf);
        out += n + 3;
        lengths.add_short(n);
      }
      high |= fast_high;
      if (e == end) break;
      const std::string_view text = e->as_string();
      plain &= e->is_plain_string();
      out = put_plain<true>(text, out);
      *text_end++ = static_cast<std::uint32_t>(out - 2 - buf);
      lengths.add(text.size());
      high_byte = high_byte || has_high_byte(text);
      ++e;
    }
    std::uint64_t words[2];
    std::memcpy(words, &high, sizeof words);
    high_byte = high_byte || ((words[0] | words[1]) & kHighBits) != 0;
    return static_cast<std::size_t>(out - buf);
  });
  if (!plain) return false;
  // "[", then each text with its quotes and comma.
  const std::size_t sum = written.size() - 1 - 3 * strings.size();
  if (strings.empty()) {
    written.push_back(']');
  } else {
    written.back() = ']';
  }
  text_ = std::move(written);
  ends_ = std::move(ends);
  counted_texts_ = strings.size();
  one_byte_each_ = !high_byte;
  if (std::optional<LengthCounts> counted = std::move(lengths).counts(sum)) counts_ = std::move(*counted);
  return true;
}

StringArrayText::StringArrayText(std::span<const json::Value> strings) : StringArrayText(strings, 0) {}

StringArrayText::StringArrayText(json::PlainStringsText&& written)
    : text_(std::move(written.text)), ends_(std::move(written.ends)), counted_texts_(written.count) {
  LengthCounter lengths;
  static_assert(json::PlainStringsText::kMostShort < kShortCounted);
  for (std::size_t length = 0; length <= json::PlainStringsText::kMostShort; ++length) {
    lengths.add_short(length, written.short_lengths[length]);
  }
  for (const std::size_t length : written.other_lengths) lengths.add(length);
  // The quotes, commas and brackets are ASCII.
  one_byte_each_ = text::is_ascii(text_);
  const std::size_t sum = text_.size() - 1 - 3 * counted_texts_;
  if (std::optional<LengthCounts> counted = std::move(lengths).counts(sum)) counts_ = std::move(*counted);
}

StringArrayText::StringArrayText(std::span<const json::Value> strings, std::size_t source_bytes) {
  // Ends are kept in 32 bits.
  constexpr std::size_t kMostBytes = std::numeric_limits<std::uint32_t>::max();
  if (source_bytes != 0 && source_bytes <= kMostBytes && write_plain(strings, source_bytes)) return;
  if (source_bytes == 0) {
    // Room for every text written as it is, with its quotes and a comma
    // (the last one becomes the "]"), and no more but the last block's:
    // the store keeps this buffer.
    std::size_t plain_length = 2;
    bool plain = true;
    for (const json::Value& e : strings) {
      plain_length += e.as_string_unbranched().size() + 3;
      plain &= e.is_plain_string();
    }
    if (plain && plain_length <= kMostBytes && write_plain(strings, plain_length)) return;
  }
  std::vector<std::string_view> texts(strings.size());
  for (std::size_t i = 0; i < strings.size(); ++i) texts[i] = strings[i].as_string();
  *this = StringArrayText(texts);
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
  // Written plain and all ASCII, so with no byte that continues a
  // character, every text has as many characters as bytes.
  one_byte_each_ = plain_ && text::is_ascii(text_);
}

namespace {

// The crusher over n texts, text i being `text_at(i)`.
template <class TextAt>
StringCrush crush_texts(std::size_t n, TextAt text_at, const KeepPlan& plan, const CrushConfig& config,
                        const StringArrayText* written) {
  IndexSet kept(n);

  std::size_t errors = 0;
  const auto keep_error = [&](std::size_t i) {
    kept.add(i);
    ++errors;
  };
  if (written != nullptr && written->plain()) {
    const std::span<const std::uint32_t> ends = written->ends();
    if (!ends.empty()) {
      each_text_with_error_word(written->whole(), ends, keep_error);
    } else {
      each_piece_with_error_word(written->whole(), n, TextEnds(text_at), keep_error);
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      if (mentions_error_word(text_at(i))) keep_error(i);
    }
  }

  const bool one_byte_each = written != nullptr && written->one_byte_each();
  std::size_t outliers = 0;
  const auto keep_outlier = [&](std::size_t i) {
    kept.add(i);
    ++outliers;
  };
  std::optional<std::vector<char>> by_length;
  if (one_byte_each) {
    const LengthCounts* counted = written->counts();
    std::optional<LengthCounts> counts = counted == nullptr ? count_lengths(n, text_at) : std::nullopt;
    if (counted == nullptr && counts) counted = &*counts;
    if (counted != nullptr) by_length = outlier_lengths(*counted, n, config.outlier_z);
  }
  if (by_length) {
    if (!by_length->empty()) {
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t length = text_at(i).size();
        if (length < by_length->size() && (*by_length)[length]) keep_outlier(i);
      }
    }
  } else {
    std::vector<double> lengths;
    lengths.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view t = text_at(i);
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
    kept.for_each([&](std::size_t i) { seen.insert(text_at(i)); });
    const std::uint64_t gap = plan.k - kept.size();
    const std::size_t stride = std::max<std::size_t>(1, (n - 1) / (gap + 1));
    const std::uint64_t limit = plan.k + errors + outliers;
    for (std::size_t i = 0; i < n && kept.size() < limit; i += stride) {
      if (kept.contains(i)) continue;
      if (!seen.insert(text_at(i)).second) {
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
    result.texts.push_back(text_at(i));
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

template <class TextAt>
StringCrush passthrough(std::size_t n, TextAt text_at) {
  StringCrush whole{{}, {}, std::string(kPassthrough), n};
  for (std::size_t i = 0; i < n; ++i) {
    whole.texts.push_back(text_at(i));
    whole.positions.push_back(i);
  }
  return whole;
}

}  // namespace

StringCrush crush_string_array(std::span<const std::string_view> texts, const CrushConfig& config,
                               const StringArrayText* written) {
  const auto text_at = [&](std::size_t i) { return texts[i]; };
  if (texts.size() <= kMaxPassthrough) return passthrough(texts.size(), text_at);
  return crush_texts(texts.size(), text_at, keep_plan(texts, config), config, written);
}

StringCrush crush_string_array(std::span<const json::Value> strings, const CrushConfig& config,
                               const StringArrayText& written) {
  // Read for every element where some lengths stand out.
  const auto text_at = [&](std::size_t i) { return strings[i].as_string_unbranched(); };
  if (strings.size() <= kMaxPassthrough) return passthrough(strings.size(), text_at);
  return crush_texts(strings.size(), text_at, keep_plan_of_strings(strings, config), config, &written);
}

}  // namespace nolvex::compression

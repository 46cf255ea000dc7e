#include "engines/compression/smart_crusher/compaction/formatter.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "engines/compression/smart_crusher/compaction/json_form.hpp"
#include "json/write.hpp"
#include "support/words.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nolvex::compression {
namespace {

constexpr std::string_view kFormatterName = "csv-schema";
constexpr std::string_view kBucketsLine = "__buckets:";
constexpr std::string_view kKeyLine = "__key:";
// A table's header line: "[rows]{name:type,name:type?}".
constexpr char kRowCountOpen = '[';
constexpr std::string_view kColumnsOpen = "]{";
constexpr char kTypeMark = ':';
constexpr std::string_view kHeaderEnd = "}\n";

bool is_cell_special(char c) { return c == ',' || c == '"' || c == '\n' || c == '\r'; }

// Whether a byte of `w` (eight or four of them) makes a cell quoted.
template <class Word>
bool word_has_special(Word w) {
  using words::bytes_equal;
  return (bytes_equal(w, ',') | bytes_equal(w, '"') | bytes_equal(w, '\n') | bytes_equal(w, '\r')) != 0;
}

#if defined(__SSE2__)
// One bit for each byte of `v` that makes a cell quoted.
unsigned special_bits(__m128i v) {
  const __m128i hit =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// Header names are written as they are unless a character would break the
// header apart (a separator, a brace, the nullable mark, a quote, a line end).
bool needs_name_quotes(std::string_view name) {
  return name.find_first_of(",:{}?\"\n\r") != std::string_view::npos;
}

// Appends through a raw cursor into `out`, whose bytes past the cursor are
// room made ahead: most cells are a few bytes, and a capacity check and a
// terminator per append would cost more than the copy. The text is `out`
// again once the sink is done.
class TextSink {
 public:
  explicit TextSink(std::string& out) : out_(out), len_(out.size()) {}
  // Each sink sizes `out` to its own cursor when done: two would undo each other.
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  ~TextSink() { out_.resize(len_); }

  // Room for `n` bytes at the cursor, valid until the next call.
  char* room(std::size_t n) {
    if (out_.size() - len_ < n) grow(n);
    return out_.data() + len_;
  }
  void advance(std::size_t n) { len_ += n; }
  void put(char c) {
    *room(1) = c;
    ++len_;
  }
  void append(std::string_view text) {
    if (!text.empty()) std::memcpy(room(text.size()), text.data(), text.size());
    len_ += text.size();
  }
  std::size_t size() const { return len_; }
  // For the writers that append to a string: empty, then theirs to fill.
  std::string& scratch() {
    scratch_.clear();
    return scratch_;
  }

 private:
  // Room is made a block at a time within the capacity reserved for the
  // text, so that each block is cleared just before it is written over.
  void grow(std::size_t n) {
    const std::size_t want = len_ + std::max(n, kRoomBlock);
    if (len_ + n <= out_.capacity()) {
      out_.resize(std::min(want, out_.capacity()));
    } else {
      out_.resize(std::max(want, out_.capacity() * 2));
    }
  }

  static constexpr std::size_t kRoomBlock = 64 * 1024;

  std::string& out_;
  std::size_t len_;
  std::string scratch_;
};

// Between double quotes, each double quote doubled.
void append_quoted(std::string_view text, TextSink& sink) {
  char* const begin = sink.room(2 * text.size() + 2);
  char* p = begin;
  *p++ = '"';
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t w = words::load_word(s + i);
    if (words::bytes_equal(w, '"') == 0) {
      std::memcpy(p, &w, 8);
      p += 8;
      continue;
    }
    for (std::size_t j = i; j < i + 8; ++j) {
      *p++ = s[j];
      if (s[j] == '"') *p++ = '"';
    }
  }
  for (; i < n; ++i) {
    *p++ = s[i];
    if (s[i] == '"') *p++ = '"';
  }
  *p++ = '"';
  sink.advance(static_cast<std::size_t>(p - begin));
}

void append_name(std::string_view name, TextSink& sink) {
  if (needs_name_quotes(name)) {
    append_quoted(name, sink);
  } else {
    sink.append(name);
  }
}

void append_decimal(std::uint64_t n, TextSink& sink) {
  constexpr std::size_t kMaxDigits = 20;
  char* p = sink.room(kMaxDigits);
  sink.advance(static_cast<std::size_t>(std::to_chars(p, p + kMaxDigits, n).ptr - p));
}

void append_decimal(std::int64_t n, TextSink& sink) {
  constexpr std::size_t kMaxChars = 20;  // a sign and 19 digits
  char* p = sink.room(kMaxChars);
  sink.advance(static_cast<std::size_t>(std::to_chars(p, p + kMaxChars, n).ptr - p));
}

// A string as itself unless it needs quotes. Every string cell is scanned,
// most to find nothing: eight bytes at a time, copied as they are scanned.
void append_string_cell(std::string_view text, TextSink& sink) {
  const std::size_t n = text.size();
  const char* s = text.data();
  char* p = sink.room(n);
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step where the baseline instruction set has them
  // (over three bench/ runs, up to 17 % faster on objects with long texts).
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (special_bits(v) != 0) return append_quoted(text, sink);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
  }
  if (i < n && n >= 16) {
    // The last bytes as sixteen that overlap the ones already done.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
    if (special_bits(v) != 0) return append_quoted(text, sink);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 16), v);
    i = n;
  }
#endif
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t w = words::load_word(s + i);
    if (word_has_special(w)) return append_quoted(text, sink);
    std::memcpy(p + i, &w, 8);
  }
  if (i < n) {
    // The last bytes as whole words that overlap the ones already done:
    // most cells are short, and a byte at a time would cost the most there.
    if (n >= 8) {
      const std::uint64_t w = words::load_word(s + n - 8);
      if (word_has_special(w)) return append_quoted(text, sink);
      std::memcpy(p + n - 8, &w, 8);
    } else if (n >= 4) {
      const auto head = words::load<std::uint32_t>(s);
      const auto tail = words::load<std::uint32_t>(s + n - 4);
      if (word_has_special(head) || word_has_special(tail)) return append_quoted(text, sink);
      std::memcpy(p, &head, 4);
      std::memcpy(p + n - 4, &tail, 4);
    } else {
      for (; i < n; ++i) {
        if (is_cell_special(s[i])) return append_quoted(text, sink);
        p[i] = s[i];
      }
    }
  }
  sink.advance(n);
}

// A 64-bit integer's decimal text: a sign and up to 19 digits, or 20 digits.
constexpr std::size_t kMaxDecimalChars = 20;

// A short string lies inside its value's own 16 bytes: those are checked and
// copied as one block, masked to the string's length, with the separator
// ahead of it (when `sep` is 1) in the same write. False, with nothing
// written, for a string held elsewhere or one that needs quotes.
bool append_short_string_cell(const json::Value& value, std::string_view text, std::size_t sep, TextSink& sink) {
  // Over three bench/ runs, up to 13 % faster on HDFS rows and objects with long texts.
#if defined(__SSE2__)
  static_assert(json::Value::kInlineBlock == 16);
  const char* const block = value.inline_string_block();
  if (block == nullptr) return false;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const unsigned within = (1u << text.size()) - 1;
  if ((special_bits(v) & within) != 0) return false;
  char* const p = sink.room(1 + json::Value::kInlineBlock);
  *p = ',';
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + sep), v);
  sink.advance(sep + text.size());
  return true;
#else
  (void)value, (void)text, (void)sep, (void)sink;
  return false;
#endif
}

void append_scalar(const json::Value& value, TextSink& sink) {
  switch (value.kind()) {
    case json::Kind::Null: return;
    case json::Kind::Bool: return sink.append(value.as_bool() ? json::kTrueText : json::kFalseText);
    case json::Kind::String: return append_string_cell(value.as_string(), sink);
    case json::Kind::UInt: return append_decimal(value.as_uint(), sink);
    case json::Kind::Int: return append_decimal(value.as_int(), sink);
    case json::Kind::Array:
    case json::Kind::Object: {
      std::string& json = sink.scratch();
      json::write_compact(value, json);
      return append_quoted(json, sink);
    }
    default: {
      std::string& text = sink.scratch();
      json::write_compact(value, text);
      return sink.append(text);
    }
  }
}

void append_cell(const Cell& cell, TextSink& sink) {
  if (const json::Value* scalar = cell.value()) {
    append_scalar(*scalar, sink);
  } else if (const NestedCell* nested = cell.nested()) {
    if (!nested->json.empty()) {
      append_quoted(nested->json, sink);
    } else {
      std::string& json = sink.scratch();
      write_compaction_json(*nested->compaction, json);
      append_quoted(json, sink);
    }
  } else if (const CcrCell* ref = cell.stored()) {
    // The marker holds two commas: quoted like any cell with a separator,
    // so that the row keeps one field per column. Only its key could hold
    // a double quote (a content hash never does): written in place, the
    // quotes around it are all the quoting there is.
    if (ref->key.find('"') != std::string::npos) return append_quoted(ccr_marker(ref->key, ref->kind, ref->size), sink);
    char* const begin = sink.room(ref->key.size() + kCcrMarkerRoomPastKey + 2);
    *begin = '"';
    char* const end = write_ccr_marker(ref->key, ref->kind, ref->size, begin + 1);
    *end = '"';
    sink.advance(static_cast<std::size_t>(end + 1 - begin));
  }
}

// Appends one table: the header line, then one line per row. Stops, and says
// false, as soon as the text has passed `max_len` bytes.
bool write_table(std::span<const Column> columns, const CellRows& rows, TextSink& sink, std::uint64_t max_len) {
  sink.put(kRowCountOpen);
  append_decimal(static_cast<std::uint64_t>(rows.size()), sink);
  sink.append(kColumnsOpen);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) sink.put(',');
    append_name(columns[c].name, sink);
    sink.put(kTypeMark);
    sink.append(columns[c].type);
    if (columns[c].nullable) sink.put('?');
  }
  sink.append(kHeaderEnd);
  // The rows' values are not fetched ahead here: asking for a later row's
  // cells while this one is written measured no faster on bench/ inputs.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const CellRow row = rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Strings and integers fill most tables: told apart here by plain
      // branches, which follow the columns' pattern row after row, and
      // written with their separator in one step.
      const std::size_t sep = c > 0 ? 1 : 0;
      const json::Value* value = row[c].value();
      if (value != nullptr && value->is_string()) {
        const std::string_view text = value->as_string();
        if (append_short_string_cell(*value, text, sep, sink)) continue;
        if (sep != 0) sink.put(',');
        append_string_cell(text, sink);
      } else if (value != nullptr && value->is_integer()) {
        char* const begin = sink.room(1 + kMaxDecimalChars);
        *begin = ',';
        char* const at = begin + sep;
        char* const end = value->kind() == json::Kind::UInt
                              ? std::to_chars(at, at + kMaxDecimalChars, value->as_uint()).ptr
                              : std::to_chars(at, at + kMaxDecimalChars, value->as_int()).ptr;
        sink.advance(static_cast<std::size_t>(end - begin));
      } else {
        if (sep != 0) sink.put(',');
        append_cell(row[c], sink);
      }
    }
    sink.put('\n');
    if (sink.size() > max_len) return false;
  }
  return sink.size() <= max_len;
}

// The csv-schema text of a compaction, or false once it has passed `max_len`.
bool write_compaction(const Compaction& compaction, TextSink& sink, std::uint64_t max_len) {
  if (const auto* table = std::get_if<Table>(&compaction.form)) {
    return write_table(table->columns, table->rows, sink, max_len);
  }
  if (const auto* buckets = std::get_if<Buckets>(&compaction.form)) {
    sink.append(kBucketsLine);
    append_name(buckets->discriminator, sink);
    sink.put('\n');
    for (const Bucket& bucket : buckets->buckets) {
      sink.append(kKeyLine);
      append_scalar(bucket.key, sink);
      sink.put('\n');
      if (!write_table(bucket.columns, bucket.rows, sink, max_len)) return false;
    }
  } else {
    std::string& json = sink.scratch();
    json::write_compact(std::get<Uncompacted>(compaction.form).rows, json);
    sink.append(json);
  }
  return sink.size() <= max_len;
}

}  // namespace

bool format_table_csv(std::span<const Column> columns, const CellRows& rows, std::string& out,
                      std::uint64_t max_len) {
  TextSink sink(out);
  return write_table(columns, rows, sink, max_len);
}

std::uint64_t table_header_floor(std::uint64_t rows, std::uint64_t columns, std::uint64_t name_bytes) {
  // A name is quoted only to make it longer, and nullable columns add a mark.
  return 1 + decimal_len(rows) + kColumnsOpen.size() + name_bytes + columns * (1 + kShortestTypeName.size()) +
         separators(columns) + kHeaderEnd.size();
}

std::string scalar_cell_text(const json::Value& value) {
  std::string out;
  {
    TextSink sink(out);
    append_scalar(value, sink);
  }
  return out;
}

std::string csv_quote(std::string_view text) {
  std::string out;
  {
    TextSink sink(out);
    append_quoted(text, sink);
  }
  return out;
}

std::string_view CsvSchemaFormatter::name() const { return kFormatterName; }

std::string CsvSchemaFormatter::format(const Compaction& compaction) const {
  return *format_within(compaction, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::string> CsvSchemaFormatter::format_within(const Compaction& compaction,
                                                             std::uint64_t max_len) const {
  std::string out;
  // Written at its length or a little over, the text grows once at most
  // instead of doubling its way there.
  if (compaction.text_floor > 0) out.reserve(std::min(compaction.text_floor + compaction.text_floor / 16, max_len));
  bool fits = false;
  {
    TextSink sink(out);
    fits = write_compaction(compaction, sink, max_len);
  }
  if (!fits) return std::nullopt;
  return out;
}

std::uint64_t CsvSchemaFormatter::formatted_len(const Compaction& compaction) const {
  return format(compaction).size();
}

}  // namespace nolvex::compression

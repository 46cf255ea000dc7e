#include "engines/compression/smart_crusher/string_offload.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "json/parse.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kBase64Name = "base64";
constexpr std::string_view kStringName = "string";
constexpr std::string_view kHtmlName = "html";
constexpr std::string_view kMarkerOpen = "<<ccr:";
constexpr std::string_view kMarkerClose = ">>";

// Below this a text is too short to tell encoded data from a word.
constexpr std::size_t kMinBase64Bytes = 64;
constexpr std::size_t kMinBase64Distinct = 16;

bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What each ASCII byte means to the base64 test.
enum AsciiClass : std::uint8_t { kOther = 0, kAlphabet = 1, kEndsTest = 2 };

constexpr std::array<std::uint8_t, 128> kAsciiClasses = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) {
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '+' || c == '/' || c == '=' || c == '_' || c == '-';
    // '<', '>' and ASCII white space.
    const bool ends = c == '<' || c == '>' || c == ' ' || (c >= 0x09 && c <= 0x0D);
    t[static_cast<std::size_t>(c)] = ends ? kEndsTest : alphabet ? kAlphabet : kOther;
  }
  return t;
}();

bool looks_like_base64(std::string_view text, double min_ratio) {
  if (text.size() < kMinBase64Bytes) return false;
  std::size_t alphabet = 0;
  // Long texts are mostly ASCII: its bytes are told apart by one table and
  // marked seen by a plain store (no read of the last mark to wait for);
  // only other code points are decoded and looked up.
  std::array<std::uint8_t, 128> ascii_seen{};
  std::array<char32_t, kMinBase64Distinct> others{};
  std::size_t other_count = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t pos = 0; pos < text.size();) {
    const unsigned char b = bytes[pos];
    if (b < 0x80) {
      const std::uint8_t cls = kAsciiClasses[b];
      if (cls == kEndsTest) return false;
      alphabet += cls;
      ascii_seen[b] = 1;
      ++pos;
      continue;
    }
    const text::Decoded d = text::decode_utf8(text, pos);
    pos += d.len;
    if (text::is_white_space(d.cp)) return false;
    if (other_count < kMinBase64Distinct) {
      bool seen = false;
      for (std::size_t i = 0; i < other_count; ++i) seen = seen || others[i] == d.cp;
      if (!seen) others[other_count++] = d.cp;
    }
  }
  std::size_t distinct = other_count;
  for (const std::uint8_t seen : ascii_seen) distinct += seen;
  const double ratio = static_cast<double>(alphabet) / static_cast<double>(text.size());
  return ratio >= min_ratio && distinct >= kMinBase64Distinct;
}

bool looks_like_html(std::string_view text, std::uint64_t min_tags) {
  std::uint64_t tags = 0;
  for (std::size_t i = text.find('<'); i != std::string_view::npos && i + 1 < text.size() &&
                                       tags < min_tags;
       i = text.find('<', i + 1)) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (is_ascii_letter(next) || next == '!' || next == '/') ++tags;
  }
  return tags >= min_tags;
}

}  // namespace

std::string_view string_kind_name(StringKind kind) {
  switch (kind) {
    case StringKind::Base64: return kBase64Name;
    case StringKind::String: return kStringName;
    case StringKind::Html: return kHtmlName;
  }
  return kStringName;
}

bool may_hold_embedded_json(std::string_view text) {
  // Most texts start with a printable ASCII byte, which is no white space:
  // the answer without decoding.
  if (!text.empty() && text.front() > ' ' && text.front() < 0x7f) return text.front() == '{' || text.front() == '[';
  const std::string_view rest = text::trim_start(text);
  return !rest.empty() && (rest.front() == '{' || rest.front() == '[');
}

std::optional<json::Value> parse_embedded_json(std::string_view text) {
  if (!may_hold_embedded_json(text)) return std::nullopt;
  auto parsed = json::parse(text);
  if (!parsed || !(parsed->is_array() || parsed->is_object())) return std::nullopt;
  return std::move(*parsed);
}

StringDecision inspect_string_value(const json::Value& value, const StringOffloadConfig& config) {
  using Tag = StringDecision::Tag;
  if (value.is_object()) return {Tag::IsObject, {}, StringKind::String};
  if (value.is_array()) return {Tag::IsArray, {}, StringKind::String};
  if (!value.is_string()) return {Tag::Keep, {}, StringKind::String};

  std::string_view text = value.as_string();
  if (auto document = parse_embedded_json(text)) {
    return {Tag::Json, std::move(*document), StringKind::String};
  }
  if (auto kind = offload_kind(text, config)) return {Tag::Offload, {}, *kind};
  return {Tag::Keep, {}, StringKind::String};
}

std::optional<StringKind> offload_kind(std::string_view text, const StringOffloadConfig& config) {
  if (text.size() <= config.min_len || !config.enabled) return std::nullopt;
  if (looks_like_base64(text, config.min_base64_ratio)) return StringKind::Base64;
  if (looks_like_html(text, config.min_html_tags)) return StringKind::Html;
  return StringKind::String;
}

namespace {

// Room for the longest size text: 2^64 bytes is about 1.8e13 MB.
constexpr std::size_t kSizeTextRoom = 32;

// Sizes below this are exact as doubles, and ten times them fit in 64 bits.
constexpr std::uint64_t kExactSizes = std::uint64_t{1} << 53;

// Writes the size text into `buf` and returns its length.
std::size_t write_size_text(std::uint64_t bytes, char* buf) {
  char* const end = buf + kSizeTextRoom;
  if (bytes < 1024) {
    char* p = std::to_chars(buf, end, bytes).ptr;
    *p++ = 'B';
    return static_cast<std::size_t>(p - buf);
  }
  if (bytes < kExactSizes) {
    // The size in KB or MB is exact as a double here, so its one decimal,
    // ties to even as the double's text has it, comes from integers (the
    // library's double text cost more than the rest of a marker).
    const int shift = bytes >= 1024 * 1024 ? 20 : 10;
    const std::uint64_t scaled = bytes * 10;
    std::uint64_t tenths = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && tenths % 2 != 0)) ++tenths;
    char* p = std::to_chars(buf, end, tenths / 10).ptr;
    *p++ = '.';
    *p++ = static_cast<char>('0' + tenths % 10);
    *p++ = shift == 20 ? 'M' : 'K';
    *p++ = 'B';
    return static_cast<std::size_t>(p - buf);
  }
  double size = static_cast<double>(bytes) / 1024.0;
  std::string_view unit = "KB";
  if (size >= 1024.0) {
    size /= 1024.0;
    unit = "MB";
  }
  char* p = std::to_chars(buf, end - unit.size(), size, std::chars_format::fixed, 1).ptr;
  for (const char c : unit) *p++ = c;
  return static_cast<std::size_t>(p - buf);
}

}  // namespace

std::string ccr_size_text(std::uint64_t bytes) {
  std::array<char, kSizeTextRoom> buf;
  return std::string(buf.data(), write_size_text(bytes, buf.data()));
}

static_assert(kCcrMarkerRoomPastKey >= 6 + 1 + 6 + 1 + kSizeTextRoom + 2, "the marker's pieces beyond its key");

char* write_ccr_marker(std::string_view key, StringKind kind, std::uint64_t bytes, char* out) {
  const auto put = [&](std::string_view piece) {
    if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());  // an empty key may have no data
    out += piece.size();
  };
  put(kMarkerOpen);
  put(key);
  *out++ = ',';
  put(string_kind_name(kind));
  *out++ = ',';
  out += write_size_text(bytes, out);
  put(kMarkerClose);
  return out;
}

std::string ccr_marker(std::string_view key, StringKind kind, std::uint64_t bytes) {
  std::string out;
  out.resize_and_overwrite(key.size() + kCcrMarkerRoomPastKey, [&](char* buf, std::size_t) {
    return static_cast<std::size_t>(write_ccr_marker(key, kind, bytes, buf) - buf);
  });
  return out;
}

std::size_t ccr_marker_size(std::size_t key_size, StringKind kind, std::uint64_t bytes) {
  std::array<char, kSizeTextRoom> size;
  return kMarkerOpen.size() + key_size + string_kind_name(kind).size() + write_size_text(bytes, size.data()) + 2 +
         kMarkerClose.size();
}

}  // namespace nolvex::compression

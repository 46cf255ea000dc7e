#include "engines/compression/smart_crusher/string_offload.hpp"

#include <array>
#include <charconv>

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

bool is_base64_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=' || c == '_' || c == '-';
}

bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool looks_like_base64(std::string_view text, double min_ratio) {
  if (text.size() < kMinBase64Bytes) return false;
  std::size_t alphabet = 0;
  std::array<char32_t, kMinBase64Distinct> distinct{};
  std::size_t distinct_count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto [cp, len] = text::decode_utf8(text, pos);
    pos += len;
    if (cp == U'<' || cp == U'>' || text::is_white_space(cp)) return false;
    if (cp < 0x80 && is_base64_char(static_cast<unsigned char>(cp))) ++alphabet;
    if (distinct_count < kMinBase64Distinct) {
      bool seen = false;
      for (std::size_t i = 0; i < distinct_count; ++i) seen = seen || distinct[i] == cp;
      if (!seen) distinct[distinct_count++] = cp;
    }
  }
  const double ratio = static_cast<double>(alphabet) / static_cast<double>(text.size());
  return ratio >= min_ratio && distinct_count >= kMinBase64Distinct;
}

bool looks_like_html(std::string_view text, std::uint64_t min_tags) {
  std::uint64_t tags = 0;
  for (std::size_t i = 0; i + 1 < text.size() && tags < min_tags; ++i) {
    if (text[i] != '<') continue;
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

std::optional<json::Value> parse_embedded_json(std::string_view text) {
  const std::string_view rest = text::trim_start(text);
  if (rest.empty() || (rest.front() != '{' && rest.front() != '[')) return std::nullopt;
  auto parsed = json::parse(text);
  if (!parsed || !(parsed->is_array() || parsed->is_object())) return std::nullopt;
  return std::move(*parsed);
}

StringDecision inspect_string_value(const json::Value& value, const StringOffloadConfig& config) {
  using Tag = StringDecision::Tag;
  if (value.is_object()) return {Tag::IsObject, {}, StringKind::String};
  if (value.is_array()) return {Tag::IsArray, {}, StringKind::String};
  if (!value.is_string()) return {Tag::Keep, {}, StringKind::String};

  const std::string& text = value.as_string();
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

std::string ccr_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + "B";
  double size = static_cast<double>(bytes) / 1024.0;
  std::string_view unit = "KB";
  if (size >= 1024.0) {
    size /= 1024.0;
    unit = "MB";
  }
  std::array<char, 64> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), size,
                                 std::chars_format::fixed, 1);
  std::string out(buf.data(), res.ptr);
  out += unit;
  return out;
}

std::string ccr_marker(std::string_view key, StringKind kind, std::uint64_t bytes) {
  std::string out;
  out += kMarkerOpen;
  out += key;
  out += ',';
  out += string_kind_name(kind);
  out += ',';
  out += ccr_size_text(bytes);
  out += kMarkerClose;
  return out;
}

}  // namespace nolvex::compression

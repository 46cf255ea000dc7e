#include "engines/compression/smart_crusher/walker.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/compression/smart_crusher/mixed_crusher.hpp"
#include "engines/compression/smart_crusher/number_crusher.hpp"
#include "engines/compression/smart_crusher/object_array_crusher.hpp"
#include "engines/compression/smart_crusher/object_key_crusher.hpp"
#include "engines/compression/smart_crusher/pager.hpp"
#include "engines/compression/smart_crusher/row_texts.hpp"
#include "engines/compression/smart_crusher/string_crusher.hpp"
#include "engines/compression/smart_crusher/string_offload.hpp"
#include "hash/content_hash.hpp"
#include "json/write.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kStringJsonLabel = "string_json";
constexpr std::string_view kStringCcrLabel = "string_ccr:";
constexpr std::string_view kDroppedKey = "_ccr_dropped";

class Labels {
 public:
  void add(std::string label) {
    if (!label.empty()) parts_.push_back(std::move(label));
  }
  std::string joined() const {
    std::string out;
    for (const std::string& part : parts_) {
      if (!out.empty()) out += ',';
      out += part;
    }
    return out;
  }

 private:
  std::vector<std::string> parts_;
};

std::string crushed_label(std::string_view crusher, std::size_t n, std::size_t returned) {
  return std::string(crusher) + "(" + std::to_string(n) + "->" + std::to_string(returned) + ")";
}

// The walker's own offload settings: the compaction record's numbers are not
// read here, and offload follows the CCR switch and the lossless-only mode.
StringOffloadConfig walker_offload(const CrushConfig& crush) {
  StringOffloadConfig offload;
  offload.min_len = 256;
  offload.min_base64_ratio = 0.95;
  offload.min_html_tags = 3;
  offload.enabled = crush.ccr_enabled && !crush.lossless_only;
  return offload;
}

enum class ElementKinds { Objects, Strings, Numbers, Bools, Arrays, Mixed };

ElementKinds element_kinds(std::span<const json::Value> elements) {
  // Most arrays hold one kind, told in one pass with no branch per element.
  if (!elements.empty() && json::Value::one_kind(elements)) {
    switch (elements[0].kind()) {
      case json::Kind::Object: return ElementKinds::Objects;
      case json::Kind::String: return ElementKinds::Strings;
      case json::Kind::UInt:
      case json::Kind::Int:
      case json::Kind::Float: return ElementKinds::Numbers;
      case json::Kind::Bool: return ElementKinds::Bools;
      case json::Kind::Array: return ElementKinds::Arrays;
      case json::Kind::Null: return ElementKinds::Mixed;
    }
  }
  auto all = [&](auto pred) {
    for (const json::Value& e : elements) {
      if (!pred(e)) return false;
    }
    return true;
  };
  if (all([](const json::Value& e) { return e.is_object(); })) return ElementKinds::Objects;
  if (all([](const json::Value& e) { return e.is_string(); })) return ElementKinds::Strings;
  if (all([](const json::Value& e) { return e.is_number(); })) return ElementKinds::Numbers;
  if (all([](const json::Value& e) { return e.is_bool(); })) return ElementKinds::Bools;
  if (all([](const json::Value& e) { return e.is_array(); })) return ElementKinds::Arrays;
  return ElementKinds::Mixed;
}

// What walking a string gives in its place, with its label; nothing when it stays as it is.
std::optional<WalkResult> walked_string(std::string_view text, std::uint64_t depth, const SmartCrusherConfig& config) {
  if (auto document = parse_embedded_json(text)) {
    WalkResult inner = walk_value(*document, depth + 1, config);
    // A document that walking left equal stays exactly as written, white
    // space and number forms included.
    if (inner.value == *document) return std::nullopt;
    std::string rewritten = inner.value.is_string() ? std::string(inner.value.as_string())
                                                    : json::write_compact(inner.value);
    std::string label(kStringJsonLabel);
    if (!inner.label.empty()) label += "[" + inner.label + "]";
    return WalkResult{json::Value(std::move(rewritten)), std::move(label)};
  }
  // Without a store a marker would name a text that nothing holds: the
  // string then stays where it is.
  if (!config.ccr_store) return std::nullopt;
  const auto kind = offload_kind(text, walker_offload(config.crush));
  if (!kind) return std::nullopt;
  const std::string key = hash::content_hash12(text);
  config.ccr_store->put_default(key, text);
  return WalkResult{json::Value(ccr_marker(key, *kind, text.size())),
                    std::string(kStringCcrLabel) + std::string(string_kind_name(*kind))};
}

WalkResult walk_string(std::string_view text, std::uint64_t depth, const SmartCrusherConfig& config) {
  if (std::optional<WalkResult> walked = walked_string(text, depth, config)) return std::move(*walked);
  return {json::Value(text), {}};
}

WalkResult walk_elements(std::span<const json::Value> elements, std::uint64_t depth,
                         const SmartCrusherConfig& config) {
  Labels labels;
  json::Array out;
  out.reserve(elements.size());
  for (const json::Value& element : elements) {
    WalkResult walked = walk_value(element, depth + 1, config);
    out.push_back(std::move(walked.value));
    labels.add(std::move(walked.label));
  }
  return {json::Value(std::move(out)), labels.joined()};
}

json::Value pager_object(std::string text) {
  json::Object pager;
  pager.insert_or_assign(std::string(kDroppedKey), json::Value(std::move(text)));
  return json::Value(std::move(pager));
}

// A crusher that kept fewer elements or members than it was given says so:
// the whole value, as it was given, goes into the store behind the same pager
// the object-array crusher leaves for its rows, which names the first one left out.
// `whole` writes that value's compact text, asked for only when a pager is made.
bool pages_dropped(std::size_t total, std::size_t kept, const SmartCrusherConfig& config) {
  return kept < total && config.crush.ccr_enabled;
}

// A text given up (an rvalue) may be kept by the store as it is; a view is copied.
template <class Text>
std::string dropped_pager_text(Text&& whole, std::size_t total, std::size_t first_dropped,
                               const SmartCrusherConfig& config) {
  return page_rows(std::forward<Text>(whole), total, first_dropped, config.ccr_store.get(), ccr::kKindDefault).text;
}

template <class Whole>
std::optional<std::string> dropped_pager(Whole&& whole, std::size_t total, std::size_t kept,
                                         std::size_t first_dropped, const SmartCrusherConfig& config) {
  if (!pages_dropped(total, kept, config)) return std::nullopt;
  return dropped_pager_text(whole(), total, first_dropped, config);
}

void append_dropped_pager(json::Array& out, std::span<const json::Value> elements, std::size_t first_dropped,
                          const SmartCrusherConfig& config) {
  const auto whole = [&] { return items_json(elements); };
  if (auto pager = dropped_pager(whole, elements.size(), out.size(), first_dropped, config)) {
    out.push_back(pager_object(std::move(*pager)));
  }
}

// A string array crushed. When a pager may stand for the texts it leaves
// out, the whole array's text the pager files is written first, and the
// crusher reads the texts from it in one pass.
struct CrushedStrings {
  std::optional<StringArrayText> written;
  StringCrush crush;
};

// `source_bytes` is the length of the elements' array's JSON text, when
// known; `parsed`, when given, is the text the parse wrote of them.
CrushedStrings crush_strings(std::span<const json::Value> elements, const SmartCrusherConfig& config,
                             std::size_t source_bytes = 0, json::PlainStringsText* parsed = nullptr) {
  CrushedStrings out;
  if (config.crush.ccr_enabled) {
    StringArrayText& written = parsed != nullptr && parsed->count == elements.size()
                                   ? out.written.emplace(std::move(*parsed))
                                   : out.written.emplace(elements, source_bytes);
    out.crush = crush_string_array(elements, config.crush, written);
    return out;
  }
  // Filled by place rather than pushed: the loop runs once per element of
  // the longest arrays.
  std::vector<std::string_view> texts(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) texts[i] = elements[i].as_string();
  out.crush = crush_string_array(texts, config.crush);
  return out;
}

WalkResult crush_objects(std::span<const json::Value> rows, const SmartCrusherConfig& config) {
  CrushResult crushed = crush_object_array(rows, config);
  if (crushed.compacted) {
    std::string label = crushed.strategy + "(" + std::to_string(rows.size()) +
                        "->len=" + std::to_string(crushed.compacted->size()) + ")";
    return {json::Value(std::move(*crushed.compacted)), std::move(label)};
  }
  std::string label = crushed_label(crushed.strategy, rows.size(), crushed.items.size());
  json::Array out = std::move(crushed.items);
  if (!crushed.pager_text.empty()) out.push_back(pager_object(std::move(crushed.pager_text)));
  return {json::Value(std::move(out)), std::move(label)};
}

bool crushed_whole(std::span<const json::Value> elements, const SmartCrusherConfig& config) {
  return !elements.empty() && elements.size() >= config.crush.min_items;
}

WalkResult walk_array(std::span<const json::Value> elements, std::uint64_t depth,
                      const SmartCrusherConfig& config) {
  const std::size_t n = elements.size();
  if (!crushed_whole(elements, config)) return walk_elements(elements, depth, config);

  // Crushers see the elements as given and their output is not walked again.
  switch (element_kinds(elements)) {
    case ElementKinds::Objects:
      return crush_objects(elements, config);
    case ElementKinds::Strings: {
      CrushedStrings strings = crush_strings(elements, config);
      const StringCrush& crushed = strings.crush;
      std::string label = crushed_label(crushed.label, n, crushed.texts.size());
      json::Array out;
      out.reserve(crushed.texts.size() + 1);
      for (std::string_view t : crushed.texts) out.push_back(json::Value(t));
      if (pages_dropped(n, out.size(), config)) {
        out.push_back(pager_object(dropped_pager_text(strings.written->release(), n, crushed.first_dropped, config)));
      }
      return {json::Value(std::move(out)), std::move(label)};
    }
    case ElementKinds::Numbers: {
      NumberCrush crushed = crush_number_array(elements, config.crush);
      std::string label = crushed_label(crushed.label, n, crushed.items.size());
      append_dropped_pager(crushed.items, elements, crushed.first_dropped, config);
      return {json::Value(std::move(crushed.items)), std::move(label)};
    }
    case ElementKinds::Bools:
    case ElementKinds::Arrays:
      return walk_elements(elements, depth, config);
    case ElementKinds::Mixed: {
      MixedCrush crushed = crush_mixed_array(elements, config);
      std::string label = crushed_label(crushed.label, n, crushed.items.size());
      append_dropped_pager(crushed.items, elements, crushed.first_dropped, config);
      return {json::Value(std::move(crushed.items)), std::move(label)};
    }
  }
  return walk_elements(elements, depth, config);
}

WalkResult walk_object(const json::Value& value, std::uint64_t depth,
                       const SmartCrusherConfig& config) {
  const json::ObjectView object = value.as_object();
  Labels labels;
  json::Object out;
  auto& members = out.members_unchecked();  // same keys, same order
  members.reserve(object.size());
  for (const json::Member& member : object) {
    WalkResult walked = walk_value(member.second, depth + 1, config);
    members.emplace_back(member.first, std::move(walked.value));
    labels.add(std::move(walked.label));
  }
  if (out.size() >= config.crush.min_items) {
    ObjectCrush crushed = crush_object_keys(out, config.crush);
    if (crushed.label != kObjectPassthrough) {
      labels.add(std::move(crushed.label));
      const auto whole = [&] { return json::write_compact(value); };
      if (auto pager = dropped_pager(whole, out.size(), crushed.object.size(), crushed.first_dropped, config)) {
        crushed.object.insert_or_assign(json::Key(kDroppedKey), json::Value(std::move(*pager)));
      }
      return {json::Value(std::move(crushed.object)), labels.joined()};
    }
  }
  return {json::Value(std::move(out)), labels.joined()};
}

}  // namespace

WalkResult walk_value(const json::Value& value, std::uint64_t depth,
                      const SmartCrusherConfig& config) {
  if (depth >= kMaxWalkDepth) return {value, {}};
  switch (value.kind()) {
    case json::Kind::String:
      return walk_string(value.as_string(), depth, config);
    case json::Kind::Array:
      return walk_array(value.as_array(), depth, config);
    case json::Kind::Object:
      return walk_object(value, depth, config);
    default:
      return {value, {}};
  }
}

namespace {

// Writes what walk_value gives, without the value or the labels: crushed
// arrays write the elements they keep from where they lie, and elements
// that walking leaves alone are written as they are, not copied first.
class WalkWriter {
 public:
  WalkWriter(const SmartCrusherConfig& config, std::string& out, std::string_view source,
             json::PlainStringsText* root_strings)
      : config_(config), out_(out), source_(source), root_strings_(root_strings) {}

  void value(const json::Value& v, std::uint64_t depth) {
    if (depth >= kMaxWalkDepth) {
      json::write_compact(v, out_);
      return;
    }
    switch (v.kind()) {
      case json::Kind::String:
        if (std::optional<WalkResult> walked = walked_string(v.as_string(), depth, config_)) {
          json::write_compact(walked->value, out_);
        } else {
          json::write_compact(v, out_);
        }
        return;
      case json::Kind::Array:
        array(v.as_array(), depth);
        return;
      case json::Kind::Object:
        json::write_compact(walk_object(v, depth, config_).value, out_);
        return;
      default:
        return parsed_scalar(v);
    }
  }

 private:
  void array(std::span<const json::Value> elements, std::uint64_t depth) {
    if (!crushed_whole(elements, config_)) return walked_elements(elements, depth);
    switch (element_kinds(elements)) {
      case ElementKinds::Objects: {
        CrushResult crushed = crush_object_array(elements, config_, true, false);
        if (crushed.compacted) {
          json::write_string(*crushed.compacted, out_);
          return;
        }
        open();
        if (!crushed.item_rows.empty()) {
          // Kept rows as they came: their texts are written already.
          for (const std::size_t r : crushed.item_rows) {
            comma();
            out_.append(crushed.row_texts->rows()[r]);
          }
        } else {
          for (const json::Value& item : crushed.items) element(item);
        }
        if (!crushed.pager_text.empty()) element(pager_object(std::move(crushed.pager_text)));
        return close();
      }
      case ElementKinds::Strings: {
        // The document's text is the root array's own.
        CrushedStrings strings = depth == 0 ? crush_strings(elements, config_, source_.size(), root_strings_)
                                            : crush_strings(elements, config_);
        if (strings.written && strings.crush.positions.size() == elements.size()) {
          // Every text kept, in order: the array's text is already written,
          // and a document that is this array takes it over whole.
          if (out_.empty()) {
            out_ = strings.written->release();
          } else {
            out_.append(strings.written->whole());
          }
          first_ = false;
          return;
        }
        open();
        for (std::size_t i : strings.crush.positions) element(elements[i]);
        if (pages_dropped(elements.size(), strings.crush.positions.size(), config_)) {
          element(pager_object(dropped_pager_text(strings.written->release(), elements.size(),
                                                  strings.crush.first_dropped, config_)));
        }
        return close();
      }
      case ElementKinds::Numbers: {
        const NumberCrush crushed = crush_number_array(elements, config_.crush, Label::Skipped);
        if (pages_dropped(elements.size(), crushed.positions.size(), config_)) {
          return kept_numbers(elements, crushed.positions, crushed.first_dropped);
        }
        return kept_elements(elements, crushed.positions.size(), crushed.first_dropped,
                             [&](auto&& each) { std::ranges::for_each(crushed.positions, each); });
      }
      case ElementKinds::Bools:
      case ElementKinds::Arrays:
        return walked_elements(elements, depth);
      case ElementKinds::Mixed: {
        const MixedKeep keep = keep_mixed(elements, config_, Label::Skipped);
        if (!keep.kept) {
          open();
          for (const json::Value& e : elements) parsed_element(e);
          return close();
        }
        return kept_elements(elements, keep.kept->size(), keep.kept->first_missing(),
                             [&](auto&& each) { keep.kept->for_each(each); });
      }
    }
  }

  void walked_elements(std::span<const json::Value> elements, std::uint64_t depth) {
    open();
    for (const json::Value& e : elements) {
      comma();
      value(e, depth + 1);
    }
    close();
  }

  // The `kept` elements that `for_each_kept` hands out by position, then the
  // pager when one stands for the rest. The whole array's text the pager
  // files is then written first, and the kept elements are copied out of it.
  template <class ForEachKept>
  void kept_elements(std::span<const json::Value> elements, std::size_t kept, std::size_t first_dropped,
                     ForEachKept&& for_each_kept) {
    open();
    if (!pages_dropped(elements.size(), kept, config_)) {
      for_each_kept([&](std::size_t i) { parsed_element(elements[i]); });
      return close();
    }
    const RowTexts texts(elements);
    for_each_kept([&](std::size_t i) {
      comma();
      out_.append(texts.rows()[i]);
    });
    element(pager_object(dropped_pager_text(texts.whole(), elements.size(), first_dropped, config_)));
    close();
  }

  // Numbers with a pager: the whole array's text the pager files is written
  // in one piece, and each kept element (`kept` ascends) is copied out of it
  // as soon as it is written, so no element's text is held or found again.
  void kept_numbers(std::span<const json::Value> elements, std::span<const std::size_t> kept,
                    std::size_t first_dropped) {
    std::size_t room = 2;
    for (const json::Value& e : elements) {
      room += 1 + (e.is_big_integer() ? std::max(e.big_integer_text().size(), json::kNumberRoom) : json::kNumberRoom);
    }
    open();
    // Floats whose literals are their text are copied from the source. Either
    // writer gives the same text; an array that starts with no such float
    // (integers) takes the one that does not look.
    const bool copies = !source_.empty() && !elements.empty() && elements[0].literal_mark() != 0;
    std::string whole;
    whole.resize_and_overwrite(room, [&](char* text, std::size_t) {
      char* const end =
          copies ? numbers_text(text, elements, kept,
                                [&](const json::Value& v, char* p) { return json::write_number_unchecked(v, p, source_); })
                 : numbers_text(text, elements, kept,
                                [](const json::Value& v, char* p) { return json::write_number_unchecked(v, p); });
      return static_cast<std::size_t>(end - text);
    });
    element(pager_object(dropped_pager_text(whole, elements.size(), first_dropped, config_)));
    close();
  }

  // The array's text at `text` by `write`, each kept element copied out as
  // it is written; returns the text's end.
  template <class Write>
  char* numbers_text(char* text, std::span<const json::Value> elements, std::span<const std::size_t> kept,
                     Write&& write) {
    char* p = text;
    *p++ = '[';
    auto next = kept.begin();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      char* const start = p;
      p = write(elements[i], p);
      if (next != kept.end() && *next == i) {
        comma();
        out_.append(start, static_cast<std::size_t>(p - start));
        ++next;
      }
      *p++ = ',';
    }
    if (elements.empty()) {
      *p++ = ']';
    } else {
      p[-1] = ']';  // over the last comma
    }
    return p;
  }

  // An array's brackets and commas: `first_` says whether the innermost
  // open array has no element yet, and arrays open one at a time per level.
  void open() {
    out_.push_back('[');
    first_ = true;
  }
  void comma() {
    if (!first_) out_.push_back(',');
    first_ = false;
  }
  void close() {
    out_.push_back(']');
    first_ = false;
  }
  void element(const json::Value& v) {
    comma();
    json::write_compact(v, out_);
  }
  // An element of the parsed value, whose floats may be copied from the source.
  void parsed_element(const json::Value& v) {
    comma();
    parsed_scalar(v);
  }
  void parsed_scalar(const json::Value& v) {
    if (v.literal_mark() == 0) return json::write_compact(v, out_);
    const std::size_t at = out_.size();
    out_.resize_and_overwrite(at + json::kNumberRoom, [&](char* text, std::size_t) {
      return static_cast<std::size_t>(json::write_number_unchecked(v, text + at, source_) - text);
    });
  }

  const SmartCrusherConfig& config_;
  std::string& out_;
  const std::string_view source_;
  json::PlainStringsText* const root_strings_;
  bool first_ = false;
};

}  // namespace

std::string walk_to_compact(const json::Value& value, const SmartCrusherConfig& config, std::string_view source,
                            json::PlainStringsText* root_strings) {
  std::string out;
  out.reserve(source.size());
  WalkWriter(config, out, source, root_strings).value(value, 0);
  return out;
}

}  // namespace nolvex::compression

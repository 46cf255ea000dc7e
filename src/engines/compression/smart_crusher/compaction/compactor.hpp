// Row compaction: turns the rows of an array of objects into a lossless,
// column-oriented model (a typed table, or one table per value of a splitting
// string field) that the formatter writes far shorter than the rows' JSON.
// Long cell strings move into the CCR store behind reference cells.
//
//   const json::Value doc = *json::parse(text);                   // an array of objects
//   Compaction made = compact_rows(doc.as_array(), config, &store, 0);
//   std::string csv = CsvSchemaFormatter().format(made);          // formatter.hpp
//
// What outlives what: the cells point at the values of `doc`, which must
// outlive `made` (a cell that made its own value, such as a document parsed
// out of a string, holds it); the store keeps its own copies of what moved in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "engines/compression/smart_crusher/string_offload.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

struct Compaction;
class KeyShapes;
class RowTexts;

struct Column {
  std::string name;
  std::string type;  // "bool", "int", "float", "string" or "json"
  bool nullable = false;
  friend bool operator==(const Column&, const Column&) = default;
};

// A long string that lives in the CCR store under `key`.
struct CcrCell {
  std::string key;
  StringKind kind = StringKind::String;
  std::uint64_t size = 0;  // bytes of the string
};

struct MissingCell {};

// The compaction of an array of objects held by a field.
struct NestedCell {
  std::unique_ptr<Compaction> compaction;
  // The compact text of the compaction's JSON form, written when the cell is
  // made (the table around it is measured by it); empty when not known.
  std::string json;
  // The document a string cell held, when the compaction's rows are its
  // elements: they are pointed at, so the document lives as long as they.
  std::unique_ptr<const json::Value> source{};
};

// One cell of a table: a value (of the input rows, pointed at; or made here,
// such as a document parsed out of a string, held by the cell), a nested
// compaction, a stored string, or nothing. One word, so that a table of many
// small cells costs little beside its rows; the rarer made cells live on the
// heap. The values pointed at must outlive the cell.
class Cell {
 public:
  Cell() noexcept = default;
  Cell(MissingCell) noexcept {}
  static Cell pointing_at(const json::Value& value) noexcept { return Cell(Tag::Borrowed, &value); }
  explicit Cell(json::Value value) : Cell(Tag::Owned, new json::Value(std::move(value))) {}
  explicit Cell(NestedCell nested);  // out of line: Compaction is incomplete here
  explicit Cell(CcrCell ref) : Cell(Tag::Stored, new CcrCell(std::move(ref))) {}
  Cell(Cell&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  Cell& operator=(Cell&& other) noexcept {
    if (this != &other) {
      reset();
      bits_ = std::exchange(other.bits_, 0);
    }
    return *this;
  }
  // What a cell holds has one owner, so cells move and never copy.
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;
  ~Cell() { reset(); }

  bool is_missing() const noexcept { return bits_ == 0; }
  // The value of a scalar cell (pointed at or held), else null.
  const json::Value* value() const noexcept {
    return bits_ != 0 && tag() <= Tag::Owned ? target<json::Value>() : nullptr;
  }
  // True when the value is held by the cell rather than pointed at.
  bool holds_value() const noexcept { return tag() == Tag::Owned; }
  const NestedCell* nested() const noexcept { return tag() == Tag::Nested ? target<NestedCell>() : nullptr; }
  const CcrCell* stored() const noexcept { return tag() == Tag::Stored ? target<CcrCell>() : nullptr; }
  // The cell was made with its own CcrCell, so handing it out to be keyed is sound.
  CcrCell* stored() noexcept { return const_cast<CcrCell*>(std::as_const(*this).stored()); }

 private:
  // In the two low bits of the pointer, which alignment leaves free; a
  // missing cell is all zero.
  enum class Tag : std::uintptr_t { Borrowed = 0, Owned = 1, Nested = 2, Stored = 3 };
  static constexpr std::uintptr_t kTagMask = 3;

  Cell(Tag tag, const void* ptr) noexcept
      : bits_(reinterpret_cast<std::uintptr_t>(ptr) | static_cast<std::uintptr_t>(tag)) {}
  Tag tag() const noexcept { return static_cast<Tag>(bits_ & kTagMask); }
  template <typename T>
  const T* target() const noexcept {
    static_assert(alignof(T) > kTagMask);
    return reinterpret_cast<const T*>(bits_ & ~kTagMask);
  }
  void reset() noexcept {
    if (tag() != Tag::Borrowed) release();
    bits_ = 0;
  }
  void release() noexcept;  // of what the cell holds

  std::uintptr_t bits_ = 0;
};
static_assert(sizeof(Cell) == sizeof(void*));

using CellRow = std::span<const Cell>;

// The cells of a table, row after row in one block, `width` to a row.
class CellRows {
 public:
  class const_iterator {
   public:
    using value_type = CellRow;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const CellRows* rows, std::size_t r) : rows_(rows), r_(r) {}
    CellRow operator*() const { return (*rows_)[r_]; }
    const_iterator& operator++() {
      ++r_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++r_;
      return before;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    const CellRows* rows_ = nullptr;
    std::size_t r_ = 0;
  };

  CellRows() = default;
  explicit CellRows(std::size_t width) : width_(width) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::size_t width() const { return width_; }
  CellRow operator[](std::size_t r) const { return {cells_.data() + r * width_, width_}; }
  std::span<Cell> row(std::size_t r) { return {cells_.data() + r * width_, width_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

  void reserve(std::size_t rows) { cells_.reserve(rows * width_); }
  // A new row of missing cells to fill in; valid until the next row is added.
  std::span<Cell> add_row() {
    cells_.resize(cells_.size() + width_);
    ++count_;
    return {cells_.data() + cells_.size() - width_, width_};
  }

 private:
  std::vector<Cell> cells_;
  std::size_t width_ = 0;
  std::size_t count_ = 0;
};

struct Table {
  std::uint64_t total = 0;
  std::vector<Column> columns;
  CellRows rows;
};

struct Bucket {
  json::Value key;  // always a string: the discriminator value of its rows
  std::vector<Column> columns;
  CellRows rows;
};

struct Buckets {
  std::uint64_t total = 0;
  std::string discriminator;
  std::vector<Bucket> buckets;
};

// The rows as they were (an array of copies), when they suit no table.
struct Uncompacted {
  json::Value rows;
};

struct Compaction {
  std::variant<Table, Buckets, Uncompacted> form;
  // No csv-schema text of the compaction is shorter (0: not known). Known for
  // the outermost table of compact_rows_within, which adds it up anyway.
  std::uint64_t text_floor = 0;

  bool is_uncompacted() const { return std::holds_alternative<Uncompacted>(form); }
  // "table" or "buckets"; empty for the uncompacted form.
  std::string_view form_name() const;
};

inline constexpr std::uint64_t kMaxCompactionDepth = 49;
inline constexpr std::string_view kTableFormName = "table";
inline constexpr std::string_view kBucketsFormName = "buckets";
// The shortest of the column type names, which bounds of a text count columns at.
inline constexpr std::string_view kShortestTypeName = "int";

// The cells point into `rows`, which must outlive the compaction.
Compaction compact_rows(std::span<const json::Value> rows, const CompactionConfig& config,
                        ccr::CcrStore* store, std::uint64_t depth);

// As compact_rows at depth 0, but gives up (nothing) as soon as the text is
// known to be longer than `max_text_len` bytes: before a table is laid out
// (rows with many distinct keys would otherwise make rows x keys cells), and
// while the outermost table's rows are built. `shapes` and `texts`, when the
// caller has them, are the key shapes and the compact texts of `rows`.
std::optional<Compaction> compact_rows_within(std::span<const json::Value> rows,
                                              const CompactionConfig& config, ccr::CcrStore* store,
                                              std::uint64_t max_text_len, const KeyShapes* shapes = nullptr,
                                              const RowTexts* texts = nullptr);

// "int" for an integer literal that fits 64 bits, "float" for other numbers,
// and "null", "bool", "string", "json" (array or object).
std::string_view value_type_name(const json::Value& value);

// Column order: larger count first, then smaller key in byte order.
bool key_count_order(const std::pair<std::string_view, std::uint64_t>& a,
                     const std::pair<std::string_view, std::uint64_t>& b);

}  // namespace nolvex::compression

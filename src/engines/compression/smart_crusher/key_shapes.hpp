// The keys of an array's object rows, numbered once: the lossless try lays
// out its table by them and the field index groups the members by them, so
// neither looks a key up again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engines/compression/smart_crusher/compaction/rows.hpp"
#include "engines/compression/smart_crusher/key_numbers.hpp"

namespace nolvex::compression {

// Rows are taken run by run: a run is neighbouring rows with one key list,
// whose keys are numbered once, at the run's first row. Runs of a key list
// met before share that list's numbers.
class KeyShapes {
 public:
  // Every row must be an object; the rows must outlive the shapes.
  explicit KeyShapes(RowList rows);

  // How many rows hold each key, in key byte order. The keys are sorted the
  // first time their order is asked for: the lossless try often gives up on
  // the counts alone (members()), and arrays of many key sets meet hundreds
  // of keys. Like every reading of the shapes, from one thread at a time.
  const Census& census() const {
    order();
    return census_;
  }
  // The rows of each run, in row order.
  std::span<const std::size_t> runs() const { return runs_; }
  // The numbers of a run's keys, in member order.
  std::span<const std::uint32_t> run_keys(std::size_t run) const { return list_keys(run_list_[run]); }
  // The distinct key lists: how many, each run's, and each one's key numbers.
  std::size_t lists() const { return list_start_.size() - 1; }
  std::size_t run_list(std::size_t run) const { return run_list_[run]; }
  std::span<const std::uint32_t> list_keys(std::size_t list) const {
    return std::span<const std::uint32_t>(list_keys_).subspan(list_start_[list], list_start_[list + 1] - list_start_[list]);
  }
  const KeyNumbers& numbers() const { return numbers_; }
  // How many members hold each key, by number.
  std::span<const std::uint64_t> members() const { return members_; }
  // The key numbers in the keys' byte order: census() in numbers.
  std::span<const std::uint32_t> byte_order() const {
    order();
    return order_;
  }

 private:
  void order() const;

  KeyNumbers numbers_;
  std::vector<std::size_t> runs_;
  // The key list of each run, by its place among the distinct lists.
  std::vector<std::uint32_t> run_list_;
  // List l's key numbers are list_keys_[list_start_[l], list_start_[l + 1]).
  std::vector<std::uint32_t> list_keys_;
  std::vector<std::size_t> list_start_;
  std::vector<std::uint64_t> members_;
  mutable bool ordered_ = false;
  mutable std::vector<std::uint32_t> order_;
  mutable Census census_;
};

}  // namespace nolvex::compression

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
// whose keys are numbered once, at the run's first row.
class KeyShapes {
 public:
  // Every row must be an object; the rows must outlive the shapes.
  explicit KeyShapes(RowList rows);

  // How many rows hold each key, in key byte order.
  const Census& census() const { return census_; }
  // The rows of each run, in row order.
  std::span<const std::size_t> runs() const { return runs_; }
  // The numbers of a run's keys, in member order.
  std::span<const std::uint32_t> run_keys(std::size_t run) const {
    return std::span<const std::uint32_t>(run_keys_).subspan(run_start_[run], run_start_[run + 1] - run_start_[run]);
  }
  const KeyNumbers& numbers() const { return numbers_; }
  // How many members hold each key, by number.
  std::span<const std::uint64_t> members() const { return members_; }
  // The key numbers in the keys' byte order: census() in numbers.
  std::span<const std::uint32_t> byte_order() const { return order_; }

 private:
  KeyNumbers numbers_;
  std::vector<std::size_t> runs_;
  std::vector<std::uint32_t> run_keys_;
  std::vector<std::size_t> run_start_;
  std::vector<std::uint64_t> members_;
  std::vector<std::uint32_t> order_;
  Census census_;
};

}  // namespace nolvex::compression

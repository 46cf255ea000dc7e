// Turns elements and members the caller has collected into array and object
// values without the vectors in between: the parse collects on scratch
// stacks shared by all levels and moves each container into its own block.
#pragma once

#include <cstddef>

#include "json/value.hpp"

namespace nolvex::json {

class ValueBuilder {
 public:
  // Moves `items[0..n)` into a new block of exactly n elements.
  static Value array(Value* items, std::size_t n);
  // Takes a block from detail::allocate_block holding n constructed elements
  // (it may have room for more).
  static Value adopt_array(Value* block, std::size_t n);
  // Moves `members[0..n)`, already in key byte order with unique keys.
  static Value object(Member* members, std::size_t n);
  static Value adopt_object(Member* block, std::size_t n);
};

}  // namespace nolvex::json

// The compact writer: no white space, object keys in byte order (as stored),
// integers as digits, floats in the shortest round-trip digits laid out as
// 1000.0, -0.0, 0.00001, 1e+16, 1e-6, 1.5e-7.
#pragma once

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace nolvex::json {

std::string write_compact(const Value& value);
void write_compact(const Value& value, std::string& out);

// A JSON string literal of `text`, quotes included, with the writers' escapes.
void write_string(std::string_view text, std::string& out);

// The compact writer's text of one double (as above).
std::string float_text(double value);

// The same layout appended to `out`; with `plus_exponent` false a positive
// exponent has no "+" (1e16), as the reader's messages write floats. A value
// that is not finite has no JSON form and is written as null.
void append_float_text(double value, std::string& out, bool plus_exponent = true);

}  // namespace nolvex::json

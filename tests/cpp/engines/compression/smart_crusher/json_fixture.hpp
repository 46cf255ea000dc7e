// Test fixtures written as JSON texts: parsed with the system's reader, so
// objects hold their members in key order as every real input does.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "json/parse.hpp"
#include "json/value.hpp"

namespace nolvex::testing {

inline json::Value parse_fixture(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

}  // namespace nolvex::testing

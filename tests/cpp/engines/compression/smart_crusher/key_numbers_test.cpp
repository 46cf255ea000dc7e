#include "engines/compression/smart_crusher/key_numbers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using nolvex::compression::KeyNumbers;

TEST(KeyNumbers, NumbersKeysInOrderOfFirstAppearance) {
  KeyNumbers numbers;
  const std::string b = "b", a = "a", b_again = "b";
  EXPECT_EQ(numbers.add(b), std::make_pair(0u, true));
  EXPECT_EQ(numbers.add(a), std::make_pair(1u, true));
  // An equal key held elsewhere is the same key; the empty key is one too.
  EXPECT_EQ(numbers.add(b_again), std::make_pair(0u, false));
  EXPECT_EQ(numbers.add(""), std::make_pair(2u, true));
  EXPECT_EQ(numbers.add(""), std::make_pair(2u, false));
  EXPECT_EQ(numbers.find("a"), 1u);
  EXPECT_EQ(numbers.find(""), 2u);
  EXPECT_EQ(numbers.find("ab"), std::nullopt);
  EXPECT_EQ(numbers.size(), 3u);
  EXPECT_EQ(numbers.key(0), "b");
  EXPECT_EQ(std::vector<std::string_view>(numbers.keys().begin(), numbers.keys().end()),
            (std::vector<std::string_view>{"b", "a", ""}));
}

// Far more keys than the first table holds, and keys that differ in one byte
// only, at every length up to a few words: each keeps its own number.
TEST(KeyNumbers, KeysKeepTheirNumbersAsTheTableGrows) {
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("key_" + std::to_string(i));
  for (std::size_t len = 1; len <= 40; ++len) {
    keys.emplace_back(len, 'k');
    keys.emplace_back(std::string(len - 1, 'k') + "j");
  }
  KeyNumbers numbers(4);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto [number, is_new] = numbers.add(keys[i]);
    ASSERT_TRUE(is_new) << keys[i];
    ASSERT_EQ(number, i) << keys[i];
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(numbers.add(keys[i]), std::make_pair(static_cast<std::uint32_t>(i), false)) << keys[i];
    EXPECT_EQ(numbers.find(keys[i]), i) << keys[i];
  }
  EXPECT_EQ(numbers.size(), keys.size());
  EXPECT_EQ(numbers.find("key_5000"), std::nullopt);
}

// Keys that share their first eight or sixteen bytes, or differ only past
// them, in a byte beyond ASCII or by a trailing zero byte, still come in byte
// order.
TEST(KeyNumbers, ByteOrderIsTheKeysOwnOrder) {
  const std::vector<std::string> keys = {
      "abcdefgh1", "b", "abcdefgh0", std::string("ab\0", 3), "ab", "\xc3\xa9t\xc3\xa9", "Z", "", "abcdefgh", "a",
      "abcdefghijklmnop2", "abcdefghijklmnop", "abcdefghijklmnop10", "abcdefghijklmno\xff", "abcdefgh\x80",
      std::string("abcdefghijklmnop\0", 17), "abcdefghijklmnoo9",
  };
  KeyNumbers numbers;
  for (const std::string& key : keys) numbers.add(key);
  std::vector<std::string> ordered;
  for (const std::uint32_t n : numbers.byte_order()) ordered.emplace_back(numbers.key(n));
  std::vector<std::string> expected = keys;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ordered, expected);
  EXPECT_TRUE(KeyNumbers().byte_order().empty());
}

}  // namespace

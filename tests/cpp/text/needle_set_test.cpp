#include "text/needle_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/find.hpp"

namespace {

using nolvex::text::find_bytes;
using nolvex::text::NeedleSet;

// The set must find exactly the first occurrences that one search per needle finds.
void expect_like_one_by_one(const std::vector<std::string>& needles, const std::string& text) {
  const NeedleSet set(needles);
  std::vector<std::size_t> first;
  set.find_first(text, first);
  ASSERT_EQ(first.size(), needles.size());
  for (std::size_t i = 0; i < needles.size(); ++i) {
    EXPECT_EQ(first[i], find_bytes(text, needles[i]))
        << "needle '" << needles[i] << "' in '" << text << "'";
  }
}

TEST(TextNeedleSet, Edges) {
  const std::vector<std::string> needles = {"stripe", "Stripe", "", "x", "ab", "charges.create",
                                            "api.stripe.com", "stripe"};
  for (const std::string& text :
       {std::string(), std::string("st"), std::string("stripe"),
        std::string(40, ' ') + "charges.create",            // in the padded last stretch
        "charges.create" + std::string(40, ' '),            // at the very start
        std::string(15, '.') + "api.stripe.com" + std::string(30, '-'),
        std::string("ab") + std::string(50, 'Q') + "Stripe", std::string(64, 's'),
        std::string("Stripe stripe"), std::string("x"), std::string("xab"),
        std::string(17, '-') + "stripe"}) {
    expect_like_one_by_one(needles, text);
  }
}

TEST(TextNeedleSet, MoreNeedlesThanBucketsAndNearMisses) {
  std::vector<std::string> needles;
  for (const char* base : {"paymentIntents.create", "customers.create", "refunds.create",
                           "messages.create", "completions.create", "chat.completions.create",
                           "embeddings.create", "responses.create", "calls.create", "@octokit/rest",
                           "octokit", "PyGithub", "anthropic", "openai"}) {
    needles.emplace_back(base);
  }
  // Every needle once whole and once with its last byte changed, at shifting
  // offsets, so hits and near misses fall on every lane of a step.
  std::string hits, misses;
  for (std::size_t i = 0; i < needles.size(); ++i) {
    const std::string pad(i % 17, ' ');
    std::string near = needles[i];
    near.back() = '#';
    misses += pad + near + "\n";
    if (i % 2 == 0) hits += pad + needles[i] + "\n";
  }
  expect_like_one_by_one(needles, hits);
  expect_like_one_by_one(needles, misses);
  expect_like_one_by_one(needles, misses + hits);
  // Each needle twice: the first occurrence is the one reported.
  expect_like_one_by_one(needles, hits + misses + hits);
  for (std::size_t cut = 0; cut < hits.size(); cut += 5) {
    expect_like_one_by_one(needles, hits.substr(cut));
  }
}

}  // namespace

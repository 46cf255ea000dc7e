#include "text/needle_set.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <string>
#include <vector>

#include "text/find.hpp"

namespace {

using nolvex::text::find_bytes;
using nolvex::text::NeedleSet;

// What one search per needle finds: each needle that occurs, ascending, at
// its first occurrence.
std::vector<std::pair<std::size_t, std::size_t>> one_by_one(const std::vector<std::string>& needles,
                                                            const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < needles.size(); ++i) {
    const std::size_t at = find_bytes(text, needles[i]);
    if (at != std::string::npos) out.emplace_back(i, at);
  }
  return out;
}

void expect_like_one_by_one(const NeedleSet& set, const std::vector<std::string>& needles,
                            const std::string& text, NeedleSet::Matches& matches) {
  set.find(text, matches);
  std::vector<std::pair<std::size_t, std::size_t>> got;
  for (const auto& hit : matches.hits()) got.emplace_back(hit.needle, hit.at);
  ASSERT_EQ(got, one_by_one(needles, text)) << "in '" << text << "' among " << needles.size();
}

void expect_like_one_by_one(const std::vector<std::string>& needles, const std::string& text) {
  const NeedleSet set(needles);
  NeedleSet::Matches matches;
  expect_like_one_by_one(set, needles, text, matches);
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

// Generated names alike in all but a few digits, as a configuration of
// thousands of patterns holds them, each line holding a few of them and
// prefixes of them ("op12" inside "op123").
TEST(TextNeedleSet, ThousandsOfGeneratedNames) {
  std::vector<std::string> needles;
  for (int i = 0; i < 3000; ++i) {
    needles.push_back("op" + std::to_string(i) + ".create");
    needles.push_back("sdk" + std::to_string(i));
  }
  const NeedleSet set(needles);
  NeedleSet::Matches matches;
  std::string all;
  for (int i = 0; i < 3200; i += 7) {
    const std::string line = "client.op" + std::to_string(i) + ".create(x); import sdk" +
                             std::to_string(i * 3 % 3500);
    expect_like_one_by_one(set, needles, line, matches);
    all += line + "\n";
  }
  expect_like_one_by_one(set, needles, all, matches);
  expect_like_one_by_one(set, needles, "", matches);
}

// Random sets and texts over a few bytes, so that needles are prefixes,
// suffixes and overlaps of each other, repeat, are one byte long or longer
// than the text, and hold a two-byte character; set sizes on both sides of
// the switch between the two engines. One Matches serves every set in turn.
TEST(TextNeedleSet, AgreesWithOneSearchPerNeedleOnRandomSets) {
  std::mt19937 rng(20261216);
  const std::vector<std::string> pieces = {"a", "b", "a", ".", "\xC3\xA9", "ab", "\n", std::string(1, '\0')};
  const auto random_text = [&](std::size_t max_pieces) {
    std::string s;
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, max_pieces)(rng);
    for (std::size_t k = 0; k < n; ++k) s += pieces[rng() % pieces.size()];
    return s;
  };
  NeedleSet::Matches matches;
  for (const std::size_t count : {1, 2, 3, 8, 16, 31, 32, 33, 34, 40, 300}) {
    for (int round = 0; round < 30; ++round) {
      std::vector<std::string> needles;
      for (std::size_t i = 0; i < count; ++i) {
        switch (rng() % 5) {
          case 0:  // a prefix of one before it
          case 1:  // a suffix of one before it
            if (!needles.empty()) {
              const std::string& other = needles[rng() % needles.size()];
              const std::size_t cut = other.empty() ? 0 : rng() % (other.size() + 1);
              needles.push_back(rng() % 5 == 0 ? other.substr(0, cut) : other.substr(cut));
              break;
            }
            [[fallthrough]];
          default:
            needles.push_back(random_text(rng() % 4 == 0 ? 40 : 6));
        }
      }
      const NeedleSet set(needles);
      for (int t = 0; t < 8; ++t) {
        std::string text = random_text(60);
        // Plant a few needles, whole or cut short by the end of the text.
        for (int k = 0; k < 3; ++k) {
          const std::string& n = needles[rng() % needles.size()];
          const std::size_t at = text.empty() ? 0 : rng() % text.size();
          text.insert(at, n);
        }
        if (rng() % 4 == 0 && !text.empty()) text.resize(rng() % text.size());
        expect_like_one_by_one(set, needles, text, matches);
      }
    }
  }
}

}  // namespace

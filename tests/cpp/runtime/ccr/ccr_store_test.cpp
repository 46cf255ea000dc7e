#include "runtime/ccr/ccr_store.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using nolvex::ccr::CcrStore;

// A clock that ticks once per read, so every write has its own instant.
struct TickClock {
  std::shared_ptr<std::uint64_t> now = std::make_shared<std::uint64_t>(100);
  CcrStore::Clock fn() {
    auto t = now;
    return [t] { return (*t)++; };
  }
};

std::string key_of(int i) { return "key" + std::to_string(i); }

using Digest = std::array<std::uint8_t, 32>;

// A stand-in for a text's digest, one to one for texts of up to 31 bytes.
Digest digest_of(std::string_view text) {
  Digest d{};
  d[0] = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size() && i + 1 < d.size(); ++i) d[i + 1] = static_cast<std::uint8_t>(text[i]);
  return d;
}

TEST(CcrStore, PutStoresCopiesWithKindAndInstant) {
  TickClock clock;
  CcrStore store(1000, clock.fn());
  std::string content = "full text";
  store.put("k", content, 1);
  content[0] = 'X';  // the store holds its own copy
  const auto entry = store.get_for_test("k");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->content, "full text");
  EXPECT_EQ(entry->kind, 1);
  EXPECT_EQ(entry->created_ns, 100u);
  store.put_default("d", "x");
  EXPECT_EQ(store.get_for_test("d")->kind, 0);
  EXPECT_FALSE(store.get_for_test("missing"));
}

TEST(CcrStore, EmptyKeyAndEmptyContentAreOrdinaryEntries) {
  CcrStore store;
  store.put_default("", "");
  store.put_default("k", "");
  EXPECT_EQ(store.size_for_test(), 2u);
  EXPECT_EQ(store.get_for_test("")->content, "");
}

TEST(CcrStore, KeysCompareByteForByte) {
  CcrStore store;
  store.put_default(std::string("a\0b", 3), "nul");
  store.put_default("a", "plain");
  EXPECT_EQ(store.size_for_test(), 2u);
  EXPECT_EQ(store.get_for_test(std::string("a\0b", 3))->content, "nul");
}

// A rewrite with a new text, and the usual one: the same input crushed again
// brings the text the entry holds.
TEST(CcrStore, RewriteReplacesContentKindAndInstantKeepingTheCount) {
  for (const std::string rewritten : {"second", "first"}) {
    TickClock clock;
    CcrStore store(2, clock.fn());
    store.put("k", "first", 1);
    store.put_default("other", "o");
    store.put("k", rewritten, 0);
    EXPECT_EQ(store.size_for_test(), 2u) << rewritten;
    const auto entry = store.get_for_test("k");
    EXPECT_EQ(entry->content, rewritten);
    EXPECT_EQ(entry->kind, 0) << rewritten;
    EXPECT_GT(entry->created_ns, store.get_for_test("other")->created_ns) << rewritten;
    store.put_default("new", "n");  // evicts "other", now the oldest
    EXPECT_TRUE(store.get_for_test("k")) << rewritten;
    EXPECT_FALSE(store.get_for_test("other")) << rewritten;
  }
}

TEST(CcrStore, NewKeyAtCapacityEvictsExactlyTheOldest) {
  TickClock clock;
  CcrStore store(1000, clock.fn());
  for (int i = 0; i < 1000; ++i) store.put_default(key_of(i), "c");
  ASSERT_EQ(store.size_for_test(), 1000u);
  store.put_default("newcomer", "c");
  EXPECT_EQ(store.size_for_test(), 1000u);
  EXPECT_FALSE(store.get_for_test(key_of(0)));
  EXPECT_TRUE(store.get_for_test(key_of(1)));
  EXPECT_TRUE(store.get_for_test("newcomer"));
}

TEST(CcrStore, RewriteAtCapacityEvictsNothing) {
  CcrStore store(3);
  for (int i = 0; i < 3; ++i) store.put_default(key_of(i), "c");
  store.put_default(key_of(0), "again");
  EXPECT_EQ(store.size_for_test(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(store.get_for_test(key_of(i))) << i;
}

TEST(CcrStore, RewrittenEntryOutlivesEntriesWrittenBetween) {
  TickClock clock;
  CcrStore store(3, clock.fn());
  store.put_default("a", "1");
  store.put_default("b", "2");
  store.put_default("c", "3");
  store.put_default("a", "1 again");  // a is now the newest
  store.put_default("d", "4");        // evicts b
  store.put_default("e", "5");        // evicts c
  EXPECT_TRUE(store.get_for_test("a"));
  EXPECT_FALSE(store.get_for_test("b"));
  EXPECT_FALSE(store.get_for_test("c"));
  EXPECT_TRUE(store.get_for_test("d"));
  EXPECT_TRUE(store.get_for_test("e"));
}

TEST(CcrStore, WritesWithinOneClockTickLeaveInWriteOrder) {
  CcrStore store(2, [] { return std::uint64_t{7}; });
  store.put_default("a", "1");
  store.put_default("b", "2");
  store.put_default("c", "3");
  EXPECT_FALSE(store.get_for_test("a"));
  EXPECT_TRUE(store.get_for_test("b"));
  EXPECT_TRUE(store.get_for_test("c"));
}

TEST(CcrStore, NewcomerSurvivesAClockThatGoesBack) {
  std::uint64_t now = 1000;
  CcrStore store(2, [&now] { return now--; });
  store.put_default("a", "1");
  store.put_default("b", "2");
  store.put_default("c", "3");
  EXPECT_EQ(store.size_for_test(), 2u);
  EXPECT_TRUE(store.get_for_test("c"));
}

TEST(CcrStore, OldEntriesNeverExpire) {
  std::uint64_t now = 0;
  CcrStore store(1000, [&now] { return now; });
  store.put_default("old", "x");
  now += 3600ull * 1000 * 1000 * 1000;  // an hour later, past the 1800 s ttl
  store.put_default("new", "y");
  EXPECT_TRUE(store.get_for_test("old"));
  EXPECT_EQ(store.size_for_test(), 2u);
}

TEST(CcrStore, FailedPutLeavesTheStoreAsItWas) {
  bool fail = false;
  std::uint64_t now = 0;
  CcrStore store(2, [&] {
    if (fail) throw std::bad_alloc();
    return now++;
  });
  store.put_default("a", "1");
  store.put_default("b", "2");
  fail = true;
  EXPECT_THROW(store.put_default("c", "3"), std::bad_alloc);
  EXPECT_THROW(store.put_default("a", "changed"), std::bad_alloc);
  std::string handed(64, 'h');
  const nolvex::ccr::CcrPut put{"d", handed, 0, &handed};
  EXPECT_THROW(store.put_many(std::span(&put, 1)), std::bad_alloc);
  EXPECT_EQ(handed, std::string(64, 'h'));
  fail = false;
  EXPECT_EQ(store.size_for_test(), 2u);
  EXPECT_EQ(store.get_for_test("a")->content, "1");
  store.put_default("c", "3");  // still evicts the true oldest
  EXPECT_FALSE(store.get_for_test("a"));
  EXPECT_TRUE(store.get_for_test("b"));
}

// Puts into a store of 100 entries and 10 bytes, then what it holds.
struct BytePut {
  const char* key;
  std::string content;
};
struct ByteBoundCase {
  const char* name;
  std::vector<BytePut> puts;
  std::vector<const char*> held;  // in any order
  std::size_t bytes;
};

class CcrStoreByteBound : public ::testing::TestWithParam<ByteBoundCase> {};

TEST_P(CcrStoreByteBound, EvictsTheOldestUntilTheTextsFit) {
  const ByteBoundCase& c = GetParam();
  TickClock clock;
  CcrStore store(100, clock.fn(), 10);
  for (const BytePut& put : c.puts) store.put_default(put.key, put.content);
  EXPECT_EQ(store.size_for_test(), c.held.size());
  for (const char* key : c.held) EXPECT_TRUE(store.get_for_test(key)) << key;
  EXPECT_EQ(store.bytes_for_test(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CcrStoreByteBound,
    ::testing::Values(
        ByteBoundCase{"exactly_the_bound_fits", {{"a", "12345"}, {"b", "67890"}}, {"a", "b"}, 10},
        ByteBoundCase{"one_byte_more_evicts_the_oldest", {{"a", "12345"}, {"b", "6789"}, {"c", "xy"}}, {"b", "c"}, 6},
        ByteBoundCase{"a_large_text_evicts_several", {{"a", "123"}, {"b", "456"}, {"c", "789"}, {"d", "abcdefgh"}},
                      {"d"}, 8},
        ByteBoundCase{"a_text_of_the_bound_alone", {{"a", "1"}, {"big", std::string(10, 'x')}}, {"big"}, 10},
        ByteBoundCase{"a_text_past_the_bound_is_not_stored", {{"a", "1"}, {"huge", std::string(11, 'x')}}, {"a"}, 1},
        ByteBoundCase{"a_rewrite_that_grows_evicts_others", {{"a", "12"}, {"b", "34"}, {"a", "123456789"}}, {"a"}, 9},
        ByteBoundCase{"a_rewrite_that_shrinks_frees_room", {{"a", "123456"}, {"a", "1"}, {"b", "23456789"}},
                      {"a", "b"}, 9},
        ByteBoundCase{"empty_texts_cost_nothing", {{"a", std::string(10, 'x')}, {"b", ""}, {"c", ""}},
                      {"a", "b", "c"}, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// A batch is its puts in order under one reading of the clock: a key put
// twice ends with the second text, an oversized text is skipped, and
// eviction within the batch follows write order.
TEST(CcrStore, PutManyIsThePutsInOrderAtOneInstant) {
  TickClock clock;
  CcrStore store(3, clock.fn(), 10);
  const std::vector<nolvex::ccr::CcrPut> puts = {
      {"a", "1", 0}, {"b", "2", 0}, {"c", "3", 1}, {"a", "1 again", 1}, {"big", std::string_view("0123456789x"), 0},
      {"d", "4", 0}};
  store.put_many(puts);
  EXPECT_EQ(store.size_for_test(), 3u);
  EXPECT_FALSE(store.get_for_test("b"));  // the oldest write once a was rewritten
  EXPECT_FALSE(store.get_for_test("big"));
  for (const char* key : {"a", "c", "d"}) EXPECT_EQ(store.get_for_test(key)->created_ns, 100u) << key;
  EXPECT_EQ(store.get_for_test("a")->content, "1 again");
  EXPECT_EQ(store.get_for_test("a")->kind, 1);
  store.put_default("e", "5");  // the next call reads the clock once more, and evicts c
  EXPECT_EQ(store.get_for_test("e")->created_ns, 101u);
  EXPECT_FALSE(store.get_for_test("c"));
  store.put_many({});
  EXPECT_EQ(store.size_for_test(), 3u);
}

// A text the caller hands over is kept as it is, buffer and all, unless its
// buffer has far more room than text; a put that stores nothing, or that its
// own batch evicts, leaves the caller's text alone.
struct HandedCase {
  const char* name;
  std::size_t length;
  std::size_t room;  // reserved beyond the text
  std::size_t max_entries;
  std::size_t puts_after;  // other keys put after it in the same batch
  bool taken;
};

class CcrStoreHanded : public ::testing::TestWithParam<HandedCase> {};

TEST_P(CcrStoreHanded, KeepsTheBufferOrACopy) {
  const HandedCase& c = GetParam();
  TickClock clock;
  CcrStore store(c.max_entries, clock.fn(), 1000);
  std::string text;
  text.reserve(c.length + c.room);
  for (std::size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>('a' + i % 26));
  const std::string want = text;
  const char* const buffer = text.data();
  std::vector<std::string> others;
  for (std::size_t i = 0; i < c.puts_after; ++i) others.push_back(key_of(static_cast<int>(i)));
  std::vector<nolvex::ccr::CcrPut> puts = {{"handed", text, 1, &text}};
  for (const std::string& key : others) puts.push_back({key, "x", 0});
  store.put_many(puts);
  const auto entry = store.get_for_test("handed");
  const bool held = c.length <= 1000 && c.puts_after < c.max_entries;
  ASSERT_EQ(entry.has_value(), held);
  if (held) {
    EXPECT_EQ(entry->content, want);
    EXPECT_EQ(entry->kind, 1);
    EXPECT_EQ(store.bytes_for_test(), c.length + c.puts_after);
  }
  if (c.taken) {
    EXPECT_TRUE(text.empty());
  } else {
    EXPECT_EQ(text, want);
    EXPECT_EQ(text.data(), buffer);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CcrStoreHanded,
    ::testing::Values(HandedCase{"a_tight_buffer_is_taken", 800, 0, 10, 0, true},
                      HandedCase{"an_eighth_more_room_is_taken", 800, 100, 10, 0, true},
                      HandedCase{"more_room_than_that_is_copied", 800, 101, 10, 0, false},
                      HandedCase{"a_text_past_the_byte_bound_stays", 1001, 0, 10, 0, false},
                      HandedCase{"a_text_the_batch_evicts_stays", 800, 0, 3, 3, false},
                      HandedCase{"a_text_the_batch_keeps_is_taken", 800, 0, 3, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A handed text replaces an entry as a copy would, equal text or not.
TEST(CcrStore, HandedRewritesReplaceTheEntry) {
  TickClock clock;
  CcrStore store(10, clock.fn());
  store.put_default("k", "same text");
  for (const char* content : {"same text", "other text"}) {
    std::string text = content;
    const nolvex::ccr::CcrPut put{"k", text, 1, &text};
    store.put_many(std::span(&put, 1));
    EXPECT_EQ(store.get_for_test("k")->content, content);
    EXPECT_EQ(store.get_for_test("k")->kind, 1);
    EXPECT_EQ(store.bytes_for_test(), std::string_view(content).size());
    EXPECT_EQ(store.size_for_test(), 1u);
  }
}

// A digest stands for the text of the write that brought it, and for no
// later one: a text written without a digest (or a passing one) leaves the
// entry with none, so the first text's digest coming back finds it changed.
TEST(CcrStore, DigestsStandOnlyForTheTextTheyCameWith) {
  TickClock clock;
  CcrStore store(10, clock.fn());
  const Digest first = digest_of("first text");
  const auto put = [&](std::string_view content, const Digest* digest) {
    const nolvex::ccr::CcrPut one{"k", content, 0, nullptr, digest};
    store.put_many(std::span(&one, 1));
    return store.get_for_test("k")->content;
  };
  EXPECT_EQ(put("first text", &first), "first text");
  EXPECT_EQ(put("first text", &first), "first text");  // told by the digests
  EXPECT_EQ(put("other text", nullptr), "other text");
  EXPECT_EQ(put("first text", &first), "first text");
  const Digest other = digest_of("other text");
  EXPECT_EQ(put("other text", &other), "other text");
  EXPECT_EQ(put("first text", nullptr), "first text");  // compared, as without digests
  EXPECT_EQ(put("first text", &first), "first text");
  EXPECT_EQ(store.bytes_for_test(), 10u);
}

// The store against a plain model of its rules: a map of entries, and a
// linear pass for the oldest by instant and then write order, never the one
// just written. Random batches over a small key pool, a clock that mostly
// ticks but also stands still and goes back, and bounds small enough that
// most puts evict, so every place of the flat table and the age list moves.
// Batches of up to 24 puts pass the store's 8 entries, so that texts the
// batch itself evicts are written without their copies. Half the puts bring
// their text's digest, so rewrites are told by digests, by bytes, and by both.
TEST(CcrStore, MatchesAPlainModelUnderRandomBatches) {
  struct ModelEntry {
    std::string content;
    std::uint64_t created;
    std::uint64_t write;
    std::uint8_t kind;
  };
  constexpr std::size_t kMaxEntries = 8, kMaxBytes = 30;
  std::map<std::string, ModelEntry> model;
  std::size_t model_bytes = 0;
  std::uint64_t writes = 0;
  const auto model_put = [&](const std::string& key, const std::string& content, std::uint8_t kind,
                             std::uint64_t now) {
    if (content.size() > kMaxBytes) return;
    auto [it, added] = model.try_emplace(key);
    if (!added) model_bytes -= it->second.content.size();
    it->second = ModelEntry{content, now, ++writes, kind};
    model_bytes += content.size();
    while (model.size() > kMaxEntries || model_bytes > kMaxBytes) {
      auto oldest = model.end();
      for (auto e = model.begin(); e != model.end(); ++e) {
        if (e == it) continue;
        if (oldest == model.end() || std::pair(e->second.created, e->second.write) <
                                         std::pair(oldest->second.created, oldest->second.write)) {
          oldest = e;
        }
      }
      model_bytes -= oldest->second.content.size();
      model.erase(oldest);
    }
  };

  std::mt19937_64 rng(11);
  std::uint64_t now = 1000;
  CcrStore store(kMaxEntries, [&now] { return now; }, kMaxBytes);
  std::vector<std::string> pool;
  for (int i = 0; i < 40; ++i) pool.push_back("k" + std::to_string(i));
  for (int round = 0; round < 3000; ++round) {
    const int step = static_cast<int>(rng() % 10);
    now = step < 7 ? now + 1 : step < 9 ? now : now - rng() % 5;
    std::vector<std::string> keys, contents;
    std::vector<Digest> digests;
    std::vector<nolvex::ccr::CcrPut> puts;
    const std::size_t count = 1 + (rng() % 4 == 0 ? rng() % 24 : rng() % 5);
    for (std::size_t p = 0; p < count; ++p) {
      keys.push_back(pool[rng() % pool.size()]);
      contents.push_back(std::string(rng() % 12, static_cast<char>('a' + rng() % 3)));
      digests.push_back(digest_of(contents.back()));
    }
    for (std::size_t p = 0; p < count; ++p) {
      const auto kind = static_cast<std::uint8_t>(rng() % 2);
      puts.push_back({keys[p], contents[p], kind, nullptr, rng() % 2 == 0 ? &digests[p] : nullptr});
      model_put(keys[p], contents[p], kind, now);
    }
    store.put_many(puts);
    ASSERT_EQ(store.size_for_test(), model.size()) << round;
    ASSERT_EQ(store.bytes_for_test(), model_bytes) << round;
    for (const std::string& key : pool) {
      const auto got = store.get_for_test(key);
      const auto want = model.find(key);
      ASSERT_EQ(got.has_value(), want != model.end()) << round << " " << key;
      if (!got) continue;
      ASSERT_EQ(got->content, want->second.content) << round << " " << key;
      ASSERT_EQ(got->kind, want->second.kind) << round << " " << key;
      ASSERT_EQ(got->created_ns, want->second.created) << round << " " << key;
    }
  }
}

TEST(CcrStore, DefaultBoundIsSixtyFourMebibytes) {
  EXPECT_EQ(CcrStore().max_bytes(), std::size_t{64} << 20);
}

TEST(CcrStore, RealClockIsMonotonic) {
  CcrStore store;
  store.put_default("a", "1");
  store.put_default("b", "2");
  EXPECT_LE(store.get_for_test("a")->created_ns, store.get_for_test("b")->created_ns);
}

}  // namespace

#include "hash/deflate_model.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "hash/deflate_len.hpp"

namespace {

using nolvex::hash::DeflateLength;
using nolvex::hash::DeflateLengthJob;
using nolvex::hash::kDeflateJobSegmentBytes;
using nolvex::hash::modelled_deflate_len;

// The encoder the model stands for, run for real.
std::uint64_t zlib_len(std::string_view text) {
  DeflateLength d;
  d.feed(text);
  return d.finish();
}

std::string bytes(std::size_t n, std::uint32_t seed, const std::function<char(std::mt19937&, const std::string&)>& next) {
  std::mt19937 gen(seed);
  std::string s;
  s.reserve(n);
  while (s.size() < n) s.push_back(next(gen, s));
  return s;
}

std::string noise(std::size_t n, std::uint32_t seed = 1) {
  return bytes(n, seed, [](std::mt19937& g, const std::string&) { return static_cast<char>(g() & 0xff); });
}

// Copies from up to `reach` bytes back, with a new byte now and then: matches
// of every length and distance.
std::string echoes(std::size_t n, std::size_t reach, std::uint32_t seed = 2) {
  return bytes(n, seed, [reach](std::mt19937& g, const std::string& s) {
    if (s.size() < 8 || g() % 16 == 0) return static_cast<char>('a' + g() % 6);
    return s[s.size() - 1 - g() % std::min(s.size(), reach)];
  });
}

// Symbol counts that halve from one byte value to the next.
std::string skewed(std::size_t n, std::uint32_t seed = 3) {
  return bytes(n, seed, [](std::mt19937& g, const std::string&) {
    return static_cast<char>(std::countr_zero(g() | 0x80000000u));
  });
}

// Byte values drawn by rank to the power -1.2: so many code lengths of each
// size that the tree sending them must be cut to its seven-bit limit.
std::string zipf(std::size_t n, std::uint32_t seed = 11) {
  std::vector<double> weights;
  for (int rank = 1; rank <= 256; ++rank) weights.push_back(std::pow(rank, -1.2));
  std::discrete_distribution<int> draw(weights.begin(), weights.end());
  return bytes(n, seed, [&draw](std::mt19937& g, const std::string&) { return static_cast<char>(draw(g)); });
}

std::string lines_of_log(std::size_t n) {
  return bytes(n, 4, [](std::mt19937& g, const std::string& s) {
    static constexpr std::string_view kWords[] = {"INFO ", "WARN ", "ERROR ", "request ", "served ", "in ", "ms\n"};
    if (!s.empty() && s.back() == ' ' && g() % 3 == 0) return static_cast<char>('0' + g() % 10);
    const std::string_view w = kWords[g() % std::size(kWords)];
    return w[s.size() % w.size()];
  });
}

// A three-byte string met again exactly `distance` bytes later, in noise that
// matches nothing else.
std::string pair_at(std::size_t distance) {
  std::string s = noise(distance + 4000, 5);
  s.replace(1000, 3, "\x01\x02\x03");
  s.replace(1000 + distance, 3, "\x01\x02\x03");
  return s;
}

// Every string of three bytes over 64 letters once, each letter sent in six
// bits: text in which the encoder finds no match and still codes its blocks.
void de_bruijn(int t, int p, std::vector<int>& a, std::string& out) {
  constexpr int kLetters = 64;
  constexpr int kOrder = 3;
  if (t > kOrder) {
    if (kOrder % p == 0) {
      for (int j = 1; j <= p; ++j) out.push_back(static_cast<char>(0x40 + a[static_cast<std::size_t>(j)]));
    }
    return;
  }
  const auto ut = static_cast<std::size_t>(t);
  a[ut] = a[ut - static_cast<std::size_t>(p)];
  de_bruijn(t + 1, p, a, out);
  for (int j = a[ut - static_cast<std::size_t>(p)] + 1; j < kLetters; ++j) {
    a[ut] = j;
    de_bruijn(t + 1, t, a, out);
  }
}

// Two segments for the parse on threads, in text with no match.
// Just after the cut the run before it copies a block from before the cut,
// which the later run, not having seen it, takes as new bytes and hashes byte
// by byte. The two take the same steps after that, until the block's tail
// comes again exactly a window's reach from where the later run hashed it:
// only the later run can reach that far back, one step short of where the two
// first may be taken to agree.
std::string reach_back_across_the_cut() {
  constexpr std::size_t kCut = kDeflateJobSegmentBytes;
  constexpr std::size_t kReach = 32768 - 262;
  std::string once;
  std::vector<int> a(4, 0);
  de_bruijn(1, 1, a, once);
  // The same string comes again only that far on, beyond the window.
  std::string s;
  while (s.size() < 2 * kCut) s += once;
  s.resize(2 * kCut);
  std::string block = noise(600, 7);
  for (char& c : block) c = static_cast<char>(c | 0x80);
  s.replace(kCut - 20000, block.size(), block);
  s.replace(kCut + 10, block.size(), block);
  s.replace(kCut + 10 + 500 + kReach, 100, block.substr(500));
  return s;
}

struct Case {
  const char* name;
  std::string text;
};

std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char c : std::string_view(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class DeflateModel : public testing::TestWithParam<Case> {};

TEST_P(DeflateModel, CountsWhatZlibWrites) {
  const std::string& text = GetParam().text;
  EXPECT_EQ(modelled_deflate_len(text), zlib_len(text)) << GetParam().name << ", " << text.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DeflateModel,
    testing::Values(
        Case{"empty", ""}, Case{"one byte", "a"}, Case{"two bytes", "ab"}, Case{"three equal bytes", "aaa"},
        Case{"four equal bytes", "aaaa"}, Case{"longest match and one", std::string(259, 'z')},
        Case{"short repeats inserted", std::string("abcabcdabcdeabcabcdabcde") + "abcdabc"},
        Case{"a run across window moves", std::string(200000, 'q')},
        // Noise: stored blocks, and blocks begun before the window moved that
        // can no longer be stored.
        Case{"noise of one block", noise(16383)}, Case{"noise of a block and one", noise(16384)},
        Case{"noise past the first move", noise(65275)}, Case{"noise over several moves", noise(300000)},
        Case{"noise ending just short of a move", noise(65274 + 261)},
        Case{"echoes near", echoes(150000, 64)}, Case{"echoes across the window", echoes(400000, 40000)},
        Case{"skewed symbol counts", skewed(120000)}, Case{"code lengths cut to seven bits", zipf(200000)}, Case{"log lines", lines_of_log(500000)},
        Case{"match at the largest distance", pair_at(32506)},
        Case{"match just beyond it", pair_at(32507)}),
    case_name);

TEST(DeflateModelSweep, EverySizeUpToAFewBlocksOfMixedText) {
  // Small and odd sizes, where the window's end and the last block meet.
  const std::string text = echoes(70000, 3000, 9) + noise(30000, 10);
  for (std::size_t n : {0u, 5u, 100u, 261u, 262u, 263u, 4095u, 32506u, 32768u, 65273u, 65274u, 65275u, 65535u,
                        65536u, 65537u, 98304u, 99999u}) {
    const std::string_view head = std::string_view(text).substr(0, n);
    EXPECT_EQ(modelled_deflate_len(head), zlib_len(head)) << n;
  }
}

// On threads the parse is cut into segments that must be found to agree with
// the run before them; text that is one long run never agrees at the cut
// (each run's matches keep their own phase), and the earlier run must then
// parse on through the later segments.
class DeflateModelOnThreads : public testing::TestWithParam<Case> {};

TEST_P(DeflateModelOnThreads, CountsWhatZlibWrites) {
  const std::string& text = GetParam().text;
  const std::uint64_t expected = zlib_len(text);
  for (const unsigned workers : {1u, 2u, 3u, 8u}) {
    DeflateLengthJob job(text, workers);
    EXPECT_EQ(job.get(), expected) << GetParam().name << ", " << workers << " workers";
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeflateModelOnThreads,
                         testing::Values(Case{"log lines", lines_of_log(4 * kDeflateJobSegmentBytes + 12345)},
                                         Case{"echoes across the window", echoes(2 * kDeflateJobSegmentBytes + 5000, 40000)},
                                         Case{"noise", noise(2 * kDeflateJobSegmentBytes + 1000)},
                                         Case{"one long run", std::string(3 * kDeflateJobSegmentBytes, 'a')},
                                         Case{"a repeat reaching back across the cut", reach_back_across_the_cut()},
                                         Case{"too short for segments", lines_of_log(kDeflateJobSegmentBytes - 1)},
                                         Case{"too short for threads", lines_of_log(300000)}),
                         case_name);

TEST(DeflateModelOnThreadsStopped, DroppingAJobUnaskedStopsItsThreads) {
  // One run on one helper, and segments.
  for (const std::size_t size : {kDeflateJobSegmentBytes - 1000, 3 * kDeflateJobSegmentBytes}) {
    const std::string text = echoes(size, 40000);
    for (int i = 0; i < 3; ++i) {
      DeflateLengthJob job(text, 4);
    }
    DeflateLengthJob asked(text, 4);
    EXPECT_EQ(asked.get(), zlib_len(text)) << size;
    EXPECT_EQ(asked.get(), zlib_len(text)) << size;  // asked again: the same answer
  }
}

TEST(DeflateModelOnThreadsStopped, AThreadThatCannotBeHadLeavesTheLengthToTheCaller) {
  // The first run's helper starts; the second cannot be had, and fails only
  // once the first has had time to parse its segment and wait to meet it.
  const std::string text = lines_of_log(4 * kDeflateJobSegmentBytes);
  for (const int started : {0, 1, 2}) {
    int asked = 0;
    const DeflateLengthJob::ThreadStarter start = [&](std::function<void()> work) {
      if (asked++ < started) return std::thread(std::move(work));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    DeflateLengthJob job(text, 4, start);
    EXPECT_EQ(job.get(), zlib_len(text)) << started << " threads started";
  }
}

}  // namespace

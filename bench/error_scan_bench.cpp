// Speed of the error-word search over row texts, beside memchr for a byte the
// texts do not hold over the same texts (the cost of reading them once).
// Reads one text per line from each file given and prints, per file and
// scan, GB/s and the ratio against memchr; error_scan.py builds and runs it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engines/compression/smart_crusher/error_words.hpp"
#include "engines/compression/smart_crusher/error_words_scan.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Best seconds of one pass over the texts; `sink` keeps the results alive.
template <class Scan>
double best_pass(const std::vector<std::string_view>& texts, Scan scan, std::size_t& sink) {
  double best = 1e30;
  for (int round = 0; round < 7; ++round) {
    int passes = 0;
    const auto start = Clock::now();
    double elapsed = 0.0;
    do {
      for (std::string_view t : texts) sink += scan(t) ? 1 : 0;
      ++passes;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.05);
    best = std::min(best, elapsed / passes);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  using nolvex::compression::error_scan::portable;
  using nolvex::compression::error_scan::wide;
  using nolvex::compression::error_scan::wide_available;
  std::size_t sink = 0;
  std::printf("file\trows\tMB\tscan\tGB/s\tx memchr\n");
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a]);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    std::vector<std::string_view> texts(lines.begin(), lines.end());
    std::size_t bytes = 0, with_words = 0;
    for (std::string_view t : texts) {
      bytes += t.size();
      with_words += nolvex::compression::mentions_error_word(t) ? 1 : 0;
    }
    const auto bytes_of = [](std::string_view t) { return reinterpret_cast<const unsigned char*>(t.data()); };
    // Through a pointer the compiler cannot see through: memchr is pure, and
    // its calls would be moved out of the timing loop.
    static const void* (*volatile find_byte)(const void*, int, std::size_t) = [](const void* p, int c, std::size_t n) {
      return static_cast<const void*>(std::memchr(p, c, n));
    };
    const auto memchr_scan = [](std::string_view t) { return find_byte(t.data(), 1, t.size()) != nullptr; };
    const double peer = best_pass(texts, memchr_scan, sink);
    struct Named {
      const char* name;
      double seconds;
    };
    std::vector<Named> runs = {
        {"mentions_error_word", best_pass(texts, nolvex::compression::mentions_error_word, sink)},
        {"portable", best_pass(texts, [&](std::string_view t) { return portable(bytes_of(t), t.size()); }, sink)},
    };
    if (wide_available()) {
      runs.push_back({"wide", best_pass(texts, [&](std::string_view t) { return wide(bytes_of(t), t.size()); }, sink)});
    }
    const double gb = static_cast<double>(bytes) / 1e9;
    std::printf("%s\t%zu (%zu with words)\t%.2f\tmemchr\t%.2f\t1.00\n", argv[a], texts.size(), with_words, gb * 1e3,
                gb / peer);
    for (const Named& r : runs) {
      std::printf("%s\t\t\t%s\t%.2f\t%.2f\n", argv[a], r.name, gb / r.seconds, peer / r.seconds);
    }
  }
  return sink == 0 ? 0 : 0;
}

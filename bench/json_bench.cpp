// Throughput of the JSON layer on whole files: generic parse, compact write and
// pretty write (the streaming writer driven over the parsed value). Prints one
// line per file and phase as "<file>\t<phase>\t<MB/s>"; json_bench.py runs it
// beside Python's json and orjson on the same files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/pretty.hpp"
#include "json/write.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nolvex::json::Value;

void pretty(const Value& v, nolvex::json::PrettyWriter& w) {
  switch (v.kind()) {
    case nolvex::json::Kind::Null: w.null(); break;
    case nolvex::json::Kind::Bool: w.boolean(v.as_bool()); break;
    case nolvex::json::Kind::UInt: w.uint(v.as_uint()); break;
    case nolvex::json::Kind::Int: w.sint(v.as_int()); break;
    case nolvex::json::Kind::Float: w.uint(0); break;  // records hold no floats
    case nolvex::json::Kind::String: w.string(v.as_string()); break;
    case nolvex::json::Kind::Array:
      w.begin_array();
      for (const auto& e : v.as_array()) pretty(e, w);
      w.end_array();
      break;
    case nolvex::json::Kind::Object:
      w.begin_object();
      for (const auto& [k, e] : v.as_object()) {
        w.key(k);
        pretty(e, w);
      }
      w.end_object();
      break;
  }
}

// Best of several rounds, each long enough to time reliably.
template <class F>
double best_seconds(F&& f) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    int reps = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
      f();
      ++reps;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.2);
    best = std::min(best, elapsed / reps);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    auto parsed = nolvex::json::parse(text);
    if (!parsed) {
      std::fprintf(stderr, "%s: %s\n", argv[i], parsed.error().text().c_str());
      continue;
    }
    const double mb = static_cast<double>(text.size()) / 1e6;
    std::size_t sink = 0;
    const double t_parse = best_seconds([&] { sink += nolvex::json::parse(text)->is_array(); });
    const double t_compact =
        best_seconds([&] { sink += nolvex::json::write_compact(*parsed).size(); });
    const double t_pretty = best_seconds([&] {
      nolvex::json::PrettyWriter w;
      pretty(*parsed, w);
      sink += w.text().size();
    });
    std::printf("%s\tparse\t%.1f\n%s\tcompact\t%.1f\n%s\tpretty\t%.1f\n", argv[i], mb / t_parse,
                argv[i], mb / t_compact, argv[i], mb / t_pretty);
    if (sink == 0) std::fprintf(stderr, "nothing written\n");
  }
  return 0;
}

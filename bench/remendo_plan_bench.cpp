// Where the time of a repair plan goes: reading the two descriptions, the
// schema diff, the repository scan, the classification of every call site
// against every changed operation, and writing the plan, each timed on its
// own (best of a few runs). remendo_plan.py builds and runs it.
//
//   remendo_plan_bench OLD.json NEW.json ROOT CONFIG.json
//       the stages over real files, one line "stage seconds" each
//   remendo_plan_bench --grid
//       the classification alone over generated diffs and scans of growing
//       size, one line "operations call_sites seconds ns_per_pair" each
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engines/ast/callsite.hpp"
#include "engines/openapi/openapi.hpp"
#include "engines/remendo/planner.hpp"
#include "records/plan.hpp"
#include "records/scan_config.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace nolvex;

template <class Fn>
double best_seconds(Fn&& fn, int runs = 5) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int stages(const char* old_path, const char* new_path, const char* root, const char* config_path) {
  const std::string old_text = read_file(old_path), new_text = read_file(new_path);
  auto config = records::scan_config_argument(read_file(config_path));
  if (!config) {
    std::fprintf(stderr, "configuration: %s\n", config.error().c_str());
    return 1;
  }
  openapi::ApiSpec old_spec, new_spec;
  const double parse = best_seconds([&] {
    old_spec = *openapi::parse_openapi_spec(old_text);
    new_spec = *openapi::parse_openapi_spec(new_text);
  });
  openapi::SchemaDiffResult diff;
  const double diffing = best_seconds([&] { diff = openapi::diff_specs(old_spec, new_spec); });
  ast::CallsiteScan scan;
  const double scanning = best_seconds([&] { scan = ast::locate_callsites(root, *config); });
  records::MaintenancePlan plan;
  const double classify = best_seconds([&] { plan = remendo::plan_changes(diff, new_spec, scan); });
  std::string text;
  const double writing = best_seconds([&] { text = records::write_maintenance_plan(plan); });
  std::size_t whole_bytes = 0;
  const double whole = best_seconds([&] {
    whole_bytes = remendo::remendo_plan(old_text, new_text, root, read_file(config_path)).value().size();
  });
  std::printf("parse %.6f\ndiff %.6f\nscan %.6f\nclassify %.6f\nwrite %.6f\nwhole %.6f\n", parse, diffing,
              scanning, classify, writing, whole);
  std::printf("# %zu changed operations, %zu kept, %zu call sites, %zu bytes of plan\n",
              diff.endpoint_changes.size(), plan.impacted_endpoints.size(), scan.callsites.size(), whole_bytes);
  return 0;
}

// `operations` changed operations, each with one breaking change, and
// `sites` call sites spread over method calls that resolve, URLs, imports
// and patterns that resolve to nothing.
std::pair<openapi::SchemaDiffResult, openapi::ApiSpec> generated_diff(std::size_t operations) {
  openapi::SchemaDiffResult diff;
  openapi::ApiSpec spec;
  for (std::size_t i = 0; i < operations; ++i) {
    const std::string path = "/v1/res" + std::to_string(i);
    openapi::SpecEndpoint e;
    e.method = "post";
    e.path = path;
    spec.endpoints.emplace(openapi::endpoint_key("post", path), e);
    diff.endpoint_changes.push_back(openapi::EndpointDiff{
        path, "post",
        {openapi::SchemaChange{"parameters.a", openapi::change::ParameterRemoved{}, records::Severity::Breaking,
                               "Parameter 'a' was removed"}}});
  }
  std::ranges::sort(diff.endpoint_changes, openapi::compare_endpoint_diffs);
  spec.endpoint_count = spec.endpoints.size();
  diff.breaking_count = operations;
  return {std::move(diff), std::move(spec)};
}

ast::CallsiteScan generated_scan(std::size_t sites, std::size_t operations) {
  ast::CallsiteScan scan;
  for (std::size_t i = 0; i < sites; ++i) {
    ast::Callsite c;
    c.file_path = "src/file" + std::to_string(i / 100) + ".ts";
    c.line_number = i % 100 + 1;
    c.column = 1;
    const std::string res = "res" + std::to_string(i % (operations * 2));
    switch (i % 4) {
      case 0:
      case 1:
        c.kind = ast::CallsiteKind::MethodCall;
        c.matched_pattern = res + ".create";
        c.line_content = "  await client." + res + ".create({ amount: 1 });";
        break;
      case 2:
        c.kind = ast::CallsiteKind::UrlReference;
        c.matched_pattern = "api.example.com";
        c.line_content = "  fetch(\"https://api.example.com/v1/" + res + "\", opts);";
        break;
      default:
        c.kind = ast::CallsiteKind::Import;
        c.matched_pattern = "stripe";
        c.line_content = "import Stripe from 'stripe';";
        break;
    }
    scan.callsites.push_back(std::move(c));
  }
  return scan;
}

int grid() {
  for (std::size_t operations : {50, 100, 200}) {
    for (std::size_t sites : {1250, 2500, 5000}) {
      const auto [diff, spec] = generated_diff(operations);
      const ast::CallsiteScan scan = generated_scan(sites, operations);
      const double s = best_seconds([&] { (void)remendo::plan_changes(diff, spec, scan); }, 3);
      std::printf("%zu %zu %.6f %.1f\n", operations, sites, s, s * 1e9 / static_cast<double>(operations * sites));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--grid") == 0) return grid();
  if (argc == 5) return stages(argv[1], argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: remendo_plan_bench OLD NEW ROOT CONFIG | --grid\n");
  return 2;
}

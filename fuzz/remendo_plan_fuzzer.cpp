// Fuzzes the planning function whole: the input is cut at its first two NUL
// bytes into the old description, the new description and the scan
// configuration (each made strict UTF-8), planned over a small fixed tree
// written once into a temporary directory. A call gives a message (the
// configuration reader's or "JSON parse error: ...") or a plan that reads back
// equal, whose counts add up, and that the same call gives again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "engines/remendo/planner.hpp"
#include "fuzz_input.hpp"
#include "records/plan.hpp"

namespace {

using nolvex::fuzz::fail;

// Imports, a client binding, method calls, URLs, a comment and a type
// reference, in two languages.
const char* const kFiles[][2] = {
    {"src/pay.ts",
     "import Stripe from 'stripe';\nconst client = new Stripe(key);\n"
     "await client.charges.create({ amount });\nclient.customers.retrieve(id)\n"
     "fetch(\"https://api.example.com/v1/charges/ch_1?expand=x\")\n// https://api.example.com/v1/refunds\n"},
    {"app/jobs.py",
     "import stripe as st\nst.PaymentIntent.create(amount=1)\nclient[method](x)\nrequests.post(URL)\n"
     "U = 'https://api.example.com/v1/customers/cus_1'\n"},
    {"lib/x.go", "resp, err := http.Get(\"https://api.example.com/v1/payment_intents\")\n"},
};

// Holds the tree's path for the exit handler, which may run after the
// static string below is gone.
char tree_dir[] = "/tmp/nolvex-fuzz-plan-XXXXXX";

const std::string& tree_root() {
  static const std::string root = [] {
    if (mkdtemp(tree_dir) == nullptr) fail("no temporary directory for the fixed tree");
    for (const auto& [rel, text] : kFiles) {
      const std::filesystem::path path = std::filesystem::path(tree_dir) / rel;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << text;
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(tree_dir, ec);
    });
    return std::string(tree_dir);
  }();
  return root;
}

void check_plan(const nolvex::records::MaintenancePlan& plan) {
  std::uint64_t confirmed = 0;
  std::set<std::string> files;
  for (const auto& e : plan.impacted_endpoints) {
    if (e.confirmed_count != e.affected_callsites.size() ||
        e.false_positive_count != e.provably_unaffected_callsites.size() ||
        e.unresolvable_count != e.unresolved_callsites.size())
      fail("an endpoint count that is not the length of its list");
    if (e.confirmed_count + e.false_positive_count + e.unresolvable_count != e.total_sdk_references)
      fail("an endpoint whose verdicts do not add up to the call sites");
    if (e.severity == nolvex::records::Severity::Info) fail("an endpoint kept for Info changes alone");
    confirmed += e.confirmed_count;
    for (const auto& a : e.affected_callsites) files.insert(a.file_path);
  }
  if (confirmed != plan.total_affected_callsites) fail("a call-site total that is not the sum");
  if (files.size() != plan.total_affected_files) fail("a file total that is not the distinct files");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = nolvex::fuzz::strict_utf8(data, size);
  const std::size_t a = text.find('\0');
  const std::size_t b = a == std::string::npos ? std::string::npos : text.find('\0', a + 1);
  const std::string old_json = text.substr(0, a);
  const std::string new_json = a == std::string::npos ? old_json : text.substr(a + 1, b - a - 1);
  const std::string config = b == std::string::npos ? "{\"sdk_names\":[\"stripe\"],\"api_base_urls\":"
                                                      "[\"api.example.com\"],\"method_patterns\":"
                                                      "[\"charges.create\",\"customers.retrieve\",\"client[method]\"]}"
                                                    : text.substr(b + 1);

  const auto result = nolvex::remendo::remendo_plan(old_json, new_json, tree_root(), config);
  if (!result) {
    if (result.error().find(" at line ") == std::string::npos) fail("a message without the reader's position");
    return 0;
  }
  if (!nolvex::fuzz::is_strict_utf8(*result)) fail("a plan that is not strict UTF-8");
  const auto plan = nolvex::records::parse_maintenance_plan(*result);
  if (!plan) fail("a written plan that the plan reader rejects");
  if (nolvex::records::write_maintenance_plan(*plan) != *result) fail("a plan that does not read back equal");
  check_plan(*plan);
  if (nolvex::remendo::remendo_plan(old_json, new_json, tree_root(), config) != result)
    fail("a second call gave another plan");
  return 0;
}

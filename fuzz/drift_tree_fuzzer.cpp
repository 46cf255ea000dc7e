// Fuzzes the functions that read a whole repository (inventory, dependency
// graph, graph audit) on a small tree written from the input: records split by
// NUL bytes, each "name\ntext"; a name ending in "/" makes a folder, one
// starting with "@" a link to the rest of the name, and any other a file. The
// names are kept short and relative, so the tree stays in a fresh folder.
// Checks that every output is strict UTF-8 JSON and that a second call on the
// unchanged tree gives the same text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "engines/ast/callsite.hpp"
#include "engines/graph/audit.hpp"
#include "engines/graph/dependency_graph.hpp"
#include "engines/inventory/inventory.hpp"
#include "fuzz_input.hpp"
#include "json/parse.hpp"

namespace {

using nolvex::fuzz::fail;

// A record's name made safe to create below the root: no "..", no leading
// "/", at most a few levels.
std::string safe_name(std::string_view raw) {
  std::string out;
  std::size_t levels = 0;
  for (char c : raw.substr(0, 64)) {
    if (c == '/') {
      if (out.empty() || out.back() == '/' || ++levels > 3) continue;
    } else if (c == '.' && (out.empty() || out.back() == '/' || out.back() == '.')) {
      c = '_';
    }
    out += c;
  }
  return out;
}

void write_tree(const std::string& root, std::string_view input) {
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view record = input.substr(start, end - start);
    start = end + 1;
    const std::size_t eol = record.find('\n');
    const std::string_view head = record.substr(0, eol);
    const std::string_view body = eol == std::string_view::npos ? std::string_view() : record.substr(eol + 1);
    const bool link = head.starts_with("@");
    const std::string name = safe_name(link ? head.substr(1) : head);
    if (name.empty()) continue;
    const std::string path = root + "/" + name;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (name.back() == '/') {
      std::filesystem::create_directories(path, ec);
    } else if (link) {
      // The target stays inside the root: a name below it, or ".." to make a loop.
      const std::string target = body == ".." ? std::string("..") : safe_name(body);
      if (!target.empty()) (void)::symlink(target.c_str(), path.c_str());
    } else {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) continue;
      (void)!::write(fd, body.data(), body.size());
      ::close(fd);
    }
  }
}

void check_json(const std::string& text, const char* what) {
  if (!nolvex::fuzz::is_strict_utf8(text) || !nolvex::json::parse(text)) fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string pattern = (std::filesystem::temp_directory_path() / "nolvex-fuzz-tree-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 0;
  const std::string root = pattern;
  write_tree(root, std::string_view(reinterpret_cast<const char*>(data), size));

  const nolvex::inventory::CallsiteLocator locate = &nolvex::ast::locate_callsites;
  const std::string inventory = nolvex::inventory::inventory_scan(root, locate);
  const std::string graph = nolvex::graph::dependency_graph_build(root, locate);
  const std::string audit = nolvex::graph::dependency_graph_audit(root, locate);
  check_json(inventory, "an inventory that is not UTF-8 JSON");
  check_json(graph, "a graph that is not UTF-8 JSON");
  check_json(audit, "an audit that is not UTF-8 JSON");
  if (inventory != nolvex::inventory::inventory_scan(root, locate)) fail("a second inventory differs");
  if (audit != nolvex::graph::dependency_graph_audit(root, locate)) fail("a second audit differs");

  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}

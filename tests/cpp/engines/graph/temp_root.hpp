// Temporary repository roots for the tests that read files.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace nolvex::fixtures {

using Files = std::map<std::string, std::string>;

// A fresh directory under the system's temporary folder holding the given
// files, removed with everything below it at the end of the test.
class TempRoot {
 public:
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  explicit TempRoot(const Files& files = {}) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nolvex-root-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    for (const auto& [name, text] : files) write(name, text);
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  std::string path() const { return path_.string(); }
  std::filesystem::path at(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace nolvex::fixtures

#include "engines/sandbox/sandbox.hpp"

namespace nolvex::sandbox {

std::vector<std::pair<std::string, std::string>> check_supported() {
#if defined(__APPLE__)
  return {{"supported", "true"},
          {"platform", "macos"},
          {"details", "macOS Seatbelt sandbox available (sandbox_init API)"}};
#else
#if defined(__linux__)
  constexpr const char* platform = "linux";
#elif defined(_WIN32)
  constexpr const char* platform = "windows";
#elif defined(__FreeBSD__)
  constexpr const char* platform = "freebsd";
#else
  constexpr const char* platform = "unknown";
#endif
  return {{"supported", "false"},
          {"platform", platform},
          {"details", "Seatbelt sandbox is only available on macOS"}};
#endif
}

}  // namespace nolvex::sandbox

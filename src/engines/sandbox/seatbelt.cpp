#include "engines/sandbox/seatbelt.hpp"

#if defined(__APPLE__)

// libSystem's sandbox calls, declared here rather than taken from the SDK.
extern "C" {
int sandbox_init(const char* profile, std::uint64_t flags, char** errorbuf);
void sandbox_free_error(char* errorbuf);
}

namespace nolvex::sandbox {

const SeatbeltApi& platform_seatbelt() {
  static constexpr SeatbeltApi api{&::sandbox_init, &::sandbox_free_error};
  return api;
}

}  // namespace nolvex::sandbox

#else

#include <cstdlib>
#include <cstring>

namespace nolvex::sandbox {
namespace {

// No build flag, variable or argument leads this to return 0: a caller must
// never believe it is confined when it is not.
int stand_in_init(const char* /*profile*/, std::uint64_t /*flags*/, char** error) {
  if (error != nullptr) {
    char* text = static_cast<char*>(std::malloc(kSeatbeltMissing.size() + 1));
    if (text != nullptr) {
      std::memcpy(text, kSeatbeltMissing.data(), kSeatbeltMissing.size());
      text[kSeatbeltMissing.size()] = '\0';
    }
    *error = text;
  }
  return -1;
}

void stand_in_free_error(char* error) { std::free(error); }

}  // namespace

const SeatbeltApi& platform_seatbelt() {
  static constexpr SeatbeltApi api{&stand_in_init, &stand_in_free_error};
  return api;
}

}  // namespace nolvex::sandbox

#endif

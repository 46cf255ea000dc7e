// The one seam to the platform's Seatbelt calls. On macOS it holds the
// system's sandbox_init and sandbox_free_error; everywhere else a stand-in
// that never confines and never reports success, whatever it is given.
#pragma once

#include <cstdint>
#include <string_view>

namespace nolvex::sandbox {

struct SeatbeltApi {
  // 0 when the profile now confines the process; otherwise failure, with
  // *error set to a text to release through free_error, or left null.
  int (*init)(const char* profile, std::uint64_t flags, char** error);
  void (*free_error)(char* error);
};

inline constexpr std::string_view kSeatbeltMissing =
    "Seatbelt is not available on this system; the process was not confined";

const SeatbeltApi& platform_seatbelt();

}  // namespace nolvex::sandbox

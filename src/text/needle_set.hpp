// Which of a fixed set of texts occur in a longer one, in one pass over it:
// each text is looked for by a three-byte window of its own (the one made of
// the rarest bytes in source code), all windows at once sixteen positions a
// step through nibble tables, and a window hit is confirmed by comparing the
// whole text. Windows are met in text order, so the first confirmed hit of a
// text is its first occurrence. A scan asks this of every file and of every
// line of the files that hold any.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nolvex::text {

class NeedleSet {
 public:
  explicit NeedleSet(std::span<const std::string> needles);

  std::size_t size() const { return needles_.size(); }

  // first[i] becomes the offset of the first occurrence of needle i in
  // `text`, or npos when it has none.
  void find_first(std::string_view text, std::vector<std::size_t>& first) const;

 private:
  struct Needle {
    std::string text;
    std::size_t window = 0;  // offset of its three-byte window
  };
  void find_first_portable(std::string_view text, std::vector<std::size_t>& first) const;
  void find_first_ssse3(std::string_view text, std::vector<std::size_t>& first) const;
  void step_ssse3(const char* bytes, std::size_t p, std::string_view text, unsigned& active,
                  std::vector<std::size_t>& first) const;

  std::vector<Needle> needles_;
  std::vector<std::size_t> short_;  // shorter than a window: searched one by one
  // For window byte k: which buckets accept a low (high) nibble value.
  std::array<std::array<std::uint8_t, 16>, 3> low_{}, high_{};
  std::array<std::vector<std::size_t>, 8> buckets_;
};

}  // namespace nolvex::text

#include "engines/compression/smart_crusher/error_words.hpp"

#include <string>

#include "text/unicode.hpp"

namespace nolvex::compression {

bool mentions_error_word(std::string_view text) {
  const std::string lowered = text::to_lower(text);
  for (std::string_view word : ERROR_WORDS) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace nolvex::compression

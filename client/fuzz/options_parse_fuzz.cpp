// Feeds arbitrary text to the options reader. Whatever it accepts must write back to text that reads as the very
// same options, and writing is stable from then on.
#include "options.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto options = velkrin::client::Options::parse(text);
  if (!options) {
    return 0;
  }
  const std::string written = options->to_json();
  const auto again = velkrin::client::Options::parse(written);
  if (!again || *again != *options || again->to_json() != written) {
    std::fputs("accepted options do not survive writing and reading back\n", stderr);
    std::abort();
  }
  return 0;
}

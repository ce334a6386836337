// Feeds arbitrary bytes to decode_frames for both message enums. Besides the sanitizers' checks it verifies that
// every decoded message re-encodes to bytes that decode to a message with the very same encoding.
#include "fuzz_input.hpp"
#include "proto/frame.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using velkrin::decode_frames;
using velkrin::encode;

template <class Msg> void check(std::vector<std::uint8_t> buffer) {
  const std::size_t before = buffer.size();
  auto msgs = decode_frames<Msg>(buffer);
  if (buffer.size() > before) {
    std::fputs("decode_frames grew the buffer\n", stderr);
    std::abort();
  }
  if (!msgs) {
    if (msgs.error().text.empty()) {
      std::fputs("a decode failure without a text\n", stderr);
      std::abort();
    }
    return;
  }
  for (const Msg& m : *msgs) {
    std::vector<std::uint8_t> frame = encode(m);
    const std::vector<std::uint8_t> first = frame;
    auto again = decode_frames<Msg>(frame);
    if (!again || again->size() != 1 || !frame.empty() || encode(again->front()) != first) {
      std::fputs("a decoded message does not survive encode and decode\n", stderr);
      std::abort();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t mode = data[0];
  auto buffer = velkrin::fuzz::buffer_of(mode, std::span<const std::uint8_t>(data + 1, size - 1));
  if ((mode & velkrin::fuzz::kClient) != 0) {
    check<velkrin::ClientMessage>(std::move(buffer));
  } else {
    check<velkrin::ServerMessage>(std::move(buffer));
  }
  return 0;
}

// Writes the fuzz seed corpus: every round-trip sample message as a lone payload and, all of them together, as a
// raw receive buffer of frames. Usage: proto_fuzz_corpus <directory>
#include "fuzz_input.hpp"
#include "proto/codec.hpp"
#include "proto/frame.hpp"
#include "samples.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Seeds beyond this size only slow the fuzzer down; counts are bounded by the bytes left, not by input size.
constexpr std::size_t kMaxSeed = 16384;

bool write(const std::filesystem::path& path, std::uint8_t mode, const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() + 1 > kMaxSeed) {
    return true;
  }
  std::ofstream out(path, std::ios::binary);
  out.put(static_cast<char>(mode));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

template <class Msg>
bool write_all(const std::filesystem::path& dir, const std::vector<Msg>& msgs, std::uint8_t mode, const char* prefix) {
  bool ok = true;
  std::vector<std::uint8_t> frames;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    ok = write(dir / (prefix + std::to_string(i)), mode, velkrin::wire::encode_value(msgs[i])) && ok;
    const auto frame = velkrin::encode(msgs[i]);
    if (frames.size() + frame.size() < kMaxSeed / 2) {
      frames.insert(frames.end(), frame.begin(), frame.end());
    }
  }
  return write(dir / (std::string(prefix) + "frames"), static_cast<std::uint8_t>(mode | velkrin::fuzz::kRaw), frames) &&
         ok;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  const bool ok = write_all(dir, velkrin::samples::server_messages(), 0, "server_") &&
                  write_all(dir, velkrin::samples::client_messages(), velkrin::fuzz::kClient, "client_");
  if (!ok) {
    std::fprintf(stderr, "cannot write the corpus into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}

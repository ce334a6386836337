// Feeds arbitrary command lines to the viewer program's argument reader: the input is split at NUL bytes into
// arguments. Every answer must be one of the four kinds, an error must say why, and a configuration must keep
// its models inside the asset folder.
#include "viewer/args.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace {

void fail(const char* why) {
  std::fputs(why, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkrin::client::viewer;
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  const base::Result<ViewerArgs> parsed = parse_viewer_args(args);
  if (!parsed) {
    if (parsed.error().message.empty()) {
      fail("an argument error without a text");
    }
    return 0;
  }
  if (const auto* cfg = std::get_if<ViewerCfg>(&*parsed)) {
    for (const Subject& s : cfg->subjects) {
      if (!inside_asset_folder(s.model)) {
        fail("a model path that leaves the asset folder was accepted");
      }
      for (const std::string& stem : s.wear) {
        if (!inside_asset_folder(model_path(stem))) {
          fail("an outfit part that leaves the asset folder was accepted");
        }
      }
    }
    if (cfg->anims && !inside_asset_folder(*cfg->anims)) {
      fail("an animation file that leaves the asset folder was accepted");
    }
  }
  return 0;
}

// The model viewer program: reads its command line into a viewer configuration and runs the viewer (see
// `velkrin_viewer --help`). The game program takes no arguments; only this one does.
#include "viewer/args.hpp"
#include "viewer/strip.hpp"
#include "viewer/viewer.hpp"

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

int main(int argc, char** argv) {
  using namespace velkrin::client::viewer;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fwrite(usage().data(), 1, usage().size(), stdout);
    return 0;
  }
  base::Result<ViewerArgs> read = parse_viewer_args(args);
  if (!read) {
    std::fprintf(stderr, "velkrin_viewer: %s (see --help)\n", read.error().message.c_str());
    return 2;
  }
  ViewerArgs& parsed = *read;
  if (std::holds_alternative<HelpRequest>(parsed)) {
    std::fwrite(usage().data(), 1, usage().size(), stdout);
    return 0;
  }
  if (const auto* listing = std::get_if<ListModelsRequest>(&parsed)) {
    for (const std::string& name : list_models(asset_dir(), listing->filter)) {
      std::printf("%s\n", name.c_str());
    }
    return 0;
  }
  ViewerCfg& cfg = *std::get_if<ViewerCfg>(&parsed); // the one alternative left
  if (cfg.strip) {
    if (const auto clash = strip_name_clash(*cfg.strip)) {
      std::fprintf(stderr, "velkrin_viewer: %s (see --help)\n", clash->c_str());
      return 2;
    }
  }
  return run(std::move(cfg));
}

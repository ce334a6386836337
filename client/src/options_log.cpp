// The game's own load and save of the options: the same as the plain ones, with what went wrong in the log.
#include "engine/log/log.hpp"
#include "options.hpp"

namespace velkrin::client {

Options Options::load() {
  OptionsLoad loaded = read_from(kOptionsFile);
  if (!loaded.problem.empty()) {
    engine::log::warn("{}", loaded.problem);
  }
  return std::move(loaded.options);
}

void Options::save() const {
  if (const std::optional<std::string> problem = save_to(kOptionsFile)) {
    engine::log::warn("{}", *problem);
  }
}

} // namespace velkrin::client

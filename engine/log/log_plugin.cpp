#include "engine/log/log_plugin.hpp"

#include <vector>

namespace engine {
namespace {

// Spans nest per system: begin opens, end closes; the commands step gets its own span.
class SystemSpans final : public SystemHooks {
public:
  void system_begin(const System& s) override { open("system", s); }
  void system_end(const System&) override { close(); }
  void commands_begin(const System& s) override { open("system_commands", s); }
  void commands_end(const System&) override { close(); }

private:
  void open(const char* what, const System& s) {
    if (!log::spans_wanted(log::Level::Info)) {
      open_.emplace_back(log::Level::Off, what); // inactive placeholder keeps begin/end paired
      return;
    }
    open_.emplace_back(log::Level::Info, what, std::initializer_list<log::Field>{{"name", s.name()}});
  }
  void close() {
    if (!open_.empty())
      open_.pop_back();
  }
  std::vector<log::Span> open_;
};

} // namespace

void LogPlugin::build(App& app) const {
  log::set_level(level);
  if (custom_layer) {
    if (auto layer = custom_layer())
      log::add_layer(std::move(layer));
  }
  app.add_system_hooks(std::make_shared<SystemSpans>());
}

} // namespace engine

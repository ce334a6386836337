// The asset server: turns paths relative to the asset folder into handles at once, reads and decodes the files on
// worker threads, and hands finished assets to the stores when the main thread calls apply() once per frame.
// Requests are de-duplicated by path (and load settings); a failure is logged once and never retried.
#pragma once

#include "base/result.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/label_sink.hpp"

#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace engine {

enum class LoadState : std::uint8_t {
  NotLoaded, // not requested through the server, or released since
  Loading,
  Loaded,
  Failed,
};

struct AssetServerSettings {
  // A relative root is taken relative to the working directory at construction, as the folder was chosen.
  std::filesystem::path root = "assets";
  unsigned worker_threads = 2;
  // A larger file fails before any of it is read. No loader takes more: a glTF binary records its length in 32 bits.
  std::uint64_t max_file_bytes = UINT32_MAX;
};

class AssetServer {
public:
  template <class T>
  using Loader =
      std::function<base::Result<T>(std::span<const std::uint8_t> bytes, const std::any& settings, LabelSink& sink)>;

  explicit AssetServer(const AssetServerSettings& settings = {});
  AssetServer(AssetServer&& other) noexcept;
  AssetServer& operator=(AssetServer&& other) noexcept;
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;
  ~AssetServer();

  [[nodiscard]] const std::filesystem::path& root() const;

  // Registers the loader of files with these (lower-case) extensions; a later registration replaces an earlier one.
  template <class T>
  // NOLINTNEXTLINE(performance-unnecessary-value-param): moved from; clang-tidy 14 misses it in a dependent call
  void register_loader(std::initializer_list<std::string_view> extensions, std::string type_name, Loader<T> loader) {
    ErasedLoader erased = [loader = std::move(loader)](std::span<const std::uint8_t> bytes, const std::any& settings,
                                                       LabelSink& sink) -> base::Result<LabelSink::Inserter> {
      base::Result<T> result = loader(bytes, settings, sink);
      if (!result.ok()) {
        return std::move(result).error();
      }
      auto shared = std::make_shared<T>(std::move(result.value()));
      return LabelSink::Inserter([shared](AssetStores& stores, const std::shared_ptr<detail::HandleCore>& core) {
        stores.get<T>().insert(core, std::move(*shared));
      });
    };
    add_loader(std::vector<std::string>(extensions.begin(), extensions.end()), asset_type_key<T>(),
               std::move(type_name), std::move(erased));
  }

  // Returns at once; the asset arrives in Assets<T> on a later apply(). "file#label" asks for a sub-asset.
  // An empty handle means the same path was already requested as another type (logged once). Safe from any
  // thread; read access to the server is enough.
  template <class T> [[nodiscard]] Handle<T> load(std::string_view path) const {
    return Handle<T>::adopt(request(path, asset_type_key<T>(), {}, {}));
  }
  // As load(), with loader settings; S has `std::string key() const` (empty for the defaults). Requests that differ
  // in settings are separate assets.
  template <class T, class S> [[nodiscard]] Handle<T> load_with(std::string_view path, S settings) const {
    std::string key = settings.key();
    return Handle<T>::adopt(request(path, asset_type_key<T>(), std::any(std::move(settings)), key));
  }

  [[nodiscard]] LoadState load_state(AssetId id) const;
  template <class T> [[nodiscard]] LoadState load_state(const Handle<T>& handle) const {
    return load_state(handle.id());
  }
  // Why a failed asset failed; empty otherwise.
  [[nodiscard]] std::string load_error(AssetId id) const;

  // Main thread, once per frame: moves every finished load into the stores and updates the load states.
  // Returns the number of finished file loads handled.
  std::size_t apply(AssetStores& stores);

  [[nodiscard]] std::size_t loads_in_flight() const;
  // Blocks until no load is queued or running (tools and tests; a frame never calls this). False on timeout.
  bool wait_idle(std::chrono::milliseconds timeout);

private:
  using ErasedLoader =
      std::function<base::Result<LabelSink::Inserter>(std::span<const std::uint8_t>, const std::any&, LabelSink&)>;
  struct Inner;

  std::shared_ptr<detail::HandleCore> request(std::string_view path, AssetTypeKey type, std::any settings,
                                              const std::string& settings_key) const;
  void add_loader(std::vector<std::string> extensions, AssetTypeKey type, std::string type_name, ErasedLoader loader);
  void shutdown();

  std::shared_ptr<Inner> inner_;
  std::vector<std::thread> workers_;
};

} // namespace engine

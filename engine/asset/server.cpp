/*
 * Loads files on worker threads and hands the results over on the thread that calls apply. A
 * request returns a handle core at once and queues a job; a worker reads and decodes the file into
 * closures that insert the values, and apply runs those closures and settles each slot's state.
 * Slots, jobs and results are shared under one mutex, which is released while a file is decoded or
 * a value is inserted. A slot refers to its asset weakly, whereas a failure is pinned so that
 * repeated requests find it.
 */
#include "engine/asset/server.hpp"

#include "engine/asset/asset_path.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/asset/log.hpp"

#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace engine {

struct AssetServer::Inner {
  // One entry is shared by all extensions of a registration and by queued jobs, so replacing an
  // extension's loader does not affect jobs that are already queued.
  struct LoaderEntry {
    AssetTypeKey type = nullptr;
    std::string type_name;
    ErasedLoader run;
  };

  // One requested key: "file", "file?settings" or either of those with "#label".
  struct Slot {
    // The slot alone keeps no asset alive: once the last reference goes this expires, and the next
    // request for the key replaces the slot.
    std::weak_ptr<detail::HandleCore> weak;
    std::shared_ptr<detail::HandleCore> pin; // failed assets stay pinned: a repeated request gets the same failure
    AssetTypeKey type = nullptr;
    LoadState state = LoadState::Loading;
    std::string error;
    std::string file_key; // for a labelled slot, the file it comes from
    AssetId id;

    [[nodiscard]] std::shared_ptr<detail::HandleCore> live() const {
      auto core = weak.lock();
      return core ? core : pin;
    }
  };

  struct Job {
    std::string file_key;
    std::string file;
    std::any settings;
    std::shared_ptr<const LoaderEntry> loader;
    // Keeps the file's id alive during the load even if the requester drops its handle; run moves
    // it on into Finished.
    std::shared_ptr<detail::HandleCore> core;
  };

  // A sub-asset waiting for apply. Holding the core keeps the label's slot from expiring in
  // between.
  struct Produced {
    std::string key; // empty when the label was already requested as another type
    std::shared_ptr<detail::HandleCore> core;
    LabelSink::Inserter insert;
  };

  struct Finished {
    std::string file_key;
    std::string file;
    std::shared_ptr<detail::HandleCore> core;
    bool ok = false;
    std::string error;
    LabelSink::Inserter insert;
    std::vector<Produced> produced;
    std::vector<std::string> warnings;
  };

  // Collects what one file yields, on a worker thread. It registers labels in the slots but leaves
  // the stores alone: the inserters wait in produced until apply runs them.
  class Sink final : public LabelSink {
  public:
    Sink(Inner& inner, const std::string& file_key) : inner_(inner), file_key_(file_key) {}
    void warn(std::string message) override { warnings.push_back(std::move(message)); }

    std::vector<Produced> produced;
    std::vector<std::string> warnings;

  protected:
    std::shared_ptr<detail::HandleCore> add_erased(std::string_view label, AssetTypeKey type,
                                                   Inserter insert) override {
      std::string key = file_key_ + "#" + std::string(label);
      std::shared_ptr<detail::HandleCore> core;
      bool registered = true;
      {
        std::lock_guard lock(inner_.mu);
        if (auto it = inner_.slots.find(key); it != inner_.slots.end()) {
          if (auto live = it->second.live()) {
            // The label was requested before the loader reached it. Reusing that core makes the
            // handles already given out refer to the value produced now.
            if (it->second.type == type) {
              core = std::move(live);
            } else {
              // The key belongs to a request of another type. The sub-asset still gets a core and
              // reaches the stores, so the file's own handles to it work, but no key leads to it.
              registered = false;
            }
          } else {
            inner_.forget(it);
          }
        }
        if (!core) {
          core = make_core();
          if (registered) {
            inner_.add_slot(key, core, type, LoadState::Loading, file_key_);
            inner_.labels_of[file_key_].push_back(key);
          }
        }
      }
      produced.push_back(Produced{registered ? std::move(key) : std::string(), core, std::move(insert)});
      return core;
    }

  private:
    Inner& inner_;
    // Refers to the Finished that run is filling, which must outlive the sink.
    const std::string& file_key_;
  };

  static std::shared_ptr<detail::HandleCore> make_core() {
    return std::make_shared<detail::HandleCore>(detail::HandleCore{AssetId::next()});
  }

  // Callers hold `mu`.
  Slot& add_slot(const std::string& key, const std::shared_ptr<detail::HandleCore>& core, AssetTypeKey type,
                 LoadState state, std::string file_key) {
    // Overwrites the whole slot. An expired slot under this key must go through forget first, or
    // its old id would stay behind in key_of.
    Slot& slot = slots[key];
    slot = Slot{core, nullptr, type, state, {}, std::move(file_key), core->id};
    key_of[core->id] = key;
    return slot;
  }
  void forget(std::unordered_map<std::string, Slot>::iterator it) {
    key_of.erase(it->second.id);
    slots.erase(it);
  }
  // Records a failure as an asset of its own: the caller gets a core whose state is Failed, and
  // the pin keeps the slot alive so that asking again neither retries nor logs again. Callers hold
  // mu.
  std::shared_ptr<detail::HandleCore> add_failed(const std::string& key, AssetTypeKey type, std::string error,
                                                 std::string file_key, bool log) {
    auto core = make_core();
    Slot& slot = add_slot(key, core, type, LoadState::Failed, std::move(file_key));
    slot.pin = core;
    if (log) {
      asset_log(AssetLogLevel::Error, fmt::format("asset '{}' failed: {}", key, error));
    }
    slot.error = std::move(error);
    return core;
  }

  void worker_loop() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mu);
        work_cv.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (stopping) {
          return;
        }
        job = std::move(jobs.front());
        jobs.pop_front();
        // Counted under the same lock that takes the job, so wait_idle cannot see an empty queue
        // and no running job while this one is in between.
        ++running;
      }
      Finished done = run(job);
      {
        std::lock_guard lock(mu);
        finished.push_back(std::move(done));
        --running;
      }
      idle_cv.notify_all();
    }
  }

  // Runs without mu, so other workers and requests go on meanwhile. Each failure comes back as an
  // error text in the result, for apply to record.
  Finished run(Job& job) {
    Finished out;
    out.file_key = job.file_key;
    out.file = job.file;
    out.core = std::move(job.core);

    const std::filesystem::path full = root / std::filesystem::path(job.file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(full, ec)) {
      out.error = std::filesystem::exists(full, ec) ? "not a regular file" : "file not found";
      return out;
    }
    std::vector<std::uint8_t> bytes;
    {
      std::ifstream in(full, std::ios::binary);
      if (!in) {
        out.error = "cannot open the file";
        return out;
      }
      in.seekg(0, std::ios::end);
      const std::streamoff size = in.tellg();
      in.seekg(0, std::ios::beg);
      // tellg gives -1 on failure. Tested before the unsigned cast below, which would turn it into
      // a huge number and report the file as too large.
      if (size < 0) {
        out.error = "cannot read the file";
        return out;
      }
      if (static_cast<std::uint64_t>(size) > max_file_bytes) {
        out.error = fmt::format("file too large: {} bytes, at most {} are read", size, max_file_bytes);
        return out;
      }
      try {
        bytes.resize(static_cast<std::size_t>(size));
      } catch (const std::bad_alloc&) {
        // Out of the worker thread it would end the program; only this file fails.
        out.error = fmt::format("out of memory for the file's {} bytes", size);
        return out;
      }
      if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        out.error = "cannot read the file";
        return out;
      }
    }

    Sink sink(*this, out.file_key);
    try {
      base::Result<LabelSink::Inserter> result = job.loader->run(bytes, job.settings, sink);
      if (result.ok()) {
        out.ok = true;
        out.insert = std::move(result.value());
      } else {
        out.error = std::move(result).error().message;
      }
    } catch (const std::exception& e) {
      // Third-party decoders may throw (allocation failures on absurd sizes); the file just fails.
      out.error = std::string("decoder error: ") + e.what();
    }
    // Taken even when the loader failed: labels it had already registered are still Loading, and
    // apply has to settle them.
    out.produced = std::move(sink.produced);
    out.warnings = std::move(sink.warnings);
    return out;
  }

  // Drops slots whose asset nobody refers to, then label lists left without slots. Loading slots
  // stay even when expired, because apply still has to settle them. Callers hold mu.
  void prune() {
    for (auto it = slots.begin(); it != slots.end();) {
      const Slot& slot = it->second;
      if (!slot.pin && slot.state != LoadState::Loading && slot.weak.expired()) {
        key_of.erase(slot.id);
        it = slots.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = labels_of.begin(); it != labels_of.end();) {
      std::erase_if(it->second, [&](const std::string& key) { return !slots.contains(key); });
      it = it->second.empty() ? labels_of.erase(it) : std::next(it);
    }
    // Doubling spreads the cost of the full scan: 300 slots left means the next scan comes after
    // 600, while 100 left gives the minimum of 256.
    prune_at = std::max<std::size_t>(256, slots.size() * 2);
  }

  // This and max_file_bytes are set before the workers start and do not change afterwards, so they
  // are read without the lock.
  std::filesystem::path root;
  std::uint64_t max_file_bytes = 0;
  mutable std::mutex mu;
  std::condition_variable work_cv;
  std::condition_variable idle_cv;
  bool stopping = false;
  std::deque<Job> jobs;
  std::size_t running = 0;
  std::vector<Finished> finished;
  std::unordered_map<std::string, std::shared_ptr<const LoaderEntry>> loaders;
  std::unordered_map<std::string, Slot> slots;
  std::unordered_map<AssetId, std::string> key_of;
  std::unordered_map<std::string, std::vector<std::string>> labels_of;
  std::unordered_set<std::string> conflicts_logged;
  std::size_t prune_at = 256;
};

AssetServer::AssetServer(const AssetServerSettings& settings) : inner_(std::make_shared<Inner>()) {
  std::error_code ec;
  inner_->root = settings.root.is_absolute() ? settings.root : std::filesystem::absolute(settings.root, ec);
  if (ec) {
    inner_->root = settings.root;
  }
  inner_->max_file_bytes = settings.max_file_bytes;
  register_image_loader(*this);
  const unsigned count = settings.worker_threads == 0 ? 1 : settings.worker_threads;
  for (unsigned i = 0; i < count; ++i) {
    // Workers share ownership of Inner and do not point at the server, so the server can be moved
    // while they run.
    workers_.emplace_back([inner = inner_] { inner->worker_loop(); });
  }
}

AssetServer::AssetServer(AssetServer&& other) noexcept
    : inner_(std::move(other.inner_)), workers_(std::move(other.workers_)) {}

AssetServer& AssetServer::operator=(AssetServer&& other) noexcept {
  if (this != &other) {
    shutdown();
    inner_ = std::move(other.inner_);
    workers_ = std::move(other.workers_);
  }
  return *this;
}

AssetServer::~AssetServer() {
  shutdown();
}

// Discards queued jobs, lets each worker finish the file it is on, and joins them. A server that
// has been moved from has no Inner, hence the test.
void AssetServer::shutdown() {
  if (inner_) {
    {
      std::lock_guard lock(inner_->mu);
      inner_->stopping = true;
      inner_->jobs.clear();
    }
    inner_->work_cv.notify_all();
  }
  for (auto& worker : workers_) {
    worker.join();
  }
  workers_.clear();
  detail::note_reference_drop(); // the dropped jobs' references
}

const std::filesystem::path& AssetServer::root() const {
  return inner_->root;
}

void AssetServer::add_loader(std::vector<std::string> extensions, AssetTypeKey type, std::string type_name,
                             ErasedLoader loader) {
  auto entry =
      std::make_shared<const Inner::LoaderEntry>(Inner::LoaderEntry{type, std::move(type_name), std::move(loader)});
  std::lock_guard lock(inner_->mu);
  for (auto& ext : extensions) {
    // A later registration for the same extension replaces the earlier one.
    inner_->loaders[std::move(ext)] = entry;
  }
}

// Finds or creates the slot for a path. A live slot of the same type is returned as it is, whether
// loading, loaded or failed; one of another type gives null, logged once per key. Otherwise a new
// slot is made: Failed at once for a bad path, an unknown extension or a wrong type, else Loading.
// The lock is held throughout, so two simultaneous requests for a key cannot both start a load.
std::shared_ptr<detail::HandleCore> AssetServer::request(std::string_view path, AssetTypeKey type, std::any settings,
                                                         const std::string& settings_key) const {
  Inner& in = *inner_;
  auto parsed = parse_asset_path(path);
  std::lock_guard lock(in.mu);

  std::string file_key;
  std::string key;
  if (parsed.ok()) {
    // With settings key "s", "a.glb#Scene0" gives the file key "a.glb?s" and the key
    // "a.glb?s#Scene0"; without settings they are "a.glb" and "a.glb#Scene0".
    file_key = parsed.value().file + (settings_key.empty() ? "" : "?" + settings_key);
    key = parsed.value().label.empty() ? file_key : file_key + "#" + parsed.value().label;
  } else {
    // A path that does not parse still needs a key, so that its failure is found again on the next
    // request.
    key = "!" + std::string(path);
  }

  if (auto it = in.slots.find(key); it != in.slots.end()) {
    if (auto live = it->second.live()) {
      if (it->second.type != type) {
        if (in.conflicts_logged.insert(key).second) {
          asset_log(AssetLogLevel::Error, fmt::format("asset '{}' is requested as two different types", key));
        }
        return nullptr;
      }
      return live;
    }
    in.forget(it);
  }

  if (!parsed.ok()) {
    return in.add_failed(key, type, parsed.error().message, {}, true);
  }
  const AssetPath& asset = parsed.value();
  const std::string ext = asset_extension(asset.file);
  auto loader_it = in.loaders.find(ext);
  if (loader_it == in.loaders.end()) {
    return in.add_failed(key, type, fmt::format("no loader for '.{}' files", ext), {}, true);
  }
  const auto& loader = loader_it->second;

  // Moves the settings into the job, so it may be called only once per request.
  auto start_file = [&]() {
    auto core = Inner::make_core();
    in.add_slot(file_key, core, loader->type, LoadState::Loading, {});
    in.jobs.push_back(Inner::Job{file_key, asset.file, std::move(settings), loader, core});
    in.work_cv.notify_one();
    return core;
  };

  if (asset.label.empty()) {
    if (loader->type != type) {
      return in.add_failed(
          key, type, fmt::format("the file is read as a {}, not as the requested type", loader->type_name), {}, true);
    }
    return start_file();
  }

  // A labelled request depends on its file: it joins a load in progress, takes over the file's
  // failure, or starts the file when that has no live asset.
  auto file_it = in.slots.find(file_key);
  std::shared_ptr<detail::HandleCore> file_core = file_it == in.slots.end() ? nullptr : file_it->second.live();
  if (file_core) {
    if (file_it->second.state == LoadState::Failed) {
      // Not logged, since the file's own failure already was.
      return in.add_failed(key, type, file_it->second.error, file_key, false);
    }
    if (file_it->second.state == LoadState::Loaded) {
      return in.add_failed(key, type, fmt::format("no sub-asset '{}' of that type in the file", asset.label), file_key,
                           true);
    }
  } else {
    if (file_it != in.slots.end()) {
      in.forget(file_it);
    }
    // The file's own asset lives while the load runs; if nobody holds it afterwards it is released as unused.
    start_file();
  }
  auto core = Inner::make_core();
  in.add_slot(key, core, type, LoadState::Loading, file_key);
  // Lets apply find this label and fail it if the file does not produce it.
  in.labels_of[file_key].push_back(key);
  return core;
}

// Goes from id to key to slot. The id comparison keeps an old id from reporting the state of a
// newer asset under the same key.
LoadState AssetServer::load_state(AssetId id) const {
  std::lock_guard lock(inner_->mu);
  auto key = inner_->key_of.find(id);
  if (key == inner_->key_of.end()) {
    return LoadState::NotLoaded;
  }
  auto slot = inner_->slots.find(key->second);
  if (slot == inner_->slots.end() || slot->second.id != id || !slot->second.live()) {
    return LoadState::NotLoaded;
  }
  return slot->second.state;
}

std::string AssetServer::load_error(AssetId id) const {
  std::lock_guard lock(inner_->mu);
  auto key = inner_->key_of.find(id);
  if (key == inner_->key_of.end()) {
    return {};
  }
  auto slot = inner_->slots.find(key->second);
  if (slot == inner_->slots.end() || slot->second.id != id || slot->second.state != LoadState::Failed) {
    return {};
  }
  return slot->second.error;
}

// Takes all finished loads, inserts their values and then updates their slots, so a state of
// Loaded implies that the value has been inserted. Returns the number of loads handled, failed
// ones included.
std::size_t AssetServer::apply(AssetStores& stores) {
  Inner& in = *inner_;
  std::vector<Inner::Finished> done;
  {
    std::lock_guard lock(in.mu);
    done.swap(in.finished);
  }
  for (auto& f : done) {
    if (f.ok) {
      // Sub-assets go in before the file's own asset, which may hold handles to them.
      for (auto& p : f.produced) {
        p.insert(stores, p.core);
      }
      f.insert(stores, f.core);
    }
    std::lock_guard lock(in.mu);
    for (const auto& warning : f.warnings) {
      asset_log(AssetLogLevel::Warn, fmt::format("asset '{}': {}", f.file, warning));
    }
    if (f.ok) {
      for (const auto& p : f.produced) {
        auto it = p.key.empty() ? in.slots.end() : in.slots.find(p.key);
        if (it != in.slots.end() && it->second.id == p.core->id) {
          it->second.state = LoadState::Loaded;
          // The label may have failed in an earlier load of this file; its pin must go, or the
          // asset would never be freed.
          it->second.pin.reset();
          it->second.error.clear();
        }
      }
    }
    if (auto it = in.slots.find(f.file_key); it != in.slots.end() && it->second.id == f.core->id) {
      if (f.ok) {
        it->second.state = LoadState::Loaded;
      } else {
        it->second.state = LoadState::Failed;
        it->second.pin = f.core;
        it->second.error = f.error;
        asset_log(AssetLogLevel::Error, fmt::format("asset '{}' failed: {}", f.file_key, f.error));
      }
    }
    // Labels asked for but not produced by this load.
    if (auto labels = in.labels_of.find(f.file_key); labels != in.labels_of.end()) {
      for (const auto& key : labels->second) {
        auto it = in.slots.find(key);
        // Skips labels settled above. A key can also be listed twice, when its slot expired and
        // was made anew during the load; the second visit ends here.
        if (it == in.slots.end() || it->second.state != LoadState::Loading) {
          continue;
        }
        Inner::Slot& slot = it->second;
        slot.state = LoadState::Failed;
        // Null when nobody holds the label any more; such a slot is not remembered, and a later
        // request starts afresh.
        slot.pin = slot.weak.lock();
        if (f.ok) {
          // Cuts off the file key and the "#": for "a.glb#Scene0" the file key has 5 characters,
          // so the label starts at 6.
          slot.error = "no sub-asset '" + key.substr(f.file_key.size() + 1) + "' of that type in the file";
          asset_log(AssetLogLevel::Error, fmt::format("asset '{}' failed: {}", key, slot.error));
        } else {
          slot.error = f.error;
        }
      }
    }
  }
  {
    std::lock_guard lock(in.mu);
    if (in.slots.size() > in.prune_at) {
      in.prune();
    }
  }
  const std::size_t count = done.size();
  if (count > 0) {
    // The finished loads' own references and released pins go with them.
    done.clear();
    detail::note_reference_drop();
  }
  return count;
}

// Counts results still waiting for apply too, so zero means that nothing is left to insert.
std::size_t AssetServer::loads_in_flight() const {
  std::lock_guard lock(inner_->mu);
  return inner_->jobs.size() + inner_->running + inner_->finished.size();
}

// Returns false on timeout. True means only that the workers have nothing left to do; the results
// still need a call to apply.
bool AssetServer::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(inner_->mu);
  return inner_->idle_cv.wait_for(lock, timeout, [&] { return inner_->jobs.empty() && inner_->running == 0; });
}

} // namespace engine

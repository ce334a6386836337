// Where a loader puts the sub-assets it finds in a file ("Scene0", "Animation2", ...). The asset server's sink
// registers them so "file#label" requests resolve to them; DirectLabelSink stores them at once for callers that
// decode a file themselves.
#pragma once

#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class LabelSink {
public:
  using Inserter = std::function<void(AssetStores&, const std::shared_ptr<detail::HandleCore>&)>;

  LabelSink() = default;
  LabelSink(const LabelSink&) = delete;
  LabelSink& operator=(const LabelSink&) = delete;
  virtual ~LabelSink() = default;

  template <class T> Handle<T> add_labelled(std::string_view label, T value) {
    auto shared = std::make_shared<T>(std::move(value));
    Inserter insert = [shared](AssetStores& stores, const std::shared_ptr<detail::HandleCore>& core) {
      stores.get<T>().insert(core, std::move(*shared));
    };
    return Handle<T>::adopt(add_erased(label, asset_type_key<T>(), std::move(insert)));
  }

  // A problem that does not stop the load; the server logs it once with the file's path.
  virtual void warn(std::string message) = 0;

protected:
  virtual std::shared_ptr<detail::HandleCore> add_erased(std::string_view label, AssetTypeKey type,
                                                         Inserter insert) = 0;
};

// Puts sub-assets straight into the given stores.
class DirectLabelSink final : public LabelSink {
public:
  explicit DirectLabelSink(AssetStores& stores) : stores_(&stores) {}

  void warn(std::string message) override { warnings_.push_back(std::move(message)); }
  [[nodiscard]] const std::vector<std::string>& warnings() const { return warnings_; }
  // The id a label was stored under, or an invalid id.
  [[nodiscard]] AssetId id_of(const std::string& label) const {
    auto it = labels_.find(label);
    return it == labels_.end() ? AssetId{} : it->second;
  }

protected:
  std::shared_ptr<detail::HandleCore> add_erased(std::string_view label, AssetTypeKey /*type*/,
                                                 Inserter insert) override {
    auto core = std::make_shared<detail::HandleCore>(detail::HandleCore{AssetId::next()});
    insert(*stores_, core);
    labels_[std::string(label)] = core->id;
    return core;
  }

private:
  AssetStores* stores_;
  std::vector<std::string> warnings_;
  std::map<std::string, AssetId> labels_;
};

} // namespace engine

// Wiring of the viewer's subjects: once a subject's scene stands, its animation player gets a graph of every clip
// the subject can play (named clips of its file and of the shared clips file, then its unnamed ones), the clip the
// configuration selects starts, and the subject's SubjectWire gives way to a SubjectAnim. Every subject's wiring
// ends exactly once, counted in ViewerRt::wired.
#pragma once

#include "engine/anim/plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/name.hpp"
#include "engine/gltf/document.hpp"
#include "engine/render/components.hpp"
#include "engine/transform/transform.hpp"
#include "viewer/viewer.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkrin::client {
struct DevEnv;
}

namespace velkrin::client::viewer {

using NamedClip = std::pair<std::string, engine::Handle<engine::AnimationClip>>;

// The subject's clips in their clip order: the named clips of the model and (when loaded) of the shared file,
// sorted by name bytes with the model's first on equal names, then the model's other clips as "#<index>".
std::vector<NamedClip> gather_clips(const engine::GltfDocument& model, const engine::GltfDocument* shared);

// The index the selector picks among the names: none or empty gives 0; "#N" (an optional "+", then decimal
// digits) gives N, anything unreadable 0; other text the first name containing it, both lower-cased, else 0 with
// a line on standard error. Never past the last name.
std::size_t choose_clip(const std::vector<std::string>& names, const std::optional<std::string>& selector);

using WireNodes = engine::Query<engine::Entity, const engine::Name*, const engine::GlobalTransform*,
                                const engine::SkinnedMesh*, const engine::AnimationTarget*, engine::AnimationPlayer*>;

void subject_wire(engine::Commands cmd, engine::ResMut<ViewerRt> rt, engine::Res<engine::AssetServer> server,
                  engine::Res<engine::Assets<engine::GltfDocument>> documents,
                  engine::ResMut<engine::Assets<engine::AnimationGraph>> graphs,
                  engine::Query<engine::Entity, SubjectWire&, engine::With<SubjectTag>> subjects,
                  engine::Query<const engine::Children&> children, WireNodes nodes,
                  std::optional<engine::Res<DevEnv>> env);

} // namespace velkrin::client::viewer

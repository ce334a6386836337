// Reading .glb files into GltfDocument, directly or as the asset server's loader for "glb".
#pragma once

#include "base/result.hpp"
#include "engine/asset/label_sink.hpp"
#include "engine/gltf/document.hpp"

#include <cstdint>
#include <span>

namespace engine {

class AssetServer;

// Sub-assets (meshes, materials, textures, clips, scenes) go to the sink under their labels. Outside references
// (external buffers and images) are refused: a document must be self-contained.
base::Result<GltfDocument> read_glb(std::span<const std::uint8_t> bytes, LabelSink& sink);

void register_gltf_loader(AssetServer& server);

} // namespace engine

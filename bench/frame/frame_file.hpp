// One extracted frame as a file: everything a renderer reads of it (cameras, lights, draws with their meshes and
// materials, joints, overlays, gizmos) and the images it looks up, so that the same frame can be drawn again by
// another build of the renderer and the two pictures compared pixel by pixel.
#pragma once

#include "engine/asset/assets.hpp"
#include "engine/render/frame.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velkrin::bench {

// Writes the frame and every image it names that `images` holds; false with `error` set when the file cannot be
// written.
bool write_frame_file(const std::string& path, const engine::Frame& frame, const engine::Assets<engine::Image>& images,
                      std::string& error);

// A frame read back: it owns what the frame's pointers point to, and is its own image source.
class LoadedFrame final : public engine::ImageSource {
public:
  engine::Frame frame;

  [[nodiscard]] const engine::Image* find(engine::AssetId id) const override;

private:
  friend bool read_frame_file(const std::string& path, LoadedFrame& out, std::string& error);
  std::vector<std::unique_ptr<engine::Mesh>> meshes_;
  std::vector<std::unique_ptr<engine::StandardMaterial>> standard_;
  std::vector<std::unique_ptr<engine::CustomMaterial>> custom_;
  std::vector<glm::mat4> joints_;                    // the frame's joint buffer
  std::vector<float> joint_scales_;                  // and its scales
  std::vector<std::vector<glm::mat4>> loose_joints_; // joints of items outside the buffer
  std::map<std::uint64_t, engine::Image> images_;
};

// False with `error` set when the file is missing, truncated or not a frame file.
bool read_frame_file(const std::string& path, LoadedFrame& out, std::string& error);

} // namespace velkrin::bench

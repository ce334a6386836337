// Overlay list helpers.
#include "engine/render/overlay.hpp"

namespace engine {

void OverlayList::quad(const OverlayRect& rect, const OverlayRect& uv, const glm::vec4& color, AssetId texture,
                       const std::optional<OverlayRect>& scissor) {
  // The base is taken before the four pushes, so offsets 0 to 3 name this quad's own corners. With
  // 8 vertices already in the list, the indices become 8, 9, 10, 8, 10, 11.
  const auto base = static_cast<std::uint32_t>(vertices.size());
  vertices.push_back({{rect.min.x, rect.min.y}, {uv.min.x, uv.min.y}, color});
  vertices.push_back({{rect.max.x, rect.min.y}, {uv.max.x, uv.min.y}, color});
  vertices.push_back({{rect.max.x, rect.max.y}, {uv.max.x, uv.max.y}, color});
  vertices.push_back({{rect.min.x, rect.max.y}, {uv.min.x, uv.max.y}, color});
  const auto first = static_cast<std::uint32_t>(indices.size());
  for (std::uint32_t i : {0U, 1U, 2U, 0U, 2U, 3U}) {
    indices.push_back(base + i);
  }
  if (!commands.empty()) {
    OverlayCommand& last = commands.back();
    // A command covers one unbroken index range, so it can grow only when its end is exactly where
    // this quad begins. Only the latest command is tried, which keeps the draw order.
    if (last.texture == texture && last.scissor == scissor && last.first_index + last.index_count == first) {
      last.index_count += 6;
      return;
    }
  }
  commands.push_back({texture, first, 6, scissor});
}

} // namespace engine

#include "context/window_icon.h"

#include <algorithm>

namespace context {

std::uint32_t icon_side(int metric) { return metric <= 0 ? 32u : static_cast<std::uint32_t>(metric); }

std::optional<WindowIcon> icon_from_bgra(std::vector<std::uint8_t> bgra, std::span<const std::uint8_t> mask,
                                         std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (bgra.size() != pixels * 4) return std::nullopt;

  bool all_transparent = true;
  for (std::size_t i = 3; i < bgra.size(); i += 4) {
    if (bgra[i] != 0) {
      all_transparent = false;
      break;
    }
  }
  if (all_transparent) {
    const std::size_t n = std::min<std::size_t>(pixels, mask.size() / 4);
    for (std::size_t i = 0; i < n; ++i) bgra[i * 4 + 3] = mask[i * 4] == 0 ? 255 : 0;
  }
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  return WindowIcon{std::move(bgra), width, height};
}

}  // namespace context

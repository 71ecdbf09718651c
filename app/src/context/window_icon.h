// The default window icon: pixels as the system's icon bitmaps give them,
// turned into top-down RGBA.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace context {

struct WindowIcon {
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The icon side for a system icon metric: 32 when the metric is 0 or less.
std::uint32_t icon_side(int metric);

// `bgra`: the colour image, 4 bytes a pixel (blue, green, red, alpha), top-down.
// `mask`: the mask image read the same way (may be empty); it is only used
// when every alpha of the colour image is 0: then alpha becomes 255 where the
// first byte of the mask pixel is 0 and 0 elsewhere, for the pixels that both
// images have. The bytes are then swapped into red, green, blue, alpha.
// None when `bgra` does not hold exactly width x height pixels.
std::optional<WindowIcon> icon_from_bgra(std::vector<std::uint8_t> bgra, std::span<const std::uint8_t> mask,
                                         std::uint32_t width, std::uint32_t height);

// One image of an icon group file (the .ico layout) holding PNG images.
struct IconGroupImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string_view png;  // within the file's bytes
};

// The images of an icon group file, in its order. None when the bytes are
// not such a file, an entry lies outside them or is not a PNG image.
std::optional<std::vector<IconGroupImage>> icon_group_images(std::string_view ico);

}  // namespace context

/*
 * Turns system icon bitmaps into RGBA window icons, and reads PNG entries out of icon group files.
 * icon_from_bgra checks the buffer size, rebuilds alpha from the mask when the colour image has
 * none, then swaps blue and red. icon_group_images reads the header and the directory with le,
 * checking the signature, the bounds and the PNG signature of each entry before returning views
 * into the input bytes.
 */
#include "context/window_icon.h"

#include <algorithm>

namespace context {

std::uint32_t icon_side(int metric) { return metric <= 0 ? 32u : static_cast<std::uint32_t>(metric); }

std::optional<WindowIcon> icon_from_bgra(std::vector<std::uint8_t> bgra, std::span<const std::uint8_t> mask,
                                         std::uint32_t width, std::uint32_t height) {
  // The product is computed in 64 bits so that a large width x height x 4 cannot wrap around.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (bgra.size() != pixels * 4) return std::nullopt;

  bool all_transparent = true;
  // Only the alpha bytes are read, at offsets 3, 7, 11 and so on.
  for (std::size_t i = 3; i < bgra.size(); i += 4) {
    if (bgra[i] != 0) {
      all_transparent = false;
      break;
    }
  }
  if (all_transparent) {
    // A mask shorter than the image only covers its own pixels, and the rest keep alpha 0. For
    // example, a 10-pixel image with a 24-byte mask gets alpha for 6 pixels.
    const std::size_t n = std::min<std::size_t>(pixels, mask.size() / 4);
    for (std::size_t i = 0; i < n; ++i) bgra[i * 4 + 3] = mask[i * 4] == 0 ? 255 : 0;
  }
  // Swapping bytes 0 and 2 of each pixel turns BGRA into RGBA, and it leaves alpha in place.
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  return WindowIcon{std::move(bgra), width, height};
}

namespace {

// Reads `size` bytes at `at` as a little-endian number. The caller must keep at + size inside
// `bytes`.
std::uint32_t le(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < size; ++i)
    v |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

}  // namespace

std::optional<std::vector<IconGroupImage>> icon_group_images(std::string_view ico) {
  constexpr std::string_view PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);
  // The header must be 6 bytes with a reserved field of 0 and a type of 1.
  if (ico.size() < 6 || le(ico, 0, 2) != 0 || le(ico, 2, 2) != 1) return std::nullopt;
  const std::size_t count = le(ico, 4, 2);
  // Each directory entry takes 16 bytes after the header, so a count of 3 needs at least 54 bytes.
  if (count == 0 || ico.size() < 6 + 16 * count) return std::nullopt;
  std::vector<IconGroupImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    // A side of 0 stands for 256.
    const std::uint32_t width = le(ico, entry, 1) == 0 ? 256 : le(ico, entry, 1);
    const std::uint32_t height = le(ico, entry + 1, 1) == 0 ? 256 : le(ico, entry + 1, 1);
    const std::uint64_t size = le(ico, entry + 8, 4);
    const std::uint64_t offset = le(ico, entry + 12, 4);
    // The offset and size come from 32-bit fields and are added in 64 bits, so their sum cannot
    // wrap past the check.
    if (offset + size > ico.size()) return std::nullopt;
    const std::string_view png = ico.substr(offset, size);
    if (!png.starts_with(PNG_SIGNATURE)) return std::nullopt;
    images.push_back({width, height, png});
  }
  return images;
}

}  // namespace context

#include "lib/window_icon_loader.h"

#include <QImage>

namespace lib {

std::optional<context::WindowIcon> load_default_window_icon(const context::AssetTable& assets) {
  const auto png = assets.get("/assets/app-icon.png");
  if (!png) return std::nullopt;
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"))
    return std::nullopt;
  const auto side = context::icon_side(0);
  // ARGB32 is blue, green, red, alpha in memory on this little-endian system.
  const QImage scaled = image
                            .scaled(static_cast<int>(side), static_cast<int>(side), Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
  std::vector<std::uint8_t> bgra;
  bgra.reserve(std::size_t{side} * side * 4);
  for (int y = 0; y < scaled.height(); ++y) {
    const auto* row = scaled.constScanLine(y);
    bgra.insert(bgra.end(), row, row + std::size_t{side} * 4);
  }
  return context::icon_from_bgra(std::move(bgra), {}, side, side);
}

}  // namespace lib

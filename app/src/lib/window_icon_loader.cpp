/*
 * Decodes the application's icons from the program's own data into raw pixel buffers for the
 * window icons. The default icon is one PNG from the asset table, scaled to a square and handed
 * over as blue-green-red-alpha bytes; the icon group is read from the program's resources and each
 * of its PNG images becomes one red-green-blue-alpha icon at its own size. Any failure ends in an
 * empty result rather than a partial one.
 */
#include "lib/window_icon_loader.h"

#include <QFile>
#include <QImage>

namespace lib {

std::optional<context::WindowIcon> load_default_window_icon(const context::AssetTable& assets) {
  const auto png = assets.get("/assets/app-icon.png");
  if (!png) return std::nullopt;
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"))
    return std::nullopt;
  // The side is used for both width and height: the aspect ratio is ignored, so the result is
  // exactly side by side pixels whatever the source's shape.
  const auto side = context::icon_side(0);
  // ARGB32 is blue, green, red, alpha in memory on this little-endian system.
  const QImage scaled = image
                            .scaled(static_cast<int>(side), static_cast<int>(side), Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
  std::vector<std::uint8_t> bgra;
  bgra.reserve(std::size_t{side} * side * 4);
  // Only side times 4 bytes are taken from each scan line, so any padding at the end of a line
  // stays out of the buffer; for a side of 32 that is 128 bytes per row and 4096 in all.
  for (int y = 0; y < scaled.height(); ++y) {
    const auto* row = scaled.constScanLine(y);
    bgra.insert(bgra.end(), row, row + std::size_t{side} * 4);
  }
  return context::icon_from_bgra(std::move(bgra), {}, side, side);
}

std::vector<context::WindowIcon> load_window_icon_images() {
  // The icon group of the executable's resources, built in as the program's
  // own resource here too.
  QFile file(QStringLiteral(":/icons/icon.ico"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  auto images = context::icon_group_images(std::string_view(bytes.constData(), std::size_t(bytes.size())));
  if (!images) return {};
  std::vector<context::WindowIcon> icons;
  for (const auto& entry : *images) {
    QImage image;
    // One image that fails to decode discards the whole group, not just that entry.
    if (!image.loadFromData(reinterpret_cast<const uchar*>(entry.png.data()),
                            static_cast<int>(entry.png.size()), "PNG"))
      return {};
    // RGBA8888 keeps red, green, blue, alpha in byte order on any system, unlike ARGB32, so the
    // rows can be copied as they are.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    context::WindowIcon icon{
        {}, static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height())};
    // A 256 by 256 image reserves 262144 bytes; each row is cut to width times 4 bytes to leave
    // out line padding.
    icon.rgba.reserve(std::size_t{icon.width} * icon.height * 4);
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = image.constScanLine(y);
      icon.rgba.insert(icon.rgba.end(), row, row + std::size_t{icon.width} * 4);
    }
    icons.push_back(std::move(icon));
  }
  return icons;
}

}  // namespace lib

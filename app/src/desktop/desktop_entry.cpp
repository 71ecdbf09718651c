#include "desktop/desktop_entry.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <system_error>

#include "files/atomic_file.h"
#include "host/detail.h"

namespace host::detail {
namespace {

// The application's icon among the built-in files, and the size it is
// installed at.
constexpr std::string_view APP_ICON = "/assets/app-icon.png";
constexpr int ICON_SIDE = 256;

}  // namespace

std::expected<bool, std::string> write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  auto written = files::replace_file_if_changed(path, text);
  if (!written) {
    // Unlike the settings, nobody looks for a leftover of these files.
    std::filesystem::remove(files::temporary_path(path), ec);
    return std::unexpected("cannot write " + path.string() + ": " + written.error().message());
  }
  return *written;
}

std::string desktop_file_name(std::string_view identifier) { return std::string(identifier) + ".desktop"; }

std::string window_class(std::string_view identifier) { return std::string(identifier); }

void set_window_class(std::string_view identifier) {
  if (identifier.empty()) return;
  // The class of X11 windows is the application name; Wayland's application
  // id comes from the desktop file name, given with its extension since the
  // identifier itself ends in ".desktop".
  QCoreApplication::setApplicationName(QString::fromStdString(window_class(identifier)));
  QGuiApplication::setDesktopFileName(QString::fromStdString(desktop_file_name(identifier)));
}

std::optional<std::string> install_app_icon(const AppCore& core, const std::string& data_home) {
  const std::string& identifier = core.ctx.config.identifier;
  auto png = core.ctx.assets.get(APP_ICON);
  if (!png || identifier.empty()) return std::nullopt;
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"))
    return std::nullopt;
  std::string bytes = *png;
  if (image.width() != ICON_SIDE || image.height() != ICON_SIDE) {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!image.scaled(ICON_SIDE, ICON_SIDE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
             .save(&buffer, "PNG"))
      return std::nullopt;
    bytes = encoded.toStdString();
  }
  const std::string side = std::to_string(ICON_SIDE);
  const auto theme = std::filesystem::path(data_home) / "icons" / "hicolor";
  const auto file = theme / (side + "x" + side) / "apps" / (identifier + ".png");
  auto written = write_file(file, bytes);
  if (!written) return std::nullopt;
  if (*written) {
    // A changed theme folder tells icon caches to look again.
    std::error_code ec;
    std::filesystem::last_write_time(theme, std::filesystem::file_time_type::clock::now(), ec);
  }
  return identifier;
}

}  // namespace host::detail

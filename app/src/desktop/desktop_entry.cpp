/*
 * Installs the desktop integration for freedesktop systems: a desktop entry that handles the
 * deep-link schemes, the application icon in the hicolor theme, and the default-handler lines in
 * mimeapps.list. It also sets the Qt application name and desktop file name that tie windows to
 * that entry. register_all drives the whole sequence: it finds the XDG data and config folders,
 * builds the entry text, calls install_app_icon, writes the entry, and then rewrites
 * mimeapps.list, with every write going through write_file.
 */
#include "desktop/desktop_entry.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "files/atomic_file.h"
#include "host/detail.h"
#include "host/plugins.h"

namespace host::detail {
namespace {

// The application's icon among the built-in files, and the size it is
// installed at.
constexpr std::string_view APP_ICON = "/assets/app-icon.png";
constexpr int ICON_SIDE = 256;

}  // namespace

std::expected<bool, std::string> write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  // An error from creating the folders is ignored here, and it shows up when the file itself
  // cannot be written.
  std::filesystem::create_directories(path.parent_path(), ec);
  auto written = files::replace_file_if_changed(path, text);
  if (!written) {
    // Unlike the settings, nobody looks for a leftover of these files.
    std::filesystem::remove(files::temporary_path(path), ec);
    return std::unexpected("cannot write " + path.string() + ": " + written.error().message());
  }
  // This returns the success value of replace_file_if_changed, which install_app_icon reads as
  // "the file changed".
  return *written;
}

std::string desktop_file_name(std::string_view identifier) { return std::string(identifier) + ".desktop"; }

std::string window_class(std::string_view identifier) { return std::string(identifier); }

void set_window_class(std::string_view identifier) {
  // An empty identifier leaves Qt's default names in place.
  if (identifier.empty()) return;
  // The class of X11 windows is the application name; Wayland's application
  // id comes from the desktop file name, given with its extension since the
  // identifier itself ends in ".desktop".
  QCoreApplication::setApplicationName(QString::fromStdString(window_class(identifier)));
  QGuiApplication::setDesktopFileName(QString::fromStdString(desktop_file_name(identifier)));
}

// Returns the identifier, which becomes the "Icon=" name. Returns none when the asset is missing,
// the identifier is empty, the PNG does not decode, or scaling, encoding or writing fails.
std::optional<std::string> install_app_icon(const AppCore& core, const std::string& data_home) {
  const std::string& identifier = core.ctx.config.identifier;
  auto png = core.ctx.assets.get(APP_ICON);
  if (!png || identifier.empty()) return std::nullopt;
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"))
    return std::nullopt;
  std::string bytes = *png;
  // A 256 x 256 image is written byte for byte. Any other size is stretched to 256 x 256 without
  // keeping its aspect ratio, then encoded again.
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
  // This gives, for example, <data_home>/icons/hicolor/256x256/apps/<identifier>.png.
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

namespace host::deep_link {
namespace {

// Quoting happens in two passes, for the Exec field and then for the string encoding. For example,
// /a%b becomes "/a%%b", because "%" starts a field code. /a"b becomes "/a\"b" after the first pass
// and "/a\\"b" after the second.
std::string desktop_exec_quote(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // Backslashes are escaped once more by the desktop entry's string encoding.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Sets `key=value` in the [Default Applications] group of a mimeapps.list
// text, keeping everything else.
std::string set_default_application(const std::string& text, const std::string& key,
                                    const std::string& value) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string group = "[Default Applications]";
  const std::string entry = key + "=" + value;
  // If the group header appears more than once, the last one is used. Lines must match exactly, so
  // a header with a trailing space is not found.
  std::size_t start = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == group) start = i;
  if (start == lines.size()) {
    // A new group is appended after a blank line, unless the text is empty or already ends in a
    // blank line.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(group);
    lines.push_back(entry);
  } else {
    std::size_t end = start + 1;
    while (end < lines.size() && !(lines[end].size() > 0 && lines[end][0] == '[')) ++end;
    bool replaced = false;
    for (std::size_t i = start + 1; i < end; ++i) {
      auto eq = lines[i].find('=');
      // Keys are compared exactly on the text before "=". The first matching line is replaced and
      // later duplicates become empty lines. With no match, the entry is inserted right after the
      // header.
      if (eq != std::string::npos && lines[i].substr(0, eq) == key) {
        if (!replaced)
          lines[i] = entry;
        else
          lines[i].clear();
        replaced = true;
      }
    }
    if (!replaced) lines.insert(lines.begin() + std::ptrdiff_t(start + 1), entry);
  }
  std::string out;
  // Every line ends in "\n", so text without a final newline gains one.
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

std::expected<void, std::string> register_all(AppHandle& app) {
  auto& core = app.core();
  // With no deep-link schemes nothing is written, not even the icon.
  if (core.deep_link_schemes.empty()) return {};
  auto data = detail::xdg_dir("XDG_DATA_HOME", ".local/share");
  auto config = detail::xdg_dir("XDG_CONFIG_HOME", ".config");
  if (!data || !config) return std::unexpected(std::string("no home folder"));
  const std::string& exe = core.executable;
  if (exe.empty()) return std::unexpected(std::string("the program's own path is unknown"));
  std::string desktop_name = detail::desktop_file_name(app.identifier());
  std::string mime_types;
  // For example, schemes "a" and "b" give "x-scheme-handler/a;x-scheme-handler/b;".
  for (const auto& s : core.deep_link_schemes) mime_types += "x-scheme-handler/" + s + ";";
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + app.product_name() +
                      "\nExec=" + desktop_exec_quote(exe) +
                      " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime_types + "\n";
  // Docks show the windows, and the badge, under this entry.
  if (auto icon = detail::install_app_icon(core, *data)) entry += "Icon=" + *icon + "\n";
  entry += "StartupWMClass=" + detail::window_class(app.identifier()) + "\n";
  auto desktop_path = std::filesystem::path(*data) / "applications" / desktop_name;
  // The entry is written before mimeapps.list, so a failed entry write returns before any handler
  // line names it.
  if (auto r = detail::write_file(desktop_path, entry); !r) return std::unexpected(r.error());
  auto list_path = std::filesystem::path(*config) / "mimeapps.list";
  // A missing or unreadable list is treated as empty text, and the group is then created.
  std::string text = files::read_file(list_path).value_or("");
  for (const auto& s : core.deep_link_schemes)
    text = set_default_application(text, "x-scheme-handler/" + s, desktop_name);
  if (auto r = detail::write_file(list_path, text); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace host::deep_link

// How the desktop knows the application: the name of its desktop entry, the
// class its windows carry (so that docks group them under that entry) and its
// icon in the user's icon theme. The registration of the link schemes
// (deep_link::register_all in host/plugins.h) writes that entry and the
// user's mimeapps.list (desktop_entry.cpp). Internal to the Qt side (host/,
// desktop/, page/).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host::detail {

struct AppCore;

// Replaces the file whole (files::replace_file), creating its folders, unless
// it already holds `text`: every start would otherwise rewrite the same bytes.
// True when it was written.
std::expected<bool, std::string> write_file(const std::filesystem::path& path, const std::string& text);

// "<identifier>.desktop".
std::string desktop_file_name(std::string_view identifier);

// The window class of every window: the identifier. Set once the toolkit
// application exists and before any window is made.
std::string window_class(std::string_view identifier);
void set_window_class(std::string_view identifier);

// Installs the built-in application icon for the user in the hicolor theme
// under `data_home` (icons/hicolor/<size>/apps/<identifier>.png) and answers
// its icon name; none when the icon is missing, cannot be read or written.
std::optional<std::string> install_app_icon(const AppCore& core, const std::string& data_home);

}  // namespace host::detail

// The application context: everything fixed at build time that the web-view
// layer is built with. Built once at start and read-only afterwards.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "context/assets.h"
#include "context/embedded_config.h"
#include "context/permissions.h"
#include "context/window_icon.h"

namespace context {

struct AppContext {
  EmbeddedConfig config;
  AssetTable assets;  // served on the local origin
  std::optional<WindowIcon> default_window_icon;
  // Every image of the application's icon group (16 to 256 pixels), for the
  // desktops that choose the size they draw: X11 windows carry them all.
  // Empty when they cannot be read; the default window icon then stands alone.
  std::vector<WindowIcon> window_icon_images;
  PackageIdentity package_info;
  PermissionData permissions;
  // Added to the top frame of every web view, in this order: the bridge API,
  // then the deep-link, notification and updater page APIs.
  std::vector<std::string> page_api_scripts;
};

// Loads the default window icon; none when it cannot be loaded (the failure
// is not reported).
using DefaultIconLoader = std::function<std::optional<WindowIcon>()>;
// Loads the images of the icon group; empty when they cannot be read.
using IconImagesLoader = std::function<std::vector<WindowIcon>()>;

// Builds the context around the table of built-in files and the framework's
// page API scripts. `load_images` (may be empty: no images) is called once
// while the context is built; `load_icon` (may be empty: no default icon)
// once too, only when there are no images.
AppContext build_generated_context(AssetTable assets, std::vector<std::string> page_api_scripts,
                                   const DefaultIconLoader& load_icon = {},
                                   const IconImagesLoader& load_images = {});

}  // namespace context

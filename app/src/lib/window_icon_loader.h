// The application's window icons, loaded from its own icon.
#pragma once

#include <optional>
#include <vector>

#include "context/assets.h"
#include "context/window_icon.h"

namespace lib {

// The built-in application icon at the system's icon size. This system has no
// icon metric of its own, so the side is the one for an unknown metric (32).
// None when the icon is missing or cannot be decoded.
std::optional<context::WindowIcon> load_default_window_icon(const context::AssetTable& assets);

// Every image of the application's icon group built into the program (16 to
// 256 pixels), in its order; empty when the group cannot be read or an image
// cannot be decoded.
std::vector<context::WindowIcon> load_window_icon_images();

}  // namespace lib

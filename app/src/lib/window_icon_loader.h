// The default window icon, loaded from the application's own icon.
#pragma once

#include <optional>

#include "context/assets.h"
#include "context/window_icon.h"

namespace lib {

// The built-in application icon at the system's icon size. This system has no
// icon metric of its own, so the side is the one for an unknown metric (32).
// None when the icon is missing or cannot be decoded.
std::optional<context::WindowIcon> load_default_window_icon(const context::AssetTable& assets);

}  // namespace lib

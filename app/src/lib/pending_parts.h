// Stand-ins for the parts of the shell, the launcher commands and the updates
// that are not built yet. Each one says so instead of pretending to work.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/menu.h"

namespace lib::pending {

inline constexpr const char* NOT_YET = "pas encore disponible";

}  // namespace lib::pending

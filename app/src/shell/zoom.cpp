/*
 * Computes zoom factors and their percent text, rounding to tenths so that repeated steps do not
 * drift.
 */
#include "shell/zoom.h"

#include <algorithm>
#include <cmath>

namespace shell {

double next_zoom(double current, bool relative, double delta) {
  // For example, 1.1 + 0.1 gives 1.2000000000000002 in double arithmetic and is rounded to 1.2.
  const double next = relative ? std::round((current + delta) * 10.0) / 10.0 : ZOOM_RESET;
  return std::min(ZOOM_MAX, std::max(ZOOM_MIN, next));
}

std::int64_t zoom_percent(double zoom) { return static_cast<std::int64_t>(std::round(zoom * 100.0)); }

std::string zoom_toast(double zoom) { return "Zoom : " + std::to_string(zoom_percent(zoom)) + " %"; }

}  // namespace shell

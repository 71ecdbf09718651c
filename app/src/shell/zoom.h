// Zoom arithmetic of the platform windows.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

inline constexpr double ZOOM_STEP = 0.1;
inline constexpr double ZOOM_MIN = 0.5;
inline constexpr double ZOOM_MAX = 2.0;
inline constexpr double ZOOM_RESET = 1.0;

// relative: (current + delta) rounded to one decimal, halves away from zero;
// otherwise ZOOM_RESET. The result is clamped to ZOOM_MIN..ZOOM_MAX.
double next_zoom(double current, bool relative, double delta);

// The factor in percent, rounded to a whole number (1.1 gives 110).
std::int64_t zoom_percent(double zoom);

// "Zoom : <percent> %".
std::string zoom_toast(double zoom);

}  // namespace shell

// Zooming a page by hand: Ctrl with the mouse wheel, or a pinch on a touchpad.
// The engine would change the page's zoom by itself on these gestures, behind
// the application's back; a window takes them instead and hands each step to
// its zoom handler (none: the gestures do not zoom at all).
#pragma once

namespace host {

// Turns the raw amounts of the gestures into whole steps: one notch of a
// wheel (120 eighths of a degree) or a change of 0.1 in a pinch's scale is one
// step, +1 in and -1 out. What is left over waits for more of the same
// direction; turning the other way starts afresh.
class ZoomGesture {
 public:
  int wheel(int angle_delta);
  int pinch(double scale_delta);
  // A pinch has ended (or begun): nothing carries over to the next one.
  void end_pinch() { pinch_ = 0; }

 private:
  int wheel_ = 0;
  double pinch_ = 0;
};

namespace detail {

class WebWindow;

// Main thread, once per window, after its web view exists.
void install_zoom_gestures(WebWindow& window);

}  // namespace detail
}  // namespace host

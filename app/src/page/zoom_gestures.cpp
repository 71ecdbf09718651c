#include "page/zoom_gestures.h"

#include <QChildEvent>
#include <QEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "host/web_window.h"

namespace host {

namespace {
constexpr int NOTCH = 120;
constexpr double PINCH_STEP = 0.1;
// No single event moves more than this many steps: a zoom range is never
// wider, and a bogus amount must not turn into thousands of zoom changes.
constexpr int MAX_STEPS = 20;
}  // namespace

int ZoomGesture::wheel(int angle_delta) {
  if ((wheel_ > 0 && angle_delta < 0) || (wheel_ < 0 && angle_delta > 0)) wheel_ = 0;
  wheel_ += angle_delta;
  const int steps = wheel_ / NOTCH;
  wheel_ -= steps * NOTCH;
  return steps;
}

int ZoomGesture::pinch(double scale_delta) {
  if (!std::isfinite(scale_delta)) return 0;
  if ((pinch_ > 0 && scale_delta < 0) || (pinch_ < 0 && scale_delta > 0)) pinch_ = 0;
  pinch_ += scale_delta;
  // A small margin keeps 0.1 + 0.1 + 0.1 from falling short of three steps.
  const int steps = static_cast<int>(std::trunc(pinch_ / PINCH_STEP + (pinch_ > 0 ? 1e-9 : -1e-9)));
  pinch_ -= steps * PINCH_STEP;
  return steps;
}

namespace detail {
namespace {

// Watches the widgets of the window's web view: the engine puts the widget
// that receives the page's input there, and makes a new one whenever the page
// moves to another renderer.
class ZoomGestures : public QObject {
 public:
  explicit ZoomGestures(WebWindow& window) : QObject(&window), window_(window) {
    QWidget* view = window.view();
    view->installEventFilter(this);
    for (QObject* child : view->children())
      if (child->isWidgetType()) child->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_.view()) {
      if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) child->installEventFilter(this);
      }
      return false;
    }
    switch (event->type()) {
      case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier) || wheel->angleDelta().y() == 0) return false;
        // A touchpad's coasting after the fingers have left zooms nothing.
        if (wheel->phase() != Qt::ScrollMomentum) step(gesture_.wheel(wheel->angleDelta().y()));
        return true;
      }
      case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
          case Qt::BeginNativeGesture:
          case Qt::EndNativeGesture:
            gesture_.end_pinch();
            return false;
          case Qt::ZoomNativeGesture:
            step(gesture_.pinch(gesture->value()));
            return true;
          case Qt::SmartZoomNativeGesture:
            return true;
          default:
            return false;
        }
      }
      default:
        return false;
    }
  }

 private:
  void step(int steps) {
    const auto& handler = window_.options().on_zoom_step;
    if (!handler || steps == 0) return;
    // One call for the event's steps together: each call saves the factor
    // and tells the user.
    Window handle = window_.handle();
    handler(handle, std::clamp(steps, -MAX_STEPS, MAX_STEPS));
  }

  WebWindow& window_;
  ZoomGesture gesture_;
};

}  // namespace

void install_zoom_gestures(WebWindow& window) { new ZoomGestures(window); }

}  // namespace detail
}  // namespace host

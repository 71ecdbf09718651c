#include "host/user_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTouchEvent>

#include "host/web_window.h"

namespace host::detail {
namespace {

using Clock = UserInput::Clock;

bool modifies_only(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_NumLock ||
         key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

bool within_lifetime(Clock::time_point at) {
  return at != Clock::time_point{} && Clock::now() - at < USER_GESTURE_LIFETIME;
}

// Where a click or touch pressed, on the screen.
std::optional<QPointF> pressed_at(const QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress)
    return static_cast<const QMouseEvent*>(event)->globalPosition();
  const auto& points = static_cast<const QTouchEvent*>(event)->points();
  if (points.isEmpty()) return std::nullopt;
  return points.first().globalPosition();
}

class InputWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    // A key that a shortcut takes (a menu item's) comes as ShortcutOverride
    // only: it is the user's input in the window, not a gesture in the page,
    // which the engine would not see either.
    const bool key = type == QEvent::KeyPress || type == QEvent::ShortcutOverride;
    // The second press of a double click comes as a double click.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (!key && !press && type != QEvent::TouchBegin) return false;
    if (!watched->isWidgetType()) return false;
    bool gesture = type != QEvent::ShortcutOverride;
    if (key) {
      const auto* pressed = static_cast<const QKeyEvent*>(event);
      if (pressed->key() == Qt::Key_Escape || modifies_only(pressed->key())) return false;
      if (pressed->isAutoRepeat()) gesture = false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    // A menu's input is its window's; a dialog is a window of its own.
    QWidget* top = widget->window();
    while (qobject_cast<QMenu*>(top) && top->parentWidget()) top = top->parentWidget()->window();
    auto* window = dynamic_cast<WebWindow*>(top);
    if (!window || window->detached) return false;
    const auto now = Clock::now();
    window->input.in_window = now;
    QWebEngineView* view = window->view();
    if (gesture && view->isAncestorOf(widget)) {
      window->input.in_page = now;
      window->input.in_page_taken = false;
      if (!key) {
        // The page's CSS pixels are the view's pixels divided by its zoom.
        const QPointF at = view->mapFromGlobal(pressed_at(event).value_or(QPointF(-1, -1)));
        const double zoom = view->zoomFactor() > 0 ? view->zoomFactor() : 1.0;
        window->input.click = now;
        window->input.click_x = at.x() / zoom;
        window->input.click_y = at.y() / zoom;
      }
    }
    return false;
  }
};

}  // namespace

void watch_user_input() {
  static bool watching = false;
  if (watching || !qApp) return;
  qApp->installEventFilter(new InputWatch(qApp));
  watching = true;
}

std::optional<Clock::time_point> fresh_user_gesture(const WebWindow& window) {
  const UserInput& input = window.input;
  if (input.in_page_taken || !within_lifetime(input.in_page)) return std::nullopt;
  return input.in_page;
}

bool take_user_gesture(WebWindow& window, Clock::time_point gesture) {
  UserInput& input = window.input;
  if (fresh_user_gesture(window) != gesture) return false;
  input.in_page_taken = true;
  return true;
}

bool take_input_for_navigation(WebWindow& window) {
  UserInput& input = window.input;
  if (!recent_user_input(window, input.made_navigation)) return false;
  input.made_navigation = input.in_window;
  return true;
}

bool recent_user_input(const WebWindow& window, Clock::time_point after) {
  return window.input.in_window > after && within_lifetime(window.input.in_window);
}

}  // namespace host::detail

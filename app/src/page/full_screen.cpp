#include "page/full_screen.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "host/web_window.h"

namespace host::detail {
namespace {

constexpr int HINT_MS = 4000;

// A window goes full screen for two reasons: the user's (the menu's Toggle
// Full Screen) and the page's (one of its elements). Whichever comes first
// notes how the window was (maximized or not, its size); when neither holds
// any more the window comes back to that, and a window closed while full
// screen is put back first, so that what is read of it on closing is its own
// state, never the screen's.
class FullScreen : public QObject {
 public:
  explicit FullScreen(WebWindow& window) : QObject(&window), window_(window) {
    // The engine leaves an element's full screen only when asked.
    escape_ = new QAction(&window);
    escape_->setShortcut(Qt::Key_Escape);
    escape_->setShortcutContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    window.addAction(escape_);
    QObject::connect(escape_, &QAction::triggered, this,
                     [this] { window_.page()->triggerAction(QWebEnginePage::ExitFullScreen); });
    window.installEventFilter(this);
  }

  static FullScreen& of(WebWindow& window) {
    for (QObject* child : window.children())
      if (auto* found = dynamic_cast<FullScreen*>(child)) return *found;
    return *new FullScreen(window);
  }

  // The page's element enters or leaves full screen.
  void set_element(bool on) {
    if (on == element_) return;
    const bool was_full = full();
    mark_element(on);
    if (on) {
      enter(was_full);
      show_hint();
    } else if (!full() && was_full) {
      restore();
    }
  }

  // The menu's Toggle Full Screen: out of full screen when the window is in
  // it (the page's element leaves with it), else in.
  void toggle() {
    const bool was_full = full();
    if (!window_.isFullScreen()) {
      user_ = true;
      enter(was_full);
      return;
    }
    user_ = false;
    if (element_) {
      mark_element(false);
      window_.page()->triggerAction(QWebEnginePage::ExitFullScreen);
    }
    if (was_full)
      restore();
    else
      window_.setWindowState(window_.windowState() & ~Qt::WindowFullScreen);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    if (event->type() == QEvent::Resize && hint_ && hint_->isVisible()) place_hint();
    if (event->type() == QEvent::Close && full()) {
      const bool element = element_;
      user_ = false;
      mark_element(false);
      restore();
      if (!(state_before_ & Qt::WindowMaximized)) window_.resize(size_before_);
      if (QLayout* layout = window_.layout()) layout->activate();
      if (element) window_.page()->triggerAction(QWebEnginePage::ExitFullScreen);
    }
    return false;
  }

 private:
  bool full() const { return user_ || element_; }

  void enter(bool was_full) {
    if (!was_full) {
      state_before_ = window_.windowState() & ~Qt::WindowFullScreen;
      size_before_ = window_.size();
    }
    if (!window_.isFullScreen()) window_.showFullScreen();
  }

  void restore() {
    window_.setWindowState(state_before_);
    if (hint_) hint_->hide();
  }

  // Only the page fills the screen while an element is full screen: no menu
  // bar, and Escape takes the element out.
  void mark_element(bool on) {
    element_ = on;
    escape_->setEnabled(on);
    QWidget* bar = window_.menuWidget();
    if (on) {
      bar_hidden_ = bar && bar->isVisible();
      if (bar_hidden_) bar->hide();
    } else {
      if (bar && bar_hidden_) bar->show();
      bar_hidden_ = false;
    }
  }

  // A short hint over the page, drawn by the window itself (not in the page,
  // which could hide it): how to leave the element's full screen.
  void show_hint() {
    if (!hint_) {
      hint_ = new QLabel(&window_);
      hint_->setTextFormat(Qt::PlainText);
      hint_->setText(QString::fromUtf8(FULL_SCREEN_HINT.data(), qsizetype(FULL_SCREEN_HINT.size())));
      hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
      hint_->setStyleSheet(
          QStringLiteral("QLabel { background: rgba(20, 24, 36, 220); color: white; border-radius: 10px;"
                         " padding: 12px 22px; font-size: 16px; }"));
      hide_hint_ = new QTimer(this);
      hide_hint_->setSingleShot(true);
      QObject::connect(hide_hint_, &QTimer::timeout, hint_, &QWidget::hide);
    }
    place_hint();
    hint_->show();
    hint_->raise();
    hide_hint_->start(HINT_MS);
  }

  void place_hint() {
    hint_->adjustSize();
    hint_->move((window_.width() - hint_->width()) / 2, 32);
  }

  WebWindow& window_;
  QAction* escape_ = nullptr;
  QLabel* hint_ = nullptr;
  QTimer* hide_hint_ = nullptr;
  bool user_ = false;
  bool element_ = false;
  Qt::WindowStates state_before_;
  QSize size_before_;
  bool bar_hidden_ = false;
};

}  // namespace

void install_element_full_screen(WebWindow& window) {
  const bool allowed = window.options().element_full_screen;
  // Without it the engine refuses the page's request at once.
  window.page()->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, allowed);
  if (!allowed) return;
  FullScreen& full_screen = FullScreen::of(window);
  QObject::connect(window.page(), &QWebEnginePage::fullScreenRequested, &full_screen,
                   [&full_screen](QWebEngineFullScreenRequest request) {
                     request.accept();
                     full_screen.set_element(request.toggleOn());
                   });
}

void toggle_window_full_screen(WebWindow& window) { FullScreen::of(window).toggle(); }

}  // namespace host::detail

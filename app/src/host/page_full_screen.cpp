#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "host/print_full_screen.h"
#include "host/web_window.h"

namespace host::detail {
namespace {

// An element of the page shown full screen: the window goes full screen with
// the web view alone (no menu bar), and comes back to its earlier state when
// the page leaves full screen or the user presses Escape.
class ElementFullScreen : public QObject {
 public:
  explicit ElementFullScreen(WebWindow& window) : QObject(&window), window_(window) {
    QObject::connect(window.page(), &QWebEnginePage::fullScreenRequested, this,
                     [this](QWebEngineFullScreenRequest request) {
                       request.accept();
                       if (request.toggleOn())
                         enter();
                       else
                         leave();
                     });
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

 protected:
  // A window closed while an element is full screen is first put back, so
  // that what is read of it on closing (maximized, size) is its own state.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Close && active_) {
      leave();
      if (!(state_before_ & (Qt::WindowMaximized | Qt::WindowFullScreen))) window_.resize(size_before_);
      if (QLayout* layout = window_.layout()) layout->activate();
      window_.page()->triggerAction(QWebEnginePage::ExitFullScreen);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void enter() {
    if (active_) return;
    active_ = true;
    state_before_ = window_.windowState();
    size_before_ = window_.size();
    QWidget* bar = window_.menuWidget();
    bar_hidden_ = bar && bar->isVisible();
    if (bar_hidden_) bar->hide();
    escape_->setEnabled(true);
    window_.showFullScreen();
  }

  void leave() {
    if (!active_) return;
    active_ = false;
    escape_->setEnabled(false);
    if (QWidget* bar = window_.menuWidget(); bar && bar_hidden_) bar->show();
    window_.setWindowState(state_before_);
  }

  WebWindow& window_;
  QAction* escape_ = nullptr;
  bool active_ = false;
  Qt::WindowStates state_before_;
  QSize size_before_;
  bool bar_hidden_ = false;
};

}  // namespace

void install_element_full_screen(WebWindow& window) {
  const bool allowed = window.options().element_full_screen;
  // Without it the engine refuses the page's request at once.
  window.page()->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, allowed);
  if (allowed) new ElementFullScreen(window);
}

}  // namespace host::detail

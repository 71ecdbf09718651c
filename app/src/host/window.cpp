#include "host/window.h"

#include <malloc.h>

#include <QCloseEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QMoveEvent>
#include <QScreen>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <algorithm>
#include <cmath>

#include "desktop/badge.h"
#include "host/local_origin.h"
#include "host/user_input.h"
#include "host/web_window.h"
#include "page/asking_frame.h"
#include "page/full_screen.h"
#include "page/navigation_starts.h"
#include "page/page_requests.h"
#include "page/print.h"
#include "page/request_origin.h"
#include "page/text_bounds.h"
#include "page/zoom_gestures.h"

namespace host {
namespace detail {

std::optional<url::Url> to_url(const QUrl& address) {
  return url::Url::parse(address.toString(QUrl::FullyEncoded).toStdString());
}

WebPage::WebPage(QWebEngineProfile* profile, WebWindow* owner)
    : QWebEnginePage(profile, owner), owner_(owner) {}

// Every frame's navigation passes here: no frame reaches an outside program
// but through the window's handler.
bool WebPage::acceptNavigationRequest(const QUrl& address, NavigationType type, bool isMainFrame) {
  const bool allowed = navigation_allowed(*owner_, address, isMainFrame, type == NavigationTypeRedirect);
  if (allowed && isMainFrame) note_top_navigation(*owner_, type);
  return allowed;
}

QWebEnginePage* WebPage::createWindow(WebWindowType) { return nullptr; }

// The context menu's items reach the page here, and nothing else of the
// page's does: a page cannot choose them.
void WebPage::triggerAction(WebAction action, bool checked) {
  const bool new_window =
      action == OpenLinkInNewWindow || action == OpenLinkInNewTab || action == OpenLinkInNewBackgroundTab;
  const bool before = opening_user_choice;
  if (new_window) opening_user_choice = true;
  QWebEnginePage::triggerAction(action, checked);
  opening_user_choice = before;
}

// What pages print on their console stays there: the engine would write their
// warnings and errors, raw and whole, to the program's standard error, which
// every frame could then fill or write false lines into. Only the navigation
// guard's report is read, by its key.
void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                       const QString&) {
  take_navigation_report(*owner_, navigation_report_key, message);
}

namespace {

void add_script(QWebEnginePage& page, const QString& name, const std::string& source) {
  if (source.empty()) return;
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(QString::fromStdString(source));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page.scripts().insert(script);
}

// The C library keeps what a closed window's page, view and engine objects
// freed in its arenas, where no other part of the process may need it again:
// once the engine has torn the page down, the free pages go back to the
// system. One pending trim serves every window closed meanwhile.
void trim_heap_later() {
  static bool pending = false;
  if (pending) return;
  pending = true;
  QTimer::singleShot(2000, qApp, [] {
    pending = false;
    ::malloc_trim(0);
  });
}

bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

}  // namespace

QWebEngineProfile* profile(AppCore& core) {
  if (core.profile) return core.profile;
  auto* p = new QWebEngineProfile(QString::fromStdString(app_identifier(core)));
  if (auto base = xdg_dir("XDG_DATA_HOME", ".local/share")) {
    QString dir = QString::fromStdString(*base + "/" + app_identifier(core));
    p->setPersistentStoragePath(dir);
    p->setCachePath(dir + "/cache");
  }
  // Pages are told the user reads French first, in every request's header
  // and in what their scripts read of the user's languages.
  p->setHttpAcceptLanguage(QString::fromLatin1(ACCEPT_LANGUAGE));
  install_local_scheme(core, *p);
  QObject::connect(p, &QWebEngineProfile::downloadRequested, p,
                   [&core](QWebEngineDownloadRequest* d) { on_download_requested(core, d); });
  core.profile = p;
  return p;
}

WebWindow::WebWindow(AppCore& core, std::uint64_t id, WindowOptions options)
    : core_(core), id_(id), label_(options.label), options_(std::move(options)) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  view_ = new QWebEngineView(this);
  page_ = new WebPage(profile(core), this);
  int n = 0;
  for (const auto& s : core.ctx.page_api_scripts)
    add_script(*page_, QStringLiteral("page-api-%1").arg(n++), s);
  add_script(*page_, QStringLiteral("initialization"), options_.initialization_script);
  page_->navigation_report_key = install_navigation_guard(*page_);
  watch_top_navigations(*this);
  bridge_ = create_bridge(core, *this, *page_);
  install_request_origin(*page_);
  install_asking_frame(*page_);
  record_navigation_starts(*this);
  watch_user_input();
  QObject::connect(
      page_, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        if (!options_.on_new_window) return;
        if (!request.isUserInitiated() && !new_window_brake(*this)) return;
        auto address = to_url(request.requestedUrl());
        if (!address) return;
        Window handle = this->handle();
        options_.on_new_window(
            handle, NewWindowRequest{*address, request.isUserInitiated(), page_->opening_user_choice});
      });
  watch_document_title(*this);
  install_page_requests(core, *this);
  view_->setPage(page_);
  install_page_printing(*this);
  install_element_full_screen(*this);
  install_zoom_gestures(*this);
  setCentralWidget(view_);
  install_menu_bar(core, *this);
  setWindowTitle(window_title_text(QString::fromStdString(options_.title)));
}

QUrl WebWindow::current_address() const {
  if (QUrl shown = page_->url(); !shown.isEmpty()) return shown;
  if (QUrl requested = page_->requestedUrl(); !requested.isEmpty()) return requested;
  return start_address;
}

void WebWindow::block_page(bool blocked) {
  if (detached) return;
  page_blocks_ = std::max(0, page_blocks_ + (blocked ? 1 : -1));
  view_->setEnabled(page_blocks_ == 0);
}

void WebWindow::dispatch(WindowEvent& event) {
  auto handlers = event_handlers_;
  for (auto& h : handlers) h(event);
}

void WebWindow::closeEvent(QCloseEvent* event) {
  if (detached) {
    event->accept();
    return;
  }
  WindowEvent request(WindowEventKind::CloseRequested);
  dispatch(request);
  if (request.close_prevented()) {
    event->ignore();
    return;
  }
  event->accept();
  detached = true;
  std::erase(core_.windows, this);
  // A count this window showed goes with it.
  if (badge) update_badge(core_);
  WindowEvent gone(WindowEventKind::Destroyed);
  dispatch(gone);
  hide();
  deleteLater();
  trim_heap_later();
  if (core_.windows.empty()) QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

void WebWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !detached) {
    static std::uint64_t activations = 0;
    if (isActiveWindow()) activated = ++activations;
    WindowEvent e(isActiveWindow() ? WindowEventKind::Focused : WindowEventKind::Unfocused);
    dispatch(e);
  }
}

void WebWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (fit_frame_pending_) fit_frame_to_screen();
}

void WebWindow::fit_frame_to_screen_soon() {
  fit_frame_pending_ = true;
  // A window manager frames a window as it maps it; later moves are the user's.
  QTimer::singleShot(3000, this, [this] { fit_frame_pending_ = false; });
  QTimer::singleShot(0, this, [this] {
    if (fit_frame_pending_) fit_frame_to_screen();
  });
}

// The frame is known once the window manager has framed the window: when it
// and the window stick out of the screen's free area, the window is made
// smaller by what sticks out and moved inside, once.
void WebWindow::fit_frame_to_screen() {
  if (detached || isMaximized() || isFullScreen() || !isVisible()) return;
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  if (frame.size() == inner.size()) return;
  fit_frame_pending_ = false;
  const QScreen* shown_on = screen();
  if (!shown_on) return;
  const QRect area = shown_on->availableGeometry();
  const QSize margins = frame.size() - inner.size();
  const QSize room = (area.size() - margins).expandedTo(QSize(1, 1));
  const QSize fitted = size().boundedTo(room);
  if (fitted != size()) {
    setMinimumSize(minimumSize().boundedTo(room));
    if (!unfitted_inner_size) {
      const int bar = menuBar() ? menuBar()->height() : 0;
      unfitted_inner_size = LogicalSize{double(width()), double(height() - bar)};
    }
    resize(fitted);
    fitted_size = fitted;
  }
  QPoint corner = frame.topLeft();
  const QSize whole = fitted + margins;
  corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - whole.width())));
  corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - whole.height())));
  if (corner != frame.topLeft()) move(corner);
}

WebWindow* find_window(AppCore& core, std::uint64_t id) {
  for (auto* w : core.windows)
    if (w->id() == id) return w;
  return nullptr;
}

WebWindow* find_window(AppCore& core, std::string_view label) {
  for (auto* w : core.windows)
    if (w->label() == label) return w;
  return nullptr;
}

std::expected<Window, std::string> create_window(AppCore& core, WindowOptions options) {
  if (!valid_label(options.label))
    return std::unexpected("Nom de fenêtre invalide « " + options.label +
                           " » : lettres, chiffres et caractères - / : _ seulement.");
  if (find_window(core, options.label))
    return std::unexpected("Une fenêtre nommée « " + options.label + " » existe déjà.");
  QUrl start;
  if (const auto* local = std::get_if<LocalPage>(&options.url)) {
    start = QUrl(QString::fromStdString(local_page_address(local->path)));
  } else {
    start = QUrl(QString::fromStdString(std::get<url::Url>(options.url).href()));
  }
  if (!start.isValid()) return std::unexpected(std::string("Adresse de fenêtre invalide."));
  LogicalSize size = options.inner_size.value_or(LogicalSize{800, 600});
  auto min = options.min_inner_size;
  bool maximized = options.maximized;
  bool visible = options.visible;
  auto* w = new WebWindow(core, core.next_window_id++, std::move(options));
  int bar = w->menuBar() ? w->menuBar()->sizeHint().height() : 0;
  QSize outer(int(std::lround(size.width)), int(std::lround(size.height)) + bar);
  QSize min_outer;
  if (min) min_outer = QSize(int(std::lround(min->width)), int(std::lround(min->height)) + bar);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  // A window never opens larger than the screen's free area, its minimum
  // included: its title bar, menu bar and close button stay within reach.
  if (!area.isEmpty()) {
    const QSize fitted = outer.boundedTo(area.size());
    if (fitted != outer) {
      w->unfitted_inner_size = size;
      w->fitted_size = fitted;
      outer = fitted;
    }
    if (min) min_outer = min_outer.boundedTo(area.size());
  }
  w->resize(outer);
  if (min) w->setMinimumSize(min_outer);
  if (!area.isEmpty())
    w->move(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
  core.windows.push_back(w);
  w->start_address = start;
  w->view()->load(start);
  if (visible) {
    if (maximized)
      w->showMaximized();
    else
      w->show();
    w->fit_frame_to_screen_soon();
  } else if (maximized) {
    w->setWindowState(Qt::WindowMaximized);
  }
  return w->handle();
}

void destroy_all_windows(AppCore& core) {
  auto windows = core.windows;
  core.windows.clear();
  for (auto* w : windows) {
    w->detached = true;
    delete w;
  }
  // Windows closed just before the loop ended are still waiting for deletion.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace detail

using detail::WebWindow;

namespace {

// Runs f(window) now, on the main thread, and answers its result; fails when
// the window is gone, and at once on another thread: the windows are the main
// thread's, and no other thread waits for it.
template <class F>
auto on_window(const Window& handle, F&& f)
    -> std::expected<std::invoke_result_t<F, WebWindow&>, std::string> {
  using R = std::invoke_result_t<F, WebWindow&>;
  if (!qApp) return std::unexpected(std::string(detail::NOT_STARTED));
  if (!detail::on_main_thread()) return std::unexpected(std::string(detail::OFF_MAIN_THREAD));
  detail::AppCore* core = detail::current_core();
  WebWindow* w = core ? detail::find_window(*core, handle.id()) : nullptr;
  if (!w || w->detached) return std::unexpected("Fenêtre « " + handle.label() + " » introuvable.");
  if constexpr (std::is_void_v<R>) {
    f(*w);
    return {};
  } else {
    return f(*w);
  }
}

// Does f(window) on the main thread: at once there; from another thread
// later, in order, without waiting, and then a window gone by that time is
// left alone. The caller of an action needs no answer.
template <class F>
std::expected<void, std::string> act_on_window(const Window& handle, F f) {
  if (!qApp) return std::unexpected(std::string(detail::NOT_STARTED));
  if (detail::on_main_thread()) return on_window(handle, f);
  detail::post_to_main([handle, f = std::move(f)]() mutable { (void)on_window(handle, f); });
  return {};
}

}  // namespace

std::expected<void, std::string> Window::show() const {
  return act_on_window(*this, [](WebWindow& w) {
    w.show();
    w.raise();
  });
}
std::expected<void, std::string> Window::hide() const {
  return act_on_window(*this, [](WebWindow& w) { w.hide(); });
}
std::expected<void, std::string> Window::unminimize() const {
  return act_on_window(*this, [](WebWindow& w) {
    if (w.isMinimized()) w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
  });
}
std::expected<void, std::string> Window::set_focus() const {
  return act_on_window(*this, [](WebWindow& w) {
    w.raise();
    w.activateWindow();
    w.view()->setFocus();
  });
}
std::expected<void, std::string> Window::close() const {
  return act_on_window(*this, [](WebWindow& w) { w.close(); });
}
std::expected<bool, std::string> Window::is_focused() const {
  return on_window(*this, [](WebWindow& w) { return w.isActiveWindow(); });
}
std::expected<bool, std::string> Window::is_visible() const {
  return on_window(*this, [](WebWindow& w) { return w.isVisible(); });
}
std::expected<bool, std::string> Window::is_maximized() const {
  return on_window(*this, [](WebWindow& w) { return w.isMaximized(); });
}
std::expected<double, std::string> Window::scale_factor() const {
  return on_window(*this, [](WebWindow& w) { return w.devicePixelRatioF(); });
}
std::expected<PhysicalSize, std::string> Window::inner_size() const {
  return on_window(*this, [](WebWindow& w) {
    double r = w.devicePixelRatioF();
    // Fitted to a smaller screen and not resized since: the size it was asked
    // to have, kept for a larger screen.
    if (w.unfitted_inner_size && w.size() == w.fitted_size && !w.isMaximized() && !w.isFullScreen())
      return PhysicalSize{std::uint32_t(std::lround(w.unfitted_inner_size->width * r)),
                          std::uint32_t(std::lround(w.unfitted_inner_size->height * r))};
    QSize s = w.view()->size();
    return PhysicalSize{std::uint32_t(std::lround(s.width() * r)),
                        std::uint32_t(std::lround(s.height() * r))};
  });
}
std::expected<std::string, std::string> Window::title() const {
  // As shown: the toolkit's escaped form of "[*]" reads as written.
  return on_window(*this, [](WebWindow& w) {
    return w.windowTitle().replace(QStringLiteral("[*][*]"), QStringLiteral("[*]")).toStdString();
  });
}
std::expected<void, std::string> Window::set_title(const std::string& title) const {
  return act_on_window(*this, [title](WebWindow& w) {
    w.setWindowTitle(detail::window_title_text(QString::fromStdString(title)));
  });
}
std::expected<void, std::string> Window::set_zoom(double factor) const {
  return act_on_window(*this, [factor](WebWindow& w) { w.view()->setZoomFactor(factor); });
}
std::expected<double, std::string> Window::zoom() const {
  return on_window(*this, [](WebWindow& w) { return w.view()->zoomFactor(); });
}
std::expected<void, std::string> Window::request_user_attention(std::optional<AttentionType> type) const {
  return act_on_window(*this, [type](WebWindow& w) {
    if (!type) return;
    QApplication::alert(&w, *type == AttentionType::Critical ? 0 : 1500);
  });
}
std::expected<void, std::string> Window::set_badge_count(std::optional<std::int64_t> count) const {
  return act_on_window(*this, [count](WebWindow& w) {
    w.badge = count;
    detail::update_badge(w.core());
  });
}
std::expected<std::optional<std::int64_t>, std::string> Window::badge_count() const {
  return on_window(*this, [](WebWindow& w) { return w.badge; });
}
std::expected<url::Url, std::string> Window::url() const {
  auto r = on_window(*this, [](WebWindow& w) { return detail::to_url(w.current_address()); });
  if (!r) return std::unexpected(r.error());
  if (!*r) return std::unexpected(std::string("L’adresse de la page est illisible."));
  return **r;
}
std::expected<url::Url, std::string> Window::start_url() const {
  auto r = on_window(*this, [](WebWindow& w) { return detail::to_url(w.start_address); });
  if (!r) return std::unexpected(r.error());
  if (!*r) return std::unexpected(std::string("L’adresse de la page est illisible."));
  return **r;
}
std::expected<void, std::string> Window::navigate(const url::Url& address) const {
  QUrl target(QString::fromStdString(address.href()));
  if (!target.isValid()) return std::unexpected(std::string("Adresse invalide."));
  return act_on_window(*this, [target](WebWindow& w) {
    detail::when_no_script_dialog(
        w,
        [view = QPointer<QWebEngineView>(w.view()), target] {
          if (view) view->load(target);
        },
        true);
  });
}
std::expected<void, std::string> Window::eval(const std::string& script) const {
  return act_on_window(
      *this, [source = QString::fromStdString(script)](WebWindow& w) { w.page()->runJavaScript(source); });
}
std::expected<void, std::string> Window::ask_requested_by_page(const url::Url& address,
                                                               std::function<void(bool)> answer) const {
  return act_on_window(*this, [address, answer = std::move(answer)](WebWindow& w) mutable {
    detail::ask_requested_by_page(w, address, std::move(answer));
  });
}
std::expected<void, std::string> Window::take_frame_gesture(std::function<void(bool)> answer) const {
  return act_on_window(*this, [answer = std::move(answer)](WebWindow& w) mutable {
    detail::take_frame_gesture(w, std::move(answer));
  });
}
std::expected<void, std::string> Window::take_page_gesture(std::function<void(bool)> answer) const {
  return act_on_window(*this, [answer = std::move(answer)](WebWindow& w) mutable {
    detail::take_page_gesture(w, std::move(answer));
  });
}
std::expected<bool, std::string> Window::take_user_gesture() const {
  return on_window(*this, [](WebWindow& w) {
    const auto gesture = detail::fresh_user_gesture(w);
    return gesture && detail::take_user_gesture(w, *gesture);
  });
}
std::expected<void, std::string> Window::on_window_event(WindowEventHandler handler) const {
  return act_on_window(*this, [handler = std::move(handler)](WebWindow& w) mutable {
    w.add_event_handler(std::move(handler));
  });
}

}  // namespace host

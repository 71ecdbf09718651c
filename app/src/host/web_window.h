// The toolkit side of a window: a main window with a menu bar and one web view
// whose page carries the bridge. Internal to the Qt side (host/, desktop/,
// page/).
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/detail.h"
#include "host/rate_limit.h"
#include "host/user_input.h"
#include "host/window.h"

namespace host::detail {

class WebWindow;
class PageRequests;
class PagePrinting;
class NavigationStarts;

// New-window requests without a gesture that a page makes in a second before
// the engine is told to refuse them itself (page/request_origin.cpp): twice
// what the platform may have open at once, so that a page opening its own
// pages at load is never cut, while a storm of hundreds is.
inline constexpr std::size_t NEW_WINDOW_BURST = 20;

class WebPage : public QWebEnginePage {
 public:
  WebPage(QWebEngineProfile* profile, WebWindow* owner);

  // Begins the reports of this page's navigation guard.
  QString navigation_report_key;
  // While the user's choice in the context menu opens a link in a new window
  // (the engine asks for it before triggerAction returns).
  bool opening_user_choice = false;

  void triggerAction(WebAction action, bool checked = false) override;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  // The engine never gets a window of its own: the page's request goes to the
  // new-window handler and window.open gets no usable window.
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
  // Script dialogs (page/page_requests.cpp).
  void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& value,
                        QString* result) override;
  // The file chooser of an <input type=file> (page/page_requests.cpp).
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;

 private:
  WebWindow* owner_;
};

class WebWindow : public QMainWindow {
 public:
  WebWindow(AppCore& core, std::uint64_t id, WindowOptions options);

  Window handle() const { return Window(label_, id_); }
  const std::string& label() const { return label_; }
  std::uint64_t id() const { return id_; }
  QWebEngineView* view() const { return view_; }
  WebPage* page() const { return page_; }
  QObject* bridge() const { return bridge_; }
  AppCore& core() const { return core_; }
  const WindowOptions& options() const { return options_; }
  // The address the window was built for, and the one it shows or is about
  // to show: a fresh view has no address of its own until its first page
  // commits, yet the window is already on its way there.
  QUrl start_address;
  QUrl current_address() const;

  void add_event_handler(WindowEventHandler handler) { event_handlers_.push_back(std::move(handler)); }
  void dispatch(WindowEvent& event);

  // A window opened smaller than asked, to fit the screen: the inner size it
  // was asked to have, and the size it was given.
  std::optional<LogicalSize> unfitted_inner_size;
  QSize fitted_size;
  // Fits the window with its frame into the screen's free area once the
  // window manager has framed it; for a short while after it is first shown.
  void fit_frame_to_screen_soon();

  std::optional<std::int64_t> badge;
  // When the window was last activated, in order among the windows (0: never).
  std::uint64_t activated = 0;
  // The user's last clicks and key presses in the window (user_input.cpp).
  UserInput input;
  // New-window requests of the page without a gesture, and whether the engine
  // refuses them itself for now (page/request_origin.cpp).
  RateWindow new_window_requests{NEW_WINDOW_BURST, std::chrono::seconds(1)};
  QTimer* new_window_brake_timer = nullptr;
  bool detached = false;  // removed from the registry
  // What the page asks of the user (page/page_requests.cpp).
  PageRequests* requests = nullptr;
  // The page's print requests, when the window prints (page/print.cpp).
  PagePrinting* printing = nullptr;
  // Who started the page's navigations (page/navigation_starts.cpp).
  NavigationStarts* navigation_starts = nullptr;
  // While one of the window's prompts or dialogs is on screen the page takes
  // no input; the window's menus and close button still work.
  void block_page(bool blocked);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  AppCore& core_;
  std::uint64_t id_;
  std::string label_;
  WindowOptions options_;
  QWebEngineView* view_ = nullptr;
  WebPage* page_ = nullptr;
  QObject* bridge_ = nullptr;
  std::vector<WindowEventHandler> event_handlers_;
  int page_blocks_ = 0;
  bool fit_frame_pending_ = false;
  void fit_frame_to_screen();
};

// Reports the title of the window's document to its title handler
// (page/document_title.cpp).
void watch_document_title(WebWindow& window);

// The bridge object of a page (bridge.cpp).
QObject* create_bridge(AppCore& core, WebWindow& window, QWebEnginePage& page);
void send_reply(QObject* bridge, int call_id, bool ok, const QString& payload);

// A URL from the toolkit as a parsed address; none when it does not parse.
std::optional<url::Url> to_url(const QUrl& address);

// The engine's own navigation defaults, decided here (page/navigation_guard.cpp):
// no outside program is ever opened by the engine, and about: navigations of
// the top frame pass the window's handler. Returns the key that starts the
// guard's reports: made for this page, known to no page or frame.
QString install_navigation_guard(QWebEnginePage& page);
// Whether a navigation may go ahead. The engine must load its scheme itself,
// and the window's handler (no handler: every address) allows it; a sub-frame
// asks the handler only for an address of another program's scheme.
bool navigation_allowed(WebWindow& window, const QUrl& address, bool main_frame, bool redirect = false);
// True when a console message of the page was the guard's report (it begins
// with `key`), which is then carried out.
bool take_navigation_report(WebWindow& window, const QString& key, const QString& message);
// Keeps the top frame off the about: addresses that the handler refuses when
// a frame sends it there (the guard does not see those navigations).
void watch_top_navigations(WebWindow& window);

}  // namespace host::detail

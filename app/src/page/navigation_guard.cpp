// What the engine would otherwise decide by itself about where a page goes.
//
// - It hands addresses of schemes it cannot load (ssh:, mailto:, the scheme of
//   another program...) to the desktop's opener, after asking
//   acceptNavigationRequest, from any frame on a user gesture, and otherwise
//   drops them without asking. Here every such navigation is offered to the
//   window's handler, with or without a gesture, and never goes ahead: the
//   handler alone decides what reaches an outside program, through the
//   application's own way of opening one, knowing whether the top frame's
//   navigation is a redirect and asking request_origin.h who started it.
// - It carries out navigations to about: addresses (about:blank?x,
//   about:srcdoc, about:foo, which it turns into about:blank#blocked) without
//   offering them to acceptNavigationRequest. A script in a world of its own,
//   which the page's scripts cannot reach, stops each such navigation that
//   the top frame's document starts before it starts and reports it; the
//   handler then decides, and an allowed one is loaded here. A refused one
//   leaves the page as it was.
// - The report travels as a console message, which every frame and the page
//   itself can print as well. So it starts with a key made for this page alone
//   and written only into the guard's world of the top frame: no frame can
//   send it, and a text without the key is only a text.
// - A frame (of any origin) may send the top frame to such an address itself,
//   by a link with target=_top: the top document never sees that navigation
//   coming, and the engine neither asks first nor lets itself be stopped once
//   it reports the start (the address commits at once, it needs no network).
//   So a refused address is noted when the engine reports the start, and the
//   moment it becomes the top frame's address the window goes back to the
//   page it showed. No window rests on a refused about: address, nor on the
//   error page that the engine puts in place of about:srcdoc.

#include <QRandomGenerator>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "host/local_origin.h"
#include "host/web_window.h"

namespace host::detail {
namespace {

QString guard_script(const QString& key) {
  return QStringLiteral(R"JS((function () {
'use strict';
var nav = window.navigation;
if (!nav || typeof nav.addEventListener !== 'function') return;
var key = '%1';
var report = console.info.bind(console);
nav.addEventListener('navigate', function (event) {
  if (event.hashChange || !event.cancelable) return;
  var address = String(event.destination.url);
  if (address.slice(0, 6) !== 'about:') return;
  event.preventDefault();
  report(key + address);
});
})();
)JS")
      .arg(key);
}

// 128 random bits in hexadecimal, then a colon.
QString new_report_key() {
  std::array<quint32, 4> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  QString key;
  for (quint32 w : words) key += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
  return key + QLatin1Char(':');
}

// Schemes whose addresses the engine loads itself; it hands any other one to
// an outside program when a navigation to it is allowed.
bool engine_loads(const url::Url& address) {
  static const std::string_view loaded[] = {"http", "https", "about",      "data",
                                            "blob", "file",  "filesystem", LOCAL_SCHEME};
  return std::find(std::begin(loaded), std::end(loaded), address.scheme()) != std::end(loaded);
}

}  // namespace

bool navigation_allowed(WebWindow& window, const QUrl& address, bool main_frame, bool redirect) {
  auto parsed = to_url(address);
  if (!parsed) return false;
  // The handler decides where the window goes. A frame inside the page
  // (an embedded viewer, a map) loads what the engine loads itself; only an
  // address meant for an outside program is the handler's to decide.
  if (!main_frame && engine_loads(*parsed)) return true;
  const auto& handler = window.options().on_navigation;
  NavigationRequest request(*parsed);
  request.main_frame = main_frame;
  request.redirect = redirect;
  request.user_gesture = fresh_user_gesture(window).has_value();
  const bool allowed = !handler || handler(request);
  return allowed && engine_loads(*parsed);
}

QString install_navigation_guard(QWebEnginePage& page) {
  page.settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
  const QString key = new_report_key();
  QWebEngineScript script;
  script.setName(QStringLiteral("about-navigation"));
  script.setSourceCode(guard_script(key));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(false);
  page.scripts().insert(script);
  return key;
}

bool take_navigation_report(WebWindow& window, const QString& key, const QString& message) {
  if (key.isEmpty() || !message.startsWith(key)) return false;
  const QUrl address(message.mid(key.size()), QUrl::StrictMode);
  auto parsed = to_url(address);
  if (!parsed || parsed->scheme() != "about") return true;
  if (navigation_allowed(window, address, true)) window.view()->load(address);
  return true;
}

void watch_top_navigations(WebWindow& window) {
  struct Watch {
    QUrl shown;    // the last address the top frame showed that was not refused
    QUrl refused;  // a refused about: address on its way
  };
  auto watch = std::make_shared<Watch>();
  QWebEnginePage* page = window.page();
  QObject::connect(
      page, &QWebEnginePage::loadingChanged, &window, [&window, watch](const QWebEngineLoadingInfo& info) {
        const QUrl address = info.url();
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) return;
        if (address.scheme() != QLatin1String("about") || navigation_allowed(window, address, true)) return;
        watch->refused = address;
      });
  QObject::connect(page, &QWebEnginePage::urlChanged, &window, [&window, watch](const QUrl& address) {
    if (watch->refused.isEmpty() || address != watch->refused) {
      watch->shown = address;
      return;
    }
    // The refused address is now the top frame's: back to the page before it.
    watch->refused.clear();
    QWebEnginePage* page = window.page();
    if (page->history()->canGoBack() && page->history()->backItem().url() == watch->shown)
      page->triggerAction(QWebEnginePage::Back);
    else
      window.view()->load(watch->shown.isEmpty() ? window.start_address : watch->shown);
  });
}

}  // namespace host::detail

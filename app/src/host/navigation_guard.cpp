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
//   which the page's scripts cannot reach, stops each such navigation of the
//   top frame before it starts and reports it; the handler then decides, and
//   an allowed one is loaded here. A refused one leaves the page as it was.

#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <algorithm>
#include <iterator>
#include <string_view>

#include "host/local_origin.h"
#include "host/web_window.h"

namespace host::detail {
namespace {

// Printed on the page's console by the guard, followed by the address.
constexpr char REPORT_MARKER[] = "orva-about-navigation:";

QString guard_script() {
  return QStringLiteral(R"JS((function () {
'use strict';
var nav = window.navigation;
if (!nav || typeof nav.addEventListener !== 'function') return;
var marker = '%1';
nav.addEventListener('navigate', function (event) {
  if (event.hashChange || !event.cancelable) return;
  var address = String(event.destination.url);
  if (address.slice(0, 6) !== 'about:') return;
  event.preventDefault();
  console.info(marker + address);
});
})();
)JS")
      .arg(QLatin1String(REPORT_MARKER));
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
  const bool allowed = !handler || handler(request);
  return allowed && engine_loads(*parsed);
}

void install_navigation_guard(QWebEnginePage& page) {
  page.settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
  QWebEngineScript script;
  script.setName(QStringLiteral("about-navigation"));
  script.setSourceCode(guard_script());
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(false);
  page.scripts().insert(script);
}

bool take_navigation_report(WebWindow& window, const QString& message) {
  static const QString marker = QString::fromLatin1(REPORT_MARKER);
  if (!message.startsWith(marker)) return false;
  // A page could print the marker itself: it only ever gets an about:
  // address that the handler allows, which it could have loaded anyway.
  const QUrl address(message.mid(marker.size()), QUrl::StrictMode);
  auto parsed = to_url(address);
  if (!parsed || parsed->scheme() != "about") return true;
  if (navigation_allowed(window, address, true)) window.view()->load(address);
  return true;
}

}  // namespace host::detail

#include "page/asking_frame.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <memory>

#include "host/web_window.h"

namespace host::detail {
namespace {

// The event by which documents of the top frame's origin record their
// pointer-lock calls in the top frame's document, and the isolated world's
// function that takes one.
constexpr char LOCK_EVENT[] = "orva-meralt-pointer-lock";
constexpr char LOCK_FUNCTION[] = "__orvaMeraltTakePointerLock";
// The event by which frames of the top frame's origin tell the top frame that
// the focus moved in them, and the isolated world's function that answers
// where it is.
constexpr char FOCUS_EVENT[] = "orva-meralt-focus";
constexpr char FOCUS_FUNCTION[] = "__orvaMeraltFocusAway";
// The isolated world's function that names the top frame's document.
constexpr char DOCUMENT_FUNCTION[] = "__orvaMeraltDocument";

// Main world, every frame: a document of the top frame's origin records its
// pointer-lock calls before the engine gets them. In a frame of another
// origin the top frame's document is out of reach, and nothing changes.
QString page_script() {
  return QStringLiteral(R"JS((function () {
'use strict';
var topDocument;
try { topDocument = window.top.document; } catch (e) { return; }
if (!topDocument) return;
var dispatch = EventTarget.prototype.dispatchEvent;
var Custom = CustomEvent;
var lock = Element.prototype.requestPointerLock;
if (typeof lock !== 'function') return;
Element.prototype.requestPointerLock = function requestPointerLock() {
  try { dispatch.call(topDocument, new Custom('%1')); } catch (e) {}
  return lock.apply(this, arguments);
};
})();
)JS")
      .arg(QLatin1String(LOCK_EVENT));
}

// An isolated world, every frame of the top frame's origin. The top frame
// keeps the pointer-lock records (one second each, a bounded number) and
// whether the focus is in a frame of another origin (down from the top
// document through frames of its origin) and when it last was: its function
// answers 0 while it is, the milliseconds since it left, or -1 when it never
// was. The page's own scripts can send both events: the first only lets the
// top frame's origin ask in its own name, the second has the state read
// again. The top frame's document also gets a name of its own, random, which
// no page can read.
QString guard_script() {
  return QStringLiteral(R"JS((function () {
'use strict';
var topDocument = null;
try { topDocument = window.top.document; } catch (e) {}
if (!topDocument) return;
var FOCUS = '%3';
var moves = ['focus', 'blur', 'focusin', 'focusout'];
if (window !== window.top) {
  var tell = function () { topDocument.dispatchEvent(new CustomEvent(FOCUS)); };
  moves.forEach(function (type) { window.addEventListener(type, tell, true); });
  return;
}
var locks = [];
document.addEventListener('%1', function () {
  var now = performance.now();
  locks = locks.filter(function (at) { return now - at < 1000; });
  if (locks.length < 20) locks.push(now);
});
Object.defineProperty(window, '%2', { value: function () {
  var now = performance.now();
  locks = locks.filter(function (at) { return now - at < 1000; });
  // The engine keeps one request at a time: a taken record answers for all.
  var taken = locks.length > 0;
  locks = [];
  return taken;
} });
var name = Array.prototype.map.call(crypto.getRandomValues(new Uint32Array(4)), function (n) {
  return n.toString(16);
}).join('-');
Object.defineProperty(window, '%5', { value: function () { return name; } });
var frames = ['iframe', 'frame', 'object', 'embed'];
function inOtherFrame() {
  var element = document.activeElement;
  for (var depth = 0; element && depth < 32; depth++) {
    while (element.shadowRoot && element.shadowRoot.activeElement) element = element.shadowRoot.activeElement;
    if (frames.indexOf(element.localName) < 0) return false;
    var inner = null;
    try { inner = element.contentDocument; } catch (e) {}
    if (!inner) return true;
    element = inner.activeElement;
  }
  return false;
}
var inside = false;
var left = -1;
function note() {
  var now = inOtherFrame();
  if (inside || now) left = performance.now();
  inside = now;
}
// The focus reaches a frame a moment after the top document loses it.
function noteNowAndSoon() {
  note();
  setTimeout(note, 0);
  setTimeout(note, 50);
}
moves.forEach(function (type) { window.addEventListener(type, noteNowAndSoon, true); });
document.addEventListener(FOCUS, noteNowAndSoon);
Object.defineProperty(window, '%4', { value: function () {
  note();
  if (inside) return 0;
  return left < 0 ? -1 : performance.now() - left;
} });
})();
)JS")
      .arg(QLatin1String(LOCK_EVENT), QLatin1String(LOCK_FUNCTION), QLatin1String(FOCUS_EVENT),
           QLatin1String(FOCUS_FUNCTION), QLatin1String(DOCUMENT_FUNCTION));
}

void add_script(QWebEnginePage& page, const QString& name, const QString& source, quint32 world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(true);
  page.scripts().insert(script);
}

// Runs the isolated world's function `name` in the top frame and hands its
// result to `answer`, or an invalid value when the page has not answered
// within ASKING_FRAME_ANSWER; once.
void ask_top_frame(WebWindow& window, const char* name, std::function<void(const QVariant&)> answer) {
  auto pending = std::make_shared<std::function<void(const QVariant&)>>(std::move(answer));
  QPointer<WebWindow> guard(&window);
  auto settle = [guard, pending](const QVariant& result) {
    if (!*pending) return;
    auto f = std::move(*pending);
    *pending = nullptr;
    if (guard && !guard->detached) f(result);
  };
  QTimer::singleShot(ASKING_FRAME_ANSWER, &window, [settle] { settle(QVariant()); });
  const QString script = QStringLiteral(
                             "(function () { var f = window['%1']; "
                             "return typeof f === 'function' ? f() : null; })()")
                             .arg(QLatin1String(name));
  window.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                               [settle](const QVariant& result) { settle(result); });
}

}  // namespace

void install_asking_frame(QWebEnginePage& page) {
  add_script(page, QStringLiteral("asking-frame-page"), page_script(), QWebEngineScript::MainWorld);
  add_script(page, QStringLiteral("asking-frame-guard"), guard_script(), QWebEngineScript::ApplicationWorld);
}

void ask_pointer_lock_by_page(WebWindow& window, std::function<void(bool)> answer) {
  ask_top_frame(window, LOCK_FUNCTION,
                [answer = std::move(answer)](const QVariant& result) { answer(result.toBool()); });
}

void ask_focus_in_other_frame(WebWindow& window, std::function<void(bool)> answer) {
  ask_top_frame(window, FOCUS_FUNCTION, [answer = std::move(answer)](const QVariant& result) {
    bool number = false;
    const double since = result.toDouble(&number);
    const double memory = std::chrono::duration<double, std::milli>(FRAME_FOCUS_MEMORY).count();
    answer(!number || (since >= 0 && since < memory));
  });
}

void ask_top_document(WebWindow& window, std::function<void(QString)> answer) {
  ask_top_frame(window, DOCUMENT_FUNCTION, [answer = std::move(answer)](const QVariant& result) {
    answer(result.typeId() == QMetaType::QString ? result.toString() : QString());
  });
}

}  // namespace host::detail

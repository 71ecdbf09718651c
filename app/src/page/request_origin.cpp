#include "page/request_origin.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "host/user_input.h"
#include "host/web_window.h"

namespace host::detail {
namespace {

// The event by which documents of the top frame's origin record their
// requests in the top frame's document, and the isolated world's function
// that answers for one.
constexpr char RECORD_EVENT[] = "orva-meralt-request";
constexpr char TAKE_FUNCTION[] = "__orvaMeraltTakeRequest";
// The event by which documents of the top frame's origin tell the top frame
// that the user clicked or pressed a key in them, and the isolated world's
// function that tells where the user's last gesture went.
constexpr char INPUT_EVENT[] = "orva-meralt-input";
constexpr char GESTURE_FUNCTION[] = "__orvaMeraltFrameGesture";
// The isolated world's function that tells how long ago the top frame's own
// documents last had the user's input (-1: never).
constexpr char OWN_INPUT_FUNCTION[] = "__orvaMeraltOwnInput";

// The engine hands the user's input to the page a moment after the window
// sees it: a gesture younger than this is asked about once the page has had
// it.
constexpr std::chrono::milliseconds INPUT_SETTLE{50};

// The address a form submission asks for: the action, with the fields as the
// query when the method is GET. Shared by both scripts.
constexpr char FORM_ADDRESS[] = R"JS(
function formAddress(form, base) {
  try {
    var action = new URL(form.action || base, base);
    if (String(form.method).toLowerCase() !== 'post') {
      action.search = new URLSearchParams(new FormData(form)).toString();
    }
    return action.href;
  } catch (e) {
    return null;
  }
}
)JS";

// Main world, every frame: window.open and form.submit() of a document of the
// top frame's origin are recorded before the engine gets them. In a frame of
// another origin the top frame's document is out of reach, and nothing
// changes.
QString page_script() {
  return QStringLiteral(R"JS((function () {
'use strict';
var topDocument;
try { topDocument = window.top.document; } catch (e) { return; }
if (!topDocument) return;
%2
var dispatch = EventTarget.prototype.dispatchEvent;
var Custom = CustomEvent;
var open = window.open;
var submit = HTMLFormElement.prototype.submit;
function record(address) {
  try {
    if (address) dispatch.call(topDocument, new Custom('%1', { detail: String(address) }));
  } catch (e) {}
}
function resolve(value) {
  try { return new URL(String(value), document.baseURI).href; } catch (e) { return null; }
}
window.open = function () {
  if (arguments.length > 0 && arguments[0] !== undefined && arguments[0] !== '') record(resolve(arguments[0]));
  return open.apply(this, arguments);
};
HTMLFormElement.prototype.submit = function () {
  record(formAddress(this, document.baseURI));
  return submit.apply(this, arguments);
};
})();
)JS")
      .arg(QLatin1String(RECORD_EVENT), QLatin1String(FORM_ADDRESS));
}

// An isolated world, every frame. The top frame keeps the records (a few
// seconds, a bounded number) and answers for them. A document of its origin
// records its links, forms and navigations there, and the user's input in
// it. A frame of another origin may leave for an address the engine does not
// load itself (another program's) only within a user's gesture in it.
//
// Where the user's last gesture went: the top frame's documents see the input
// that lands in them, never the input in a frame of another origin. The
// window gives the point of the user's last click in the page. When the
// element there is a frame of another origin (down from the top document
// through frames of its origin) and that frame holds the focus, the function
// answers how long ago the top frame's own documents last had input (since
// the document's start when never), which the window compares with the age
// of the click; otherwise -1. So a key press counts for a frame only when the
// user gave it the focus with a click in it: a frame that takes the focus by
// script while the user types in the platform's page has had no click. The
// page's own scripts can send the input event too, which only makes the
// answer stricter.
QString guard_script() {
  return QStringLiteral(R"JS((function () {
'use strict';
var EVENT = '%1';
var topDocument = null;
try { topDocument = window.top.document; } catch (e) {}
var ownOrigin = !!topDocument;
var INPUT = '%4';
%3
function resolve(value, base) {
  try { return new URL(String(value), base || document.baseURI).href; } catch (e) { return null; }
}
function record(address) {
  if (ownOrigin && address) topDocument.dispatchEvent(new CustomEvent(EVENT, { detail: address }));
}
if (window === window.top) {
  var records = [];
  var fresh = function () {
    var now = Date.now();
    records = records.filter(function (r) { return now - r.at < 5000; });
  };
  // A flood keeps its first records: the engine hands its requests over in
  // order, and refuses those past a burst itself.
  document.addEventListener(EVENT, function (event) {
    if (typeof event.detail !== 'string') return;
    if (records.length >= 200) fresh();
    if (records.length < 200) records.push({ address: event.detail, at: Date.now() });
  });
  Object.defineProperty(window, '%2', { value: function (address) {
    var wanted = resolve(address, 'about:blank');
    fresh();
    for (var i = 0; i < records.length; i++) {
      if (resolve(records[i].address, 'about:blank') === wanted) {
        records.splice(i, 1);
        return true;
      }
    }
    return false;
  } });
  var lastInput = 0;
  var hadInput = false;
  window.addEventListener(INPUT, function () { lastInput = performance.now(); hadInput = true; }, true);
  Object.defineProperty(window, '%6', { value: function () {
    return hadInput ? performance.now() - lastInput : -1;
  } });
  var frames = ['iframe', 'frame', 'object', 'embed'];
  var isFrame = function (element) { return !!element && frames.indexOf(element.localName) >= 0; };
  var inner = function (element) {
    try { return element.contentDocument; } catch (e) { return null; }
  };
  // The frame of another origin that holds the focus.
  var focusedFrame = function () {
    var element = document.activeElement;
    for (var depth = 0; element && depth < 32; depth++) {
      while (element.shadowRoot && element.shadowRoot.activeElement) element = element.shadowRoot.activeElement;
      if (!isFrame(element)) return null;
      var content = inner(element);
      if (!content) return element;
      element = content.activeElement;
    }
    return null;
  };
  // The frame of another origin at the point (x, y) of the top frame's
  // viewport.
  var frameAt = function (x, y) {
    var root = document;
    for (var depth = 0; root && depth < 32; depth++) {
      var element = root.elementFromPoint(x, y);
      for (var k = 0; element && element.shadowRoot && k < 32; k++) {
        var deeper = element.shadowRoot.elementFromPoint(x, y);
        if (!deeper || deeper === element) break;
        element = deeper;
      }
      if (!isFrame(element)) return null;
      var content = inner(element);
      if (!content) return element;
      var box = element.getBoundingClientRect();
      var style = element.ownerDocument.defaultView.getComputedStyle(element);
      x -= box.left + element.clientLeft + (parseFloat(style.paddingLeft) || 0);
      y -= box.top + element.clientTop + (parseFloat(style.paddingTop) || 0);
      root = content;
    }
    return null;
  };
  Object.defineProperty(window, '%5', { value: function (x, y) {
    var frame = frameAt(Number(x), Number(y));
    if (!frame || focusedFrame() !== frame) return -1;
    return performance.now() - lastInput;
  } });
}
if (ownOrigin) {
  var input = function (event) {
    if (event.isTrusted) topDocument.dispatchEvent(new CustomEvent(INPUT));
  };
  ['pointerdown', 'mousedown', 'touchstart', 'keydown'].forEach(function (type) {
    window.addEventListener(type, input, true);
  });
}
var loaded = ['http:', 'https:', 'about:', 'data:', 'blob:', 'file:', 'filesystem:', 'javascript:', 'orva:'];
var navigation = window.navigation;
if (navigation && typeof navigation.addEventListener === 'function') {
  navigation.addEventListener('navigate', function (event) {
    var address = String(event.destination.url);
    if (ownOrigin) return record(address);
    var scheme = address.slice(0, address.indexOf(':') + 1).toLowerCase();
    var active = navigator.userActivation && navigator.userActivation.isActive;
    if (loaded.indexOf(scheme) < 0 && event.cancelable && !active) event.preventDefault();
  });
}
// A link followed, in this window or (a middle click) in a new one.
var followed = function (event) {
  if (!ownOrigin || (event.type === 'auxclick' && event.button !== 1)) return;
  var path = event.composedPath();
  for (var i = 0; i < path.length; i++) {
    var node = path[i];
    if (node && (node.localName === 'a' || node.localName === 'area') && node.href) return record(node.href);
  }
};
window.addEventListener('click', followed, true);
window.addEventListener('auxclick', followed, true);
window.addEventListener('submit', function (event) {
  if (ownOrigin && event.target && event.target.localName === 'form') record(formAddress(event.target, document.baseURI));
}, true);
})();
)JS")
      .arg(QLatin1String(RECORD_EVENT), QLatin1String(TAKE_FUNCTION), QLatin1String(FORM_ADDRESS),
           QLatin1String(INPUT_EVENT), QLatin1String(GESTURE_FUNCTION), QLatin1String(OWN_INPUT_FUNCTION));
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

}  // namespace

void install_request_origin(QWebEnginePage& page) {
  add_script(page, QStringLiteral("request-origin-page"), page_script(), QWebEngineScript::MainWorld);
  add_script(page, QStringLiteral("request-origin-guard"), guard_script(),
             QWebEngineScript::ApplicationWorld);
}

void ask_requested_by_page(WebWindow& window, const url::Url& address, std::function<void(bool)> answer) {
  const QString literal =
      QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{QString::fromStdString(address.href())})
                            .toJson(QJsonDocument::Compact));
  // The address as a one-element JSON array: [ "<address>" ].
  const QString script = QStringLiteral(
                             "(function (a) { var take = window['%1']; return typeof take === 'function' && "
                             "take(a[0]) === true; })(%2)")
                             .arg(QLatin1String(TAKE_FUNCTION), literal);
  QPointer<WebWindow> guard(&window);
  window.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                               [guard, answer = std::move(answer)](const QVariant& result) {
                                 if (!guard || guard->detached) return;
                                 answer(result.toBool());
                               });
}

namespace {

// Asks the top frame's isolated world `call` (an expression calling one of its
// functions, -1 when it is missing), once the page has had the user's fresh
// gesture `gesture`, and hands `judge` its number and how long ago `since`
// was, in milliseconds; the gesture is taken when the judge says it counts.
void ask_about_gesture(WebWindow& window, UserInput::Clock::time_point gesture,
                       UserInput::Clock::time_point since, QString call,
                       std::function<bool(double, double)> judge, std::function<void(bool)> answer) {
  using Clock = UserInput::Clock;
  const auto age = Clock::now() - gesture;
  const auto settle = age < INPUT_SETTLE
                          ? std::chrono::duration_cast<std::chrono::milliseconds>(INPUT_SETTLE - age)
                          : std::chrono::milliseconds(0);
  QPointer<WebWindow> guard(&window);
  QTimer::singleShot(
      settle, &window,
      [guard, gesture, since, call = std::move(call), judge = std::move(judge),
       answer = std::move(answer)]() mutable {
        if (!guard || guard->detached) return;
        guard->page()->runJavaScript(
            call, QWebEngineScript::ApplicationWorld,
            [guard, gesture, since, judge = std::move(judge), answer = std::move(answer)](const QVariant& result) {
              if (!guard || guard->detached) return;
              bool number = false;
              const double value = result.toDouble(&number);
              const double age_ms = std::chrono::duration<double, std::milli>(Clock::now() - since).count();
              answer(number && judge(value, age_ms) && take_user_gesture(*guard, gesture));
            });
      });
}

QString function_call(const char* function, const QString& arguments = {}) {
  return QStringLiteral("(function () { var f = window['%1']; return typeof f === 'function' ? f(%2) : -1; })()")
      .arg(QLatin1String(function), arguments);
}

}  // namespace

void take_frame_gesture(WebWindow& window, std::function<void(bool)> answer) {
  using Clock = UserInput::Clock;
  const auto gesture = fresh_user_gesture(window);
  const UserInput& input = window.input;
  // A key press needs the click that put the focus where it went.
  if (!gesture || input.click == Clock::time_point{} || input.click > *gesture) {
    answer(false);
    return;
  }
  // The top frame's documents see an input after the window does: one of
  // theirs since the click was this click, or a later input.
  ask_about_gesture(
      window, *gesture, input.click,
      function_call(GESTURE_FUNCTION,
                    QStringLiteral("%1, %2").arg(input.click_x, 0, 'f', 3).arg(input.click_y, 0, 'f', 3)),
      [](double since_own_input, double click_age) { return since_own_input >= 0 && since_own_input > click_age; },
      std::move(answer));
}

void take_page_gesture(WebWindow& window, std::function<void(bool)> answer) {
  const auto gesture = fresh_user_gesture(window);
  if (!gesture) {
    answer(false);
    return;
  }
  // The page's own documents had an input at or after the gesture (its age
  // is read once their answer is back, so a little older than when they
  // answered): this gesture, or a later one in them.
  ask_about_gesture(
      window, *gesture, *gesture, function_call(OWN_INPUT_FUNCTION),
      [](double since_own_input, double gesture_age) {
        return since_own_input >= 0 && since_own_input <= gesture_age;
      },
      std::move(answer));
}

bool new_window_brake(WebWindow& window) {
  QWebEngineSettings* settings = window.page()->settings();
  if (!window.new_window_brake_timer) {
    window.new_window_brake_timer = new QTimer(&window);
    window.new_window_brake_timer->setSingleShot(true);
    window.new_window_brake_timer->setInterval(1000);
    QObject::connect(window.new_window_brake_timer, &QTimer::timeout, &window, [settings] {
      settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    });
  }
  if (window.new_window_requests.admit(RateWindow::Clock::now()) &&
      !window.new_window_brake_timer->isActive())
    return true;
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  window.new_window_brake_timer->start();
  return false;
}

}  // namespace host::detail

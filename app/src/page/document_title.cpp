// The title of a window's document, as its title handler gets it.
//
// While a document loads, and whenever it has no title, the engine reports
// the page's address as the title. The handler must see only the document's
// own title: on each title change, and once the document has loaded, the
// title is read from the document itself (in a world of our own, out of the
// page scripts' reach). An empty title is reported only when the document is
// past its "loading" state: before, its title may still be on the way.
//
// A page may set a title of any size; what is read is bounded as the engine
// bounds the titles it reports itself. It may also change its title as often
// as its scripts run: the title is read at once after a quiet spell, then at
// most once per TITLE_INTERVAL while the changes go on, and once more after
// the last of them, so that the handler always ends on the page's last title.
#include <QPointer>
#include <QTimer>
#include <QWebEngineScript>

#include "host/web_window.h"
#include "page/text_bounds.h"

namespace host::detail {

namespace {

// The shortest time between two reads of a window's title.
constexpr int TITLE_INTERVAL_MS = 100;

// The title's first DOCUMENT_TITLE_LIMIT units, never ending inside a pair of
// surrogates, and the document's state.
const QString& read_script() {
  static const QString script =
      QStringLiteral(
          "(function () { var t = document.title.slice(0, %1); "
          "if (/[\\uD800-\\uDBFF]$/.test(t)) t = t.slice(0, -1); return [t, document.readyState]; })()")
          .arg(DOCUMENT_TITLE_LIMIT);
  return script;
}

void read_title(WebWindow& window, bool loaded) {
  QPointer<WebWindow> guard(&window);
  window.page()->runJavaScript(read_script(), QWebEngineScript::ApplicationWorld,
                               [guard, loaded](const QVariant& result) {
                                 if (!guard || guard->detached || !guard->options().on_title_changed) return;
                                 const QVariantList values = result.toList();
                                 if (values.size() != 2) return;
                                 const QString title = values[0].toString();
                                 if (title.isEmpty() && values[1].toString() == QStringLiteral("loading"))
                                   return;
                                 // A title that is not empty was reported when it was set.
                                 if (loaded && !title.isEmpty()) return;
                                 Window handle = guard->handle();
                                 guard->options().on_title_changed(handle, title.toStdString());
                               });
}

}  // namespace

void watch_document_title(WebWindow& window) {
  if (!window.options().on_title_changed) return;
  // While it runs, a change only marks the title to be read when it ends.
  auto* interval = new QTimer(&window);
  interval->setSingleShot(true);
  interval->setInterval(TITLE_INTERVAL_MS);
  auto changed = std::make_shared<bool>(false);
  QObject::connect(interval, &QTimer::timeout, &window, [&window, interval, changed] {
    if (!*changed) return;
    *changed = false;
    read_title(window, false);
    interval->start();
  });
  QObject::connect(window.page(), &QWebEnginePage::titleChanged, &window, [&window, interval, changed] {
    if (interval->isActive()) {
      *changed = true;
      return;
    }
    read_title(window, false);
    interval->start();
  });
  QObject::connect(window.page(), &QWebEnginePage::loadFinished, &window,
                   [&window] { read_title(window, true); });
}

}  // namespace host::detail

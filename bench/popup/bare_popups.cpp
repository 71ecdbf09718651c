// The baseline of the pop-up churn benchmark: a bare web-engine window showing
// the platform page given as its argument, which opens what the page asks with
// window.open in a new bare window, deleted when it is closed. Nothing else:
// no bridge, menu, scripts, handlers or settings.
#include <QApplication>
#include <QStandardPaths>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

QWebEngineView* open_window(QWebEngineProfile* profile, const QUrl& address, const QSize& size) {
  auto* view = new QWebEngineView;
  view->setAttribute(Qt::WA_DeleteOnClose);
  auto* page = new QWebEnginePage(profile, view);
  QObject::connect(page, &QWebEnginePage::newWindowRequested, view,
                   [profile](QWebEngineNewWindowRequest& request) {
                     open_window(profile, request.requestedUrl(), QSize(900, 700));
                   });
  view->setPage(page);
  view->resize(size);
  view->setWindowTitle("ORVA Meralt");
  QObject::connect(page, &QWebEnginePage::titleChanged, view,
                   [view](const QString& title) { view->setWindowTitle(title + " — ORVA Meralt"); });
  view->load(address);
  view->show();
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  // A profile on disk, like the application's.
  auto* profile = new QWebEngineProfile(QStringLiteral("bare-popups"), &app);
  QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/bare-popups";
  profile->setPersistentStoragePath(dir);
  profile->setCachePath(dir + "/cache");
  QWebEngineView* main = open_window(profile, QUrl(QString::fromLocal8Bit(argv[1])), QSize(1000, 700));
  // The main window lives until the end; closing it ends the program.
  main->setAttribute(Qt::WA_DeleteOnClose, false);
  int code = app.exec();
  delete main;
  return code;
}

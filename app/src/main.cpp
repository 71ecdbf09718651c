// Placeholder start: the launcher window on a page of the local origin.
#include <QApplication>
#include <QBuffer>
#include <QMainWindow>
#include <QScreen>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

class LocalPages : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  // Every request on the scheme gets this same page, whatever its path; the buffer is parented to
  // the job, so it goes away with the job.
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto* buf = new QBuffer(job);
    buf->setData("<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>ORVA Meralt</title></head>"
                 "<body><p>ORVA Meralt</p></body></html>");
    job->reply("text/html", buf);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QWebEngineUrlScheme scheme("orva");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(scheme);

  QApplication app(argc, argv);
  auto* handler = new LocalPages(&app);
  QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("orva", handler);

  QMainWindow window;
  // The object name is the same label that the launcher commands' guard expects.
  window.setObjectName("settings");
  window.setWindowTitle("ORVA Meralt");
  auto* view = new QWebEngineView(&window);
  window.setCentralWidget(view);
  window.resize(980, 680);
  window.setMinimumSize(420, 560);
  // Centres the window on the available area of its screen.
  window.move(window.screen()->availableGeometry().center() - window.rect().center());
  view->load(QUrl("orva://localhost/index.html"));
  window.show();
  return app.exec();
}

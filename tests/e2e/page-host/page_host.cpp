// A bare web-engine window for end-to-end tests of a web page on its own (the
// launcher page with a scripted bridge): the application's engine, with none
// of the application around it. It shows one empty page in a window of the
// given size (980 × 680 by default), in a profile kept in memory only; the
// test loads its page and drives it over the DevTools protocol, which the
// engine serves when started with QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:<port>.
//
//   orva-page-host [<width> <height>]
#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>

namespace {

int dimension(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *text && *end == '\0' && value >= 100 && value <= 4000 ? int(value) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 980;
  int height = 680;
  if (argc == 3) {
    width = dimension(argv[1]);
    height = dimension(argv[2]);
  }
  if ((argc != 1 && argc != 3) || width < 0 || height < 0) {
    std::fprintf(stderr, "usage: %s [<width> <height>]\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  // A profile without a storage name keeps nothing on disk.
  QWebEngineProfile profile;
  QWebEngineView view;
  view.setPage(new QWebEnginePage(&profile, &view));
  view.setWindowTitle("ORVA page host");
  view.resize(width, height);
  view.load(QUrl("about:blank"));
  view.show();
  view.activateWindow();
  return app.exec();
}

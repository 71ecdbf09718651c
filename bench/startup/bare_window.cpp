// The baseline of the start-up benchmark: a bare web-engine window that loads
// the launcher page from the same built-in files, with nothing else (no
// bridge, no menu, no settings, no plug-ins).
#include <QApplication>
#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "context/builtin_assets.h"
#include "context/serve.h"

namespace {

class Files : public QWebEngineUrlSchemeHandler {
 public:
  explicit Files(QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), table_(context::builtin_asset_table()) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto r = context::serve_local(table_, job->requestUrl().toString(QUrl::FullyEncoded).toStdString());
    if (!r) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    std::string bytes = r->csp ? context::insert_csp_meta(r->bytes, *r->csp) : r->bytes;
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(bytes.data(), qsizetype(bytes.size())));
    job->reply(QByteArray::fromStdString(r->mime), buffer);
  }

 private:
  context::AssetTable table_;
};

}  // namespace

int main(int argc, char** argv) {
  QWebEngineUrlScheme scheme("orva");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
  QApplication app(argc, argv);
  QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("orva", new Files(&app));
  QWebEngineView view;
  view.resize(980, 680);
  view.setWindowTitle("ORVA Meralt");
  view.load(QUrl("orva://localhost/index.html"));
  view.show();
  return app.exec();
}

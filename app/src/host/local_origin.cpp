#include "host/local_origin.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include "context/serve.h"
#include "host/detail.h"

namespace host {

bool is_local_origin(const url::Url& address) { return address.scheme() == LOCAL_SCHEME; }

std::string local_page_address(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(LOCAL_ORIGIN) + "/" + std::string(path);
}

namespace detail {
namespace {

// Answers every request of the local scheme from the table of built-in files.
class LocalFiles : public QWebEngineUrlSchemeHandler {
 public:
  LocalFiles(AppCore& core, QObject* parent) : QWebEngineUrlSchemeHandler(parent), core_(core) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    std::string address = job->requestUrl().toString(QUrl::FullyEncoded).toStdString();
    std::optional<std::string_view> policy;
    if (core_.ctx.config.csp) policy = *core_.ctx.config.csp;
    auto response = context::serve_local(core_.ctx.assets, address, LOCAL_ORIGIN, policy);
    if (!response) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    std::string bytes = std::move(response->bytes);
    // The toolkit cannot add response headers here: the policy goes into the
    // page itself, first in its head, with the same effect.
    if (response->csp) bytes = context::insert_csp_meta(bytes, *response->csp);
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(bytes.data(), qsizetype(bytes.size())));
    job->reply(QByteArray::fromStdString(response->mime), buffer);
  }

 private:
  AppCore& core_;
};

}  // namespace

void install_local_scheme(AppCore& core, QWebEngineProfile& profile) {
  profile.installUrlSchemeHandler(QByteArray(LOCAL_SCHEME.data(), qsizetype(LOCAL_SCHEME.size())),
                                  new LocalFiles(core, &profile));
}

}  // namespace detail
}  // namespace host

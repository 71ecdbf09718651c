#include "page/download_page.h"

// The engine's private header expects its export macro from a header of the
// toolkit's private parts; reading one member needs no export.
#define Q_WEBENGINECORE_PRIVATE_EXPORT
#include <QtWebEngineCore/private/qwebenginedownloadrequest_p.h>
#undef Q_WEBENGINECORE_PRIVATE_EXPORT

namespace host::detail {
namespace {

// The request's private part is protected; a derived class may name it.
struct PrivatePart : QWebEngineDownloadRequest {
  static const QWebEngineDownloadRequestPrivate* of(const QWebEngineDownloadRequest& download) {
    return (download.*(&PrivatePart::d_ptr)).data();
  }
};

}  // namespace

bool download_has_page(const QWebEngineDownloadRequest& download) {
  const QWebEngineDownloadRequestPrivate* part = PrivatePart::of(download);
  return part && part->adapterClient;
}

}  // namespace host::detail

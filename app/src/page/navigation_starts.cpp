/*
 * Records who started each frame or object navigation the engine requests, so that a later
 * download of that address can be traced to the window or to a document's origin. An interceptor
 * set on the window's page adds one record per request, keyed by a hash of the address, and
 * download_start takes the matching record. Records last NAVIGATION_START_LIFETIME, and at most
 * NAVIGATION_STARTS_KEPT are kept. With no record, a blob address's own origin is used, unless it
 * is opaque.
 */
#include "page/navigation_starts.h"

#include <QCryptographicHash>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include "host/web_window.h"

namespace host::detail {
namespace {

using Clock = std::chrono::steady_clock;

// An address as the engine writes it, hashed: a data: address may be
// megabytes long.
QByteArray key(const QUrl& address) {
  return QCryptographicHash::hash(address.toEncoded(), QCryptographicHash::Sha256);
}

// The engine names no initiator both for the window's own loads, which it
// calls typed, and for the requests of a document of an opaque origin (a
// sandboxed frame): only the typed ones are the window's.
DownloadStart starter(const QWebEngineUrlRequestInfo& info) {
  // start keeps its defaults for an unparsable or opaque initiator, and for a request with no
  // initiator that is not typed.
  DownloadStart start;
  const QUrl initiator = info.initiator();
  if (initiator.isEmpty()) {
    if (info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeTyped)
      start.by = DownloadStart::By::window;
    return start;
  }
  const auto origin = to_url(initiator);
  if (!origin || origin->origin().opaque) return start;
  start.by = DownloadStart::By::document;
  start.origin = origin->origin();
  return start;
}

bool same(const DownloadStart& a, const DownloadStart& b) {
  // Origins are compared only when both starts are by a document.
  return a.by == b.by && (a.by != DownloadStart::By::document || a.origin == b.origin);
}

}  // namespace

void NavigationStartRecords::forget_old(Clock::time_point now) {
  while (!records_.empty() && now - records_.front().at >= NAVIGATION_START_LIFETIME) records_.pop_front();
}

void NavigationStartRecords::add(const QUrl& address, const DownloadStart& start, Clock::time_point now) {
  forget_old(now);
  // When the list is full the new start is dropped. For one lifetime from now every take then
  // returns a default start, since the dropped record might have named another starter.
  if (records_.size() >= NAVIGATION_STARTS_KEPT) {
    incomplete_until_ = now + NAVIGATION_START_LIFETIME;
    return;
  }
  records_.push_back({key(address), start, now});
}

std::optional<DownloadStart> NavigationStartRecords::take(const QUrl& address, Clock::time_point now) {
  forget_old(now);
  const QByteArray wanted = key(address);
  auto first = records_.end();
  bool agree = true;
  // Every record with this key is checked. If any two disagree on the starter, a default start is
  // returned, but only the first record is removed.
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if (it->key != wanted) continue;
    if (first == records_.end())
      first = it;
    else if (!same(first->start, it->start))
      agree = false;
  }
  if (first == records_.end()) return std::nullopt;
  const DownloadStart found = first->start;
  records_.erase(first);
  if (!agree || now < incomplete_until_) return DownloadStart{};
  return found;
}

class NavigationStarts : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const auto type = info.resourceType();
    if (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
        type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame ||
        type == QWebEngineUrlRequestInfo::ResourceTypeObject)
      records.add(info.requestUrl(), starter(info), Clock::now());
  }

  NavigationStartRecords records;
};

void record_navigation_starts(WebWindow& window) {
  window.navigation_starts = new NavigationStarts(window.page());
  window.page()->setUrlRequestInterceptor(window.navigation_starts);
}

DownloadStart download_start(WebWindow& window, const QUrl& address) {
  if (!window.navigation_starts) return {};
  if (auto found = window.navigation_starts->records.take(address, Clock::now())) return *found;
  // A blob address carries the origin of the document that made it.
  if (address.scheme() != QLatin1String("blob")) return {};
  const auto blob = to_url(address);
  if (!blob || blob->origin().opaque) return {};
  DownloadStart made;
  made.by = DownloadStart::By::document;
  made.origin = blob->origin();
  return made;
}

}  // namespace host::detail

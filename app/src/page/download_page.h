// Whether a download still has the page that started it. Internal to the Qt
// side (host/, desktop/, page/).
#pragma once

class QWebEngineDownloadRequest;

namespace host::detail {

// The engine's QWebEngineDownloadRequest::page() reads through the page it
// keeps for the download without checking it, and keeps none when the page
// has gone (a pop-up closed while its download waited for the server): the
// call then ends the application. Ask this first.
bool download_has_page(const QWebEngineDownloadRequest& download);

}  // namespace host::detail

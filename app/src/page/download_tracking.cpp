// Downloads of the pages: where the engine's requests go, and the one end of
// each download whatever the engine reports on the way.
//
// The engine proposes a destination with a name of its choosing, unique
// among the files already on disk but not among the downloads still in
// progress; it starts a download again with a new request (same id) after a
// broken transfer, several times, and reports an interruption it no longer
// retries as a state that never becomes "finished". This file gives every
// download one path that neither a file nor another download holds, keeps a
// restarted download in its file without asking the window again, and ends a
// download on its first completed, cancelled or interrupted state.
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QWebEngineDownloadRequest>
#include <array>
#include <system_error>

#include "host/web_window.h"
#include "page/download_page.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// Compression suffixes that stay with the extension before them ("a.tar.gz").
bool compression_suffix(std::string_view ext) {
  constexpr std::array<std::string_view, 5> suffixes = {"gz", "xz", "bz2", "z", "bz"};
  for (auto s : suffixes) {
    if (ext.size() != s.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (char(std::tolower(static_cast<unsigned char>(ext[i]))) != s[i]) same = false;
    if (same) return true;
  }
  return false;
}

}  // namespace

// Longest name of a downloaded file, in bytes. The file system takes 255, and
// while the file arrives the engine writes it under its name followed by
// ".download", which must fit as well.
constexpr std::size_t MAX_NAME_BYTES = 255 - std::string_view(".download").size();

namespace {

// `text` cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string cut_utf8(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// stem + numbering + ext within MAX_NAME_BYTES: the stem is shortened, the
// extension kept. An extension too long to leave room for any of the stem is
// taken as part of it.
std::string fitted_name(std::string stem, std::string ext, const std::string& numbering) {
  if (ext.size() + numbering.size() >= MAX_NAME_BYTES) {
    stem += ext;
    ext.clear();
  }
  return cut_utf8(stem, MAX_NAME_BYTES - numbering.size() - ext.size()) + numbering + ext;
}

}  // namespace

fs::path free_file_path(const fs::path& wanted, const PathTaken& taken) {
  const std::string name = wanted.filename().native();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    dot = name.size();
  } else if (compression_suffix(std::string_view(name).substr(dot + 1))) {
    const std::size_t before = name.rfind('.', dot - 1);
    if (before != std::string::npos && before > 0 && dot - before - 1 >= 1 && dot - before - 1 <= 4)
      dot = before;
  }
  const std::string stem = name.substr(0, dot);
  const std::string ext = name.substr(dot);
  const fs::path first = wanted.parent_path() / fitted_name(stem, ext, "");
  if (!taken || !taken(first)) return first;
  for (std::uint64_t n = 1;; ++n) {
    fs::path candidate = wanted.parent_path() / fitted_name(stem, ext, " (" + std::to_string(n) + ")");
    if (!taken(candidate)) return candidate;
  }
}

namespace detail {

struct DownloadInProgress {
  fs::path destination;
  // The window's handler and what it is told at the end; none when the
  // download was not reported to a handler.
  DownloadHandler handler;
  std::optional<url::Url> address;
  std::optional<Window> window;
  // The engine's latest request for this download; older ones are left alone.
  QPointer<QWebEngineDownloadRequest> current;
};

namespace {

// The name the engine gives a file it knows no name for, maybe numbered and
// with an extension from the content type.
bool engine_placeholder_name(const QString& name) {
  static const QRegularExpression placeholder(QStringLiteral("^qwe_download( \\(\\d+\\))?(\\.[^.]*)?$"));
  return placeholder.match(name).hasMatch();
}

fs::path to_path(const QString& text) { return fs::path(QFile::encodeName(text).toStdString()); }
QString from_path(const fs::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// What the engine proposes to the window: its download folder joined, as
// they are, with the name it suggests (from the link's download attribute,
// the Content-Disposition header or the decoded address: "../.profile",
// "/etc/x", "."); empty when it knows no name. Its own choice of folder and
// name below has already followed such a name out of its folder.
fs::path engine_proposal(const QWebEngineDownloadRequest& download) {
  const QString name = download.suggestedFileName();
  if (download.downloadDirectory().isEmpty() || name.isEmpty() || engine_placeholder_name(name) ||
      engine_placeholder_name(download.downloadFileName()))
    return {};
  return to_path(download.downloadDirectory()) / to_path(name);
}

// The engine's own choice of folder and name; empty when it is not absolute.
fs::path engine_path(const QWebEngineDownloadRequest& download) {
  if (download.downloadDirectory().isEmpty() || download.downloadFileName().isEmpty()) return {};
  fs::path path = to_path(QDir(download.downloadDirectory()).filePath(download.downloadFileName()));
  return path.is_absolute() ? path : fs::path();
}

bool path_taken(const AppCore& core, const fs::path& path) {
  for (const auto& [id, d] : core.downloads)
    if (d->destination == path) return true;
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(path, ec).type();
  // A path that cannot be looked at (e.g. a name too long) holds no file.
  return type != fs::file_type::not_found && type != fs::file_type::none;
}

void set_destination(QWebEngineDownloadRequest& download, const fs::path& destination) {
  if (destination.has_parent_path()) download.setDownloadDirectory(from_path(destination.parent_path()));
  download.setDownloadFileName(from_path(destination.filename()));
}

void end_download(AppCore& core, quint32 id, QWebEngineDownloadRequest* download) {
  auto it = core.downloads.find(id);
  if (it == core.downloads.end() || it->second->current != download) return;
  std::shared_ptr<DownloadInProgress> record = it->second;
  core.downloads.erase(it);
  if (!record->handler || !record->address || !record->window) return;
  DownloadEvent done(DownloadEvent::Kind::Finished, *record->address);
  done.success = download->state() == QWebEngineDownloadRequest::DownloadCompleted;
  done.final_path = record->destination;
  Window window = *record->window;
  record->handler(window, done);
}

void watch(AppCore& core, quint32 id, QWebEngineDownloadRequest* download) {
  QObject::connect(download, &QWebEngineDownloadRequest::stateChanged, download,
                   [&core, id, download](QWebEngineDownloadRequest::DownloadState state) {
                     if (state == QWebEngineDownloadRequest::DownloadCompleted ||
                         state == QWebEngineDownloadRequest::DownloadCancelled ||
                         state == QWebEngineDownloadRequest::DownloadInterrupted)
                       end_download(core, id, download);
                   });
  QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download, [&core, id, download] {
    if (download->isFinished()) end_download(core, id, download);
  });
}

}  // namespace

void on_download_requested(AppCore& core, QWebEngineDownloadRequest* download) {
  const quint32 id = download->id();
  if (auto it = core.downloads.find(id); it != core.downloads.end()) {
    // The engine starts the same download again after a broken transfer.
    it->second->current = download;
    set_destination(*download, it->second->destination);
    watch(core, id, download);
    download->accept();
    return;
  }

  const PathTaken taken = [&core](const fs::path& path) { return path_taken(core, path); };
  const fs::path engine = engine_path(*download);
  const fs::path proposed = engine_proposal(*download);

  WebWindow* owner = nullptr;
  if (download_has_page(*download))
    for (auto* w : core.windows)
      if (w->page() == download->page()) owner = w;
  // The window that asked has gone (a pop-up closed while the server kept
  // the answer back): nobody would be told of the file, and the engine's own
  // choice of name is not safe to keep.
  if (!owner) {
    download->cancel();
    return;
  }

  // Only a window's handler names a file: the proposed path and the engine's
  // own choice may both lead out of the download folder. A window without a
  // handler, or a download address that cannot be read, downloads nothing.
  std::optional<url::Url> address = to_url(download->url());
  if (!owner->options().on_download || !address) {
    download->cancel();
    return;
  }
  auto record = std::make_shared<DownloadInProgress>();
  DownloadEvent event(DownloadEvent::Kind::Requested, *address);
  event.destination = proposed;
  event.taken = taken;
  Window window = owner->handle();
  if (!owner->options().on_download(window, event)) {
    download->cancel();
    return;
  }
  record->destination = event.destination;
  record->handler = owner->options().on_download;
  record->address = std::move(address);
  record->window = window;
  // The handler left the name to the engine.
  if (record->destination.empty() && !engine.empty()) record->destination = free_file_path(engine, taken);
  if (!record->destination.empty()) set_destination(*download, record->destination);
  record->current = download;
  core.downloads[id] = record;
  watch(core, id, download);
  download->accept();
}

}  // namespace detail
}  // namespace host

// Downloads of the pages: where the engine's requests go, who lets them go
// on, and the one end of each download whatever the engine reports on the
// way.
//
// The engine proposes a destination with a name of its choosing, unique
// among the files already on disk but not among the downloads still in
// progress; it starts a download again with a new request (same id) after a
// broken transfer, several times, and reports an interruption it no longer
// retries as a state that never becomes "finished". This file gives every
// download one path that neither a file nor another download holds, keeps a
// restarted download in its file without asking the window again, and ends a
// download on its first completed, cancelled or interrupted state.
//
// The engine wants to know at once whether a download goes on: a request
// left unanswered in its signal is cancelled. The window's handler may need
// longer (it asks the page), so every download it has not refused starts
// paused into a temporary file, and goes on, or is cancelled, once the
// handler has answered.
//
// The engine writes a file as "<name>.download" while it arrives, then
// renames it to "<name>", replacing whatever holds that name. So it writes
// under a name of ours, unique and hidden, and the file takes its name only
// once complete, with a rename that cannot replace a file.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <array>
#include <system_error>

#include "files/rename.h"
#include "host/web_window.h"
#include "page/download_page.h"
#include "page/navigation_starts.h"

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
  fs::path candidate;
  for (std::size_t n = 1; n <= FREE_NAME_NUMBERS; ++n) {
    candidate = wanted.parent_path() / fitted_name(stem, ext, " (" + std::to_string(n) + ")");
    if (!taken(candidate)) return candidate;
  }
  for (std::size_t n = 0; n < FREE_NAME_RANDOM_TRIES; ++n) {
    const QString digits =
        QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    candidate = wanted.parent_path() / fitted_name(stem, ext, " (" + digits.toStdString() + ")");
    if (!taken(candidate)) return candidate;
  }
  return candidate;
}

namespace detail {

struct DownloadInProgress {
  // Where the file goes once complete, and where the engine writes it
  // meanwhile (in the same folder).
  fs::path destination;
  fs::path temporary;
  // The window's handler and what it is told at the end.
  DownloadHandler handler;
  std::optional<url::Url> address;
  std::optional<Window> window;
  // The engine's latest request for this download; older ones are left alone.
  QPointer<QWebEngineDownloadRequest> current;
  // The handler's answer, and whether the engine finished writing before it.
  std::optional<bool> admitted;
  bool complete = false;
};

namespace {

// Downloads waiting at once for their handler's answer; beyond, a download
// that would wait is refused.
constexpr std::size_t MAX_WAITING_DOWNLOADS = 8;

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

bool on_disk(const fs::path& path) {
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(path, ec).type();
  // A path that cannot be looked at (e.g. a name too long) holds no file.
  return type != fs::file_type::not_found && type != fs::file_type::none;
}

bool path_taken(const AppCore& core, const fs::path& path) {
  for (const auto& [id, d] : core.downloads)
    if (d->destination == path) return true;
  return on_disk(path);
}

// A hidden name in `folder` that no file holds, for the engine to write
// into: the engine's own file in progress adds ".download" to it.
fs::path temporary_path(const fs::path& folder) {
  fs::path path;
  do {
    const QString digits = QStringLiteral("%1%2")
                               .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'))
                               .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    path = folder / (".orva-meralt-" + digits.toStdString());
  } while (on_disk(path) || on_disk(path.native() + ".download"));
  return path;
}

void remove_files(const fs::path& temporary) {
  std::error_code ec;
  fs::remove(temporary, ec);
  fs::remove(temporary.native() + ".download", ec);
}

// The engine's files of a download that will not take its name. The engine
// removes its own on a cancel, not on an interruption; and a file it was
// told to cancel when its last bytes had arrived may still take the
// temporary name after it reports the cancel (that rename runs apart). So
// they are removed again a moment later: the names are ours alone.
void remove_temporary(const DownloadInProgress& record) {
  if (record.temporary.empty()) return;
  remove_files(record.temporary);
  for (const auto later : {std::chrono::seconds(2), std::chrono::seconds(10)})
    QTimer::singleShot(later, QCoreApplication::instance(),
                       [temporary = record.temporary] { remove_files(temporary); });
}

void set_destination(QWebEngineDownloadRequest& download, const fs::path& destination) {
  if (destination.has_parent_path()) download.setDownloadDirectory(from_path(destination.parent_path()));
  download.setDownloadFileName(from_path(destination.filename()));
}

bool still_current(const AppCore& core, quint32 id, const std::shared_ptr<DownloadInProgress>& record) {
  auto it = core.downloads.find(id);
  return it != core.downloads.end() && it->second == record;
}

// The complete file takes its name: the destination, or the next free name
// when a file has taken that one meanwhile. None when it cannot.
std::optional<fs::path> give_name(AppCore& core, const DownloadInProgress& record) {
  const PathTaken taken = [&core](const fs::path& path) { return path_taken(core, path); };
  fs::path name = record.destination;
  // Each try after the first follows a file that came in the meantime.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const auto renamed = files::rename_without_replacing(record.temporary, name);
    if (renamed) return name;
    if (renamed.error() != std::errc::file_exists) break;
    name = free_file_path(record.destination, taken);
  }
  return std::nullopt;
}

void finish(AppCore& core, quint32 id, const std::shared_ptr<DownloadInProgress>& record, bool completed) {
  core.downloads.erase(id);
  std::optional<fs::path> saved;
  if (completed) saved = give_name(core, *record);
  if (!saved) remove_temporary(*record);
  if (!record->admitted.value_or(false) || !record->handler || !record->address || !record->window) return;
  DownloadEvent done(DownloadEvent::Kind::Finished, *record->address);
  done.success = saved.has_value();
  done.final_path = saved.value_or(record->destination);
  Window window = *record->window;
  record->handler(window, done);
}

void end_download(AppCore& core, quint32 id, QWebEngineDownloadRequest* download) {
  auto it = core.downloads.find(id);
  if (it == core.downloads.end() || it->second->current != download) return;
  std::shared_ptr<DownloadInProgress> record = it->second;
  const bool completed = download->state() == QWebEngineDownloadRequest::DownloadCompleted;
  // Refused: whatever the engine wrote goes, cancelled or complete.
  if (record->admitted == false) {
    core.downloads.erase(id);
    remove_temporary(*record);
    return;
  }
  // Complete before the handler has answered: the file waits for it.
  if (completed && !record->admitted) {
    record->complete = true;
    return;
  }
  finish(core, id, record, completed);
}

void answer_download(AppCore& core, quint32 id, const std::shared_ptr<DownloadInProgress>& record, bool go) {
  if (!still_current(core, id, record) || record->admitted) return;
  record->admitted = go;
  if (go) {
    if (record->complete)
      finish(core, id, record, true);
    else if (record->current && record->current->isPaused())
      record->current->resume();
    return;
  }
  remove_temporary(*record);
  if (record->complete || !record->current || record->current->isFinished()) {
    core.downloads.erase(id);
    return;
  }
  // The engine may be past stopping (the whole file arrived already): the
  // end it reports removes what it wrote.
  record->current->cancel();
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

// Lets the engine write the download into its temporary file, paused while
// the handler has not answered.
void start_writing(QWebEngineDownloadRequest& download, const DownloadInProgress& record) {
  set_destination(download, record.temporary);
  download.accept();
  if (!record.admitted) download.pause();
}

}  // namespace

void on_download_requested(AppCore& core, QWebEngineDownloadRequest* download) {
  const quint32 id = download->id();
  if (auto it = core.downloads.find(id); it != core.downloads.end()) {
    // The engine starts the same download again after a broken transfer.
    if (it->second->admitted == false) {
      download->cancel();
      return;
    }
    it->second->current = download;
    watch(core, id, download);
    start_writing(*download, *it->second);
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
  record->handler = owner->options().on_download;
  record->address = address;
  record->window = owner->handle();
  record->current = download;
  core.downloads[id] = record;

  DownloadEvent event(DownloadEvent::Kind::Requested, *address);
  event.destination = proposed;
  event.taken = taken;
  event.started_by = download_start(*owner, download->url());
  event.answer = [&core, id, weak = std::weak_ptr<DownloadInProgress>(record)](bool go) {
    if (auto held = weak.lock()) answer_download(core, id, held, go);
  };
  Window window = *record->window;
  const bool goes_on = record->handler(window, event);
  if (!goes_on || (record->admitted && !*record->admitted) || !still_current(core, id, record)) {
    if (still_current(core, id, record)) core.downloads.erase(id);
    download->cancel();
    return;
  }
  record->destination = event.destination;
  // The handler left the name to the engine.
  if (record->destination.empty() && !engine.empty()) record->destination = free_file_path(engine, taken);
  std::size_t waiting = 0;
  for (const auto& [other, d] : core.downloads)
    if (!d->admitted) ++waiting;
  if (!record->destination.is_absolute() || (!record->admitted && waiting > MAX_WAITING_DOWNLOADS)) {
    core.downloads.erase(id);
    download->cancel();
    return;
  }
  record->temporary = temporary_path(record->destination.parent_path());
  watch(core, id, download);
  start_writing(*download, *record);
  if (!record->admitted) {
    QTimer::singleShot(DOWNLOAD_ANSWER_TIME, QCoreApplication::instance(),
                       [&core, id, weak = std::weak_ptr(record)] {
                         if (auto held = weak.lock()) answer_download(core, id, held, false);
                       });
  }
}

}  // namespace detail
}  // namespace host

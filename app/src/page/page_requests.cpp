#include "page/page_requests.h"

#include <QAuthenticator>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/notifications.h"
#include "host/detail.h"
#include "host/plugins.h"
#include "host/user_input.h"
#include "host/web_window.h"
#include "page/print.h"
#include "page/asking_frame.h"
#include "page/prompts.h"
#include "page/request_origin.h"

namespace host::detail {

// How long the credentials the user typed wait for the page loaded again.
constexpr qint64 SIGN_IN_ANSWER_MS = 30'000;

namespace {

using Feature = QWebEnginePage::Feature;

PermissionKind kind_of(Feature feature) {
  switch (feature) {
    case QWebEnginePage::Notifications:
      return PermissionKind::notifications;
    case QWebEnginePage::Geolocation:
      return PermissionKind::location;
    case QWebEnginePage::MediaAudioCapture:
      return PermissionKind::microphone;
    case QWebEnginePage::MediaVideoCapture:
      return PermissionKind::camera;
    case QWebEnginePage::MediaAudioVideoCapture:
      return PermissionKind::microphone_and_camera;
    case QWebEnginePage::MouseLock:
      return PermissionKind::pointer_lock;
    case QWebEnginePage::DesktopVideoCapture:
      return PermissionKind::screen;
    case QWebEnginePage::DesktopAudioVideoCapture:
      return PermissionKind::screen_and_audio;
  }
  return PermissionKind::other;
}

// The user's answers for this run: (origin, feature) → allowed. Main thread.
std::map<std::pair<std::string, int>, bool>& answers() {
  static std::map<std::pair<std::string, int>, bool> remembered;
  return remembered;
}

std::optional<bool> answer_for(const std::string& origin, Feature feature) {
  auto find = [&](Feature f) -> std::optional<bool> {
    if (auto it = answers().find({origin, int(f)}); it != answers().end()) return it->second;
    return std::nullopt;
  };
  if (auto known = find(feature)) return known;
  if (feature != QWebEnginePage::MediaAudioVideoCapture) return std::nullopt;
  // Both together follow what the user said of each: a block of either holds.
  const auto microphone = find(QWebEnginePage::MediaAudioCapture);
  const auto camera = find(QWebEnginePage::MediaVideoCapture);
  if ((microphone && !*microphone) || (camera && !*camera)) return false;
  if (microphone && camera) return true;
  return std::nullopt;
}

void remember(const std::string& origin, Feature feature, bool allowed) {
  answers()[{origin, int(feature)}] = allowed;
  if (feature == QWebEnginePage::MediaAudioVideoCapture) {
    answers()[{origin, int(QWebEnginePage::MediaAudioCapture)}] = allowed;
    answers()[{origin, int(QWebEnginePage::MediaVideoCapture)}] = allowed;
  }
}

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A text of a page or a server for a label: plain text that wraps anywhere.
QLabel* page_text_label(std::string_view s, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setText(text(breakable(s, UNBROKEN_MAX_CHARS)));
  return label;
}

// The realm as the server wrote it; the engine hands its bytes one per
// character.
std::string engine_realm(const QString& realm) {
  for (QChar c : realm)
    if (c.unicode() > 0xFF) return realm.toStdString();
  const QByteArray bytes = realm.toLatin1();
  return realm_text(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The folder the user last chose files in during this run; the home folder
// before. Main thread.
QString& chooser_folder() {
  static QString folder;
  return folder;
}

// The file chooser's filters from what the page accepts (file name
// extensions, media types, and their families such as "image/*"): one filter
// of bounded size, and all files.
QStringList chooser_filters(const QStringList& accepted) {
  constexpr qsizetype MAX_PATTERNS = 200;
  constexpr qsizetype MAX_EXTENSION = 16;
  QStringList patterns;
  auto add = [&patterns](const QString& pattern) {
    if (patterns.size() < MAX_PATTERNS && !patterns.contains(pattern)) patterns.append(pattern);
  };
  // Only plain patterns reach the filter: "*." and letters, digits, + - _.
  auto plain = [](const QString& extension) {
    if (extension.isEmpty() || extension.size() > MAX_EXTENSION) return false;
    for (QChar c : extension)
      if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'+' && c != u'-' && c != u'_') return false;
    return true;
  };
  auto add_globs = [&](const QMimeType& type) {
    for (const QString& glob : type.globPatterns())
      if (glob.startsWith(QStringLiteral("*.")) && plain(glob.mid(2))) add(glob);
  };
  // Each kind once, and the list of all media types read once, whatever the
  // page repeats.
  QStringList wanted;
  for (const QString& entry : accepted.mid(0, MAX_PATTERNS)) {
    const QString kind = entry.trimmed().toLower();
    if (!kind.isEmpty() && !wanted.contains(kind)) wanted.append(kind);
  }
  QMimeDatabase types;
  QList<QMimeType> all;
  for (const QString& kind : wanted) {
    if (kind.startsWith(u'.')) {
      if (plain(kind.mid(1))) add(QStringLiteral("*") + kind);
    } else if (kind.endsWith(QStringLiteral("/*"))) {
      if (all.isEmpty()) all = types.allMimeTypes();
      const QString family = kind.left(kind.size() - 1);
      for (const QMimeType& type : all)
        if (type.name().startsWith(family)) add_globs(type);
    } else if (const QMimeType type = types.mimeTypeForName(kind); type.isValid()) {
      add_globs(type);
    }
  }
  QStringList filters;
  if (!patterns.isEmpty())
    filters.append(QString::fromUtf8("Fichiers acceptés (%1)").arg(patterns.join(u' ')));
  filters.append(QString::fromUtf8("Tous les fichiers (*)"));
  return filters;
}

FileChoice choice_of(QWebEnginePage::FileSelectionMode mode) {
  switch (mode) {
    case QWebEnginePage::FileSelectOpen:
      return FileChoice::file;
    case QWebEnginePage::FileSelectOpenMultiple:
      return FileChoice::files;
    case QWebEnginePage::FileSelectUploadFolder:
      return FileChoice::folder;
    case QWebEnginePage::FileSelectSave:
      return FileChoice::save;
  }
  return FileChoice::file;
}

struct Prompt {
  enum class Type { permission, sign_in };
  Type type = Type::permission;
  std::string site;  // as the prompt names it
  // Permission: the origin as the engine gave it, and how many requests of
  // this origin and feature wait for this one answer.
  QUrl security_origin;
  std::string origin;
  Feature feature = QWebEnginePage::Notifications;
  int requests = 1;
  // Sign-in: the server that asks (site or proxy, host and port), the realm
  // as the engine gave it and as it is shown, and the page to load again
  // once the user has signed in.
  std::string server;
  QString engine_realm;
  std::string realm;
  bool proxy = false;
  QUrl reload;
  // The answer, and whether the user gave it.
  bool done = false;
  bool by_user = false;
};

// Credentials the user typed, for the next request of their server and realm.
struct SignInAnswer {
  QString user;
  QString password;
  QElapsedTimer given;
};

enum class ScriptDialogKind { alert, confirm, prompt, leave };

}  // namespace

class PageRequests : public QObject {
 public:
  PageRequests(AppCore& core, WebWindow& window) : QObject(&window), core_(core), window_(window) {
    QWebEnginePage* page = window.page();
    // Off, the engine refuses screen sharing itself, before any prompt.
    page->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, bool(window.options().may_ask));
    connect(page, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) { on_permission(origin, feature); });
    connect(page, &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl& address, QAuthenticator* authenticator) {
              on_sign_in(address, authenticator, std::nullopt);
            });
    connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl& address, QAuthenticator* authenticator, const QString& proxy_host) {
              on_sign_in(address, authenticator, proxy_host);
            });
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) { on_loading(info); });
    connect(page, &QWebEnginePage::urlChanged, this, [this] { check_share(); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] { end_share(); });
    window.installEventFilter(this);
  }

  ~PageRequests() override {
    for (auto& [key, answer] : sign_in_answers_) answer.password.fill(QChar(0));
  }

  // The user navigated (note_top_navigation): what the user said of the page
  // before ends: its sign-ins ask again, its dialogs count from one.
  void user_navigation() {
    script_dialogs_ = 0;
    declined_.clear();
    auto pending = queue_;
    if (current_) pending.push_front(current_);
    for (auto& p : pending)
      if (p->type == Prompt::Type::sign_in) withdraw(p);
  }

  void when_no_script_dialog(std::function<void()> f, bool cancel) {
    if (!script_loop_) return f();
    after_script_dialog_.push_back(std::move(f));
    if (cancel) cancel_script_dialog();
  }

  // The page's alert, confirm, prompt or leave-page question: the user's
  // answer (true: OK, or leave the page).
  bool script_dialog(ScriptDialogKind kind, const QUrl& security_origin, const QString& message,
                     const QString& value, QString* result) {
    // Dismissed: the leave-page question then lets the page go.
    const bool dismissed = kind == ScriptDialogKind::leave;
    if (script_loop_ || window_.detached || !window_.isVisible()) return dismissed;
    auto requester = asking_origin(security_origin);
    const auto shown = script_dialog_shown(requester.has_value(), dialogs_stopped_, script_dialogs_);
    if (shown == ScriptDialogShown::none) return dismissed;
    ++script_dialogs_;
    QCheckBox* stop = nullptr;
    QLineEdit* field = nullptr;
    QPointer<QDialog> dialog = new QDialog(&window_);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setMinimumWidth(std::min(400, window_.width()));
    dialog->setMaximumWidth(std::max(window_.width(), 200));
    auto* layout = new QVBoxLayout(dialog);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = nullptr;
    if (kind == ScriptDialogKind::leave) {
      dialog->setWindowTitle(dialog_title(LEAVE_PAGE_TITLE));
      layout->addWidget(page_text_label(LEAVE_PAGE_MESSAGE, dialog));
      ok = buttons->addButton(text(LEAVE_LABEL), QDialogButtonBox::AcceptRole);
    } else {
      dialog->setWindowTitle(dialog_title(SCRIPT_DIALOG_TITLE));
      layout->addWidget(page_text_label(script_dialog_source(site_label(*requester)), dialog));
      const QByteArray said = message.toUtf8();
      auto* body =
          page_text_label(script_dialog_message({said.constData(), std::size_t(said.size())}), dialog);
      body->setTextInteractionFlags(Qt::TextSelectableByMouse);
      layout->addWidget(body);
      if (kind == ScriptDialogKind::prompt) {
        field = new QLineEdit(dialog);
        const QByteArray proposed = value.toUtf8();
        field->setText(text(script_dialog_value({proposed.constData(), std::size_t(proposed.size())})));
        field->selectAll();
        layout->addWidget(field);
      }
      if (shown == ScriptDialogShown::with_stop_offer) {
        stop = new QCheckBox(text(STOP_DIALOGS_LABEL), dialog);
        layout->addWidget(stop);
      }
      ok = buttons->addButton(text(OK_LABEL), QDialogButtonBox::AcceptRole);
    }
    if (kind != ScriptDialogKind::alert) buttons->addButton(text(CANCEL_LABEL), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (field)
      field->setFocus();
    else
      ok->setFocus();

    // The engine waits for the answer before it goes on: so does this call.
    QEventLoop loop;
    enter_wait(loop);
    wait_for(loop, dialog);
    bool accepted = false;
    if (dialog) {
      const bool answered = !script_cancelled_ && dialog->result() == QDialog::Accepted;
      accepted = answered;
      if (answered && field && result) *result = field->text();
      if (stop && stop->isChecked() && !script_cancelled_) dialogs_stopped_ = true;
      delete dialog;
    }
    leave_wait();
    return accepted ? true : kind == ScriptDialogKind::alert;
  }

  // The file chooser of the page or of a frame in it: the files the user
  // chose, none when cancelled. Like a script dialog, it waits for the user in
  // an event loop of its own, which the window's close ends as a cancel.
  QStringList choose_files(QWebEnginePage::FileSelectionMode mode, const QStringList& old_files,
                           const QStringList& accepted) {
    if (script_loop_ || window_.detached || !window_.isVisible()) return {};
    const auto top = asking_origin(window_.page()->url());
    if (!top) return {};
    QEventLoop loop;
    enter_wait(loop);
    // The engine does not say which frame asks: the top frame's documents
    // tell whether the focus is in a frame of another origin.
    auto other_frame = std::make_shared<std::optional<bool>>();
    ask_focus_in_other_frame(window_, [other_frame, wait = QPointer<QEventLoop>(&loop)](bool in_other) {
      *other_frame = in_other;
      if (wait) wait->quit();
    });
    loop.exec();
    QStringList files;
    if (!script_cancelled_ && other_frame->has_value() && !window_.detached) {
      const FileChoice choice = choice_of(mode);
      QPointer<QFileDialog> dialog = new QFileDialog(&window_);
      dialog->setOption(QFileDialog::DontUseNativeDialog);
      dialog->setWindowTitle(dialog_title(file_chooser_title(site_label(*top), choice, **other_frame)));
      QString folder = chooser_folder();
      if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
      dialog->setDirectory(folder);
      switch (choice) {
        case FileChoice::file:
          dialog->setFileMode(QFileDialog::ExistingFile);
          break;
        case FileChoice::files:
          dialog->setFileMode(QFileDialog::ExistingFiles);
          break;
        case FileChoice::folder:
          dialog->setFileMode(QFileDialog::Directory);
          dialog->setOption(QFileDialog::ShowDirsOnly);
          break;
        case FileChoice::save: {
          dialog->setFileMode(QFileDialog::AnyFile);
          dialog->setAcceptMode(QFileDialog::AcceptSave);
          // The page's proposed name, never a folder.
          const QString name = old_files.isEmpty() ? QString() : QFileInfo(old_files.first()).fileName();
          const QByteArray proposed = name.toUtf8();
          const std::string plain = one_line({proposed.constData(), std::size_t(proposed.size())});
          if (!plain.empty() && plain.front() != '.') dialog->selectFile(text(cut_text(plain, 200, 1)));
          break;
        }
      }
      if (choice != FileChoice::folder) {
        const QStringList filters = chooser_filters(accepted);
        dialog->setNameFilters(filters);
        dialog->selectNameFilter(filters.first());
      }
      dialog->setOption(QFileDialog::HideNameFilterDetails);
      wait_for(loop, dialog);
      if (dialog && !script_cancelled_ && dialog->result() == QDialog::Accepted) {
        files = dialog->selectedFiles();
        chooser_folder() = dialog->directory().absolutePath();
      }
      delete dialog;
    }
    leave_wait();
    return files;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    if (event->type() == QEvent::Resize && share_bar_ && share_bar_->isVisible()) place_share_bar();
    if (event->type() != QEvent::Close) return false;
    withdraw_all();
    if (!script_loop_) return false;
    // The engine is inside its dialog call: the window goes once that has
    // returned, never under it.
    cancel_script_dialog();
    close_when_unwound_ = true;
    event->ignore();
    return true;
  }

 private:
  // The engine is inside one of its calls (a script dialog, the file chooser)
  // until the user answers: so is this object, in an event loop of its own
  // that the window's close, the application's end or a navigation of the
  // window ends as a cancel. The page takes no input meanwhile.
  void enter_wait(QEventLoop& loop) {
    script_loop_ = &loop;
    window_.block_page(true);
  }

  void wait_for(QEventLoop& loop, QDialog* dialog) {
    if (script_cancelled_ || !dialog) return;
    connect(dialog, &QDialog::finished, &loop, [&loop] { loop.quit(); });
    script_dialog_ = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    loop.exec();
  }

  void leave_wait() {
    script_loop_ = nullptr;
    script_dialog_.clear();
    window_.block_page(false);
    script_cancelled_ = false;
    // What waited for the dialog runs once the engine is out of its call.
    for (auto& f : after_script_dialog_) QTimer::singleShot(0, this, std::move(f));
    after_script_dialog_.clear();
    if (close_when_unwound_) {
      close_when_unwound_ = false;
      QTimer::singleShot(0, &window_, [w = QPointer<WebWindow>(&window_)] {
        if (w) w->close();
      });
    }
  }

  // --- Screen sharing. The engine says nothing of a capture once it has
  // started, and the page's word cannot be taken for it: the window shows
  // the share from the user's "Autoriser" until the document that asked has
  // gone (another document in the top frame, or the page's process ended);
  // the user's "Arrêter le partage" loads the page again, which ends the
  // document and its capture with it.
  void share_started(const std::string& site) {
    sharing_ = true;
    share_site_ = site;
    share_document_.clear();
    show_share_bar();
    ask_top_document(window_, [this](QString name) {
      if (sharing_ && share_document_.isEmpty()) share_document_ = name;
    });
  }

  void check_share() {
    if (!sharing_ || share_document_.isEmpty()) return;
    ask_top_document(window_, [this](QString name) {
      if (sharing_ && !name.isEmpty() && !share_document_.isEmpty() && name != share_document_) end_share();
    });
  }

  void end_share() {
    sharing_ = false;
    share_document_.clear();
    if (share_bar_) share_bar_->hide();
  }

  void stop_share() {
    when_no_script_dialog(
        [page = QPointer<QWebEnginePage>(window_.page())] {
          if (page) page->triggerAction(QWebEnginePage::Reload);
        },
        true);
  }

  // Drawn by the window over the bottom of the page, where the page cannot
  // reach it.
  void show_share_bar() {
    if (!share_bar_) {
      share_bar_ = new QFrame(&window_);
      share_bar_->setObjectName(QStringLiteral("screenShareBar"));
      share_bar_->setStyleSheet(QStringLiteral(
          "#screenShareBar { background: #8c1d18; border-radius: 10px; }"
          " #screenShareBar QLabel { color: white; font-weight: bold; }"
          " #screenShareBar QPushButton { background: white; color: #8c1d18; font-weight: bold;"
          " border: none; border-radius: 6px; padding: 6px 14px; }"));
      auto* layout = new QHBoxLayout(share_bar_);
      layout->setContentsMargins(16, 8, 8, 8);
      layout->setSpacing(12);
      share_label_ = new QLabel(share_bar_);
      share_label_->setTextFormat(Qt::PlainText);
      layout->addWidget(share_label_);
      auto* stop = new QPushButton(QStringLiteral("&") + text(STOP_SHARING_LABEL), share_bar_);
      stop->setAutoDefault(false);
      connect(stop, &QPushButton::clicked, this, [this] { stop_share(); });
      layout->addWidget(stop);
    }
    share_label_->setText(text(screen_shared_message(share_site_)));
    place_share_bar();
    share_bar_->show();
    share_bar_->raise();
  }

  void place_share_bar() {
    share_bar_->setMaximumWidth(std::max(200, window_.width() - 32));
    share_bar_->adjustSize();
    share_bar_->move((window_.width() - share_bar_->width()) / 2,
                     window_.height() - share_bar_->height() - 16);
  }

  // The origin of the address when it may ask the user, else none.
  std::optional<url::Origin> asking_origin(const QUrl& address) const {
    const auto& gate = window_.options().may_ask;
    auto parsed = to_url(address);
    if (!gate || !parsed) return std::nullopt;
    url::Origin origin = parsed->origin();
    if (origin.opaque || !gate(origin)) return std::nullopt;
    return origin;
  }

  void cancel_script_dialog() {
    if (!script_loop_) return;
    script_cancelled_ = true;
    if (script_dialog_) script_dialog_->reject();
    script_loop_->quit();
  }

  void on_loading(const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
      loading_ = false;
      check_share();
      return;
    }
    // A new document replaces the one that asked (same-document changes do
    // not start a load).
    loading_ = true;
    loading_url_ = info.url();
    dialogs_stopped_ = false;
    ++documents_;
    auto pending = queue_;
    if (current_) pending.push_front(current_);
    for (auto& p : pending)
      if (p->type == Prompt::Type::permission) withdraw(p);
  }

  void on_permission(const QUrl& security_origin, Feature feature) {
    const int document = documents_;
    // Decided once the page has answered; a request of a document that has
    // gone meanwhile is refused.
    auto then = [this, security_origin, feature, document](bool refused) {
      if (refused || document != documents_)
        refuse(security_origin, feature);
      else
        consider(security_origin, feature);
    };
    if (feature == QWebEnginePage::MouseLock) {
      // The engine names the top frame's origin whichever frame asks: only a
      // call that a document of that origin recorded is its own. As in a
      // browser, it needs the user's click or key press, so that a page
      // cannot take the pointer again as soon as Escape has given it back.
      ask_pointer_lock_by_page(window_, [this, then](bool by_page) {
        if (!by_page) return then(true);
        take_own_gesture([then](bool taken) { then(!taken); });
      });
      return;
    }
    if (!answer_kept(kind_of(feature))) {
      // Each share asks the user, and only within such a click or key press.
      if (!asking_origin(security_origin)) return refuse(security_origin, feature);
      take_own_gesture([then](bool taken) { then(!taken); });
      return;
    }
    consider(security_origin, feature);
  }

  // Takes the user's fresh click or key press in the page when it went into
  // the top frame's own documents (not into a frame of another origin), and
  // answers whether it did; a gesture is used once.
  void take_own_gesture(std::function<void(bool)> answer) {
    if (!fresh_user_gesture(window_)) return answer(false);
    take_frame_gesture(window_, [this, answer = std::move(answer)](bool in_other_frame) {
      const auto gesture = fresh_user_gesture(window_);
      answer(!in_other_frame && gesture && take_user_gesture(window_, *gesture));
    });
  }

  void refuse(const QUrl& security_origin, Feature feature) {
    window_.page()->setFeaturePermission(security_origin, feature, QWebEnginePage::PermissionDeniedByUser);
  }

  // A request of the page: refused when its origin may not ask, answered as
  // the user answered before when that answer holds, else asked.
  void consider(const QUrl& security_origin, Feature feature) {
    QWebEnginePage* page = window_.page();
    auto requester = asking_origin(security_origin);
    if (!requester) {
      refuse(security_origin, feature);
      return;
    }
    const std::string origin = requester->serialize();
    const bool kept = answer_kept(kind_of(feature));
    if (auto known = kept ? answer_for(origin, feature) : std::nullopt) {
      page->setFeaturePermission(
          security_origin, feature,
          *known ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
      return;
    }
    // The same question already waiting gets the same answer.
    auto same = [&](const std::shared_ptr<Prompt>& p) {
      return p && p->type == Prompt::Type::permission && p->origin == origin && p->feature == feature;
    };
    if (kept && same(current_)) {
      ++current_->requests;
      return;
    }
    for (auto& p : queue_) {
      if (kept && same(p)) {
        ++p->requests;
        return;
      }
    }
    auto prompt = std::make_shared<Prompt>();
    prompt->type = Prompt::Type::permission;
    prompt->security_origin = security_origin;
    prompt->origin = origin;
    prompt->feature = feature;
    prompt->site = site_label(*requester);
    enqueue(prompt);
  }

  // The engine needs the answer before this returns (an authenticator left
  // as it is sends empty credentials, a null one cancels the sign-in), and
  // nothing of the engine runs in any window while it waits. So the request
  // gets the user's answer only when there is one already; otherwise it is
  // cancelled at once and the prompt opens on its own.
  void on_sign_in(const QUrl& address, QAuthenticator* authenticator, std::optional<QString> proxy_host) {
    auto requester = asking_origin(address);
    const bool proxy = proxy_host.has_value();
    const std::string site = !requester ? std::string()
                             : proxy    ? proxy_host->toStdString()
                                        : site_label(*requester);
    const std::string server = (proxy ? "proxy\n" : "site\n") + site;
    const QString realm = authenticator->realm();
    const std::string key = server + "\n" + realm.toStdString();
    // Credentials typed for this server and realm are used once.
    std::optional<SignInAnswer> typed;
    if (auto it = sign_in_answers_.find(key); requester && it != sign_in_answers_.end()) {
      if (it->second.given.elapsed() < SIGN_IN_ANSWER_MS) typed = std::move(it->second);
      it->second.password.fill(QChar(0));
      sign_in_answers_.erase(it);
    }
    auto same = [&](const std::shared_ptr<Prompt>& p) {
      return p && p->type == Prompt::Type::sign_in && p->server == server;
    };
    const bool open = same(current_) || std::any_of(queue_.begin(), queue_.end(), same);
    const auto outcome =
        sign_in_outcome(requester.has_value(), typed.has_value(), declined_.contains(server), open);
    if (outcome == SignInOutcome::credentials) {
      authenticator->setUser(typed->user);
      authenticator->setPassword(typed->password);
      typed->password.fill(QChar(0));
      return;
    }
    *authenticator = QAuthenticator();
    if (outcome != SignInOutcome::refused_and_prompt) return;
    auto prompt = std::make_shared<Prompt>();
    prompt->type = Prompt::Type::sign_in;
    prompt->proxy = proxy;
    prompt->site = site;
    prompt->server = server;
    prompt->engine_realm = realm;
    prompt->realm = engine_realm(realm);
    // The page's own address when the request was its document (it is still
    // loading), else the page the request came from.
    prompt->reload = loading_ ? loading_url_ : window_.page()->url();
    enqueue(prompt);
  }

  void enqueue(const std::shared_ptr<Prompt>& prompt) {
    queue_.push_back(prompt);
    if (!current_) show_next();
  }

  void show_next() {
    while (!current_ && !queue_.empty()) {
      current_ = queue_.front();
      queue_.pop_front();
      dialog_ =
          current_->type == Prompt::Type::permission ? permission_dialog(current_) : sign_in_dialog(current_);
      // Not modal for the toolkit, which would keep the window's close button
      // and menus from the user: the page alone is blocked while it shows.
      dialog_->setWindowModality(Qt::NonModal);
      dialog_->setAttribute(Qt::WA_DeleteOnClose);
      dialog_->setMaximumWidth(std::max(window_.width(), 200));
      window_.block_page(true);
      connect(dialog_, &QObject::destroyed, &window_, [w = QPointer<WebWindow>(&window_)] {
        if (w) w->block_page(false);
      });
      dialog_->show();
      dialog_->raise();
      dialog_->activateWindow();
    }
  }

  QString dialog_title(std::string_view title) const {
    return text(title) + QStringLiteral(" — ") + QString::fromStdString(core_.ctx.config.product_name);
  }

  QDialog* permission_dialog(const std::shared_ptr<Prompt>& prompt) {
    auto* box = new QMessageBox(&window_);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(dialog_title(PERMISSION_TITLE));
    box->setTextFormat(Qt::PlainText);
    box->setText(
        text(breakable(permission_question(prompt->site, kind_of(prompt->feature)), UNBROKEN_MAX_CHARS)));
    QPushButton* allow = box->addButton(QStringLiteral("&") + text(ALLOW_LABEL), QMessageBox::AcceptRole);
    QPushButton* block = box->addButton(QStringLiteral("&") + text(BLOCK_LABEL), QMessageBox::RejectRole);
    // Enter alone does not allow; Escape and the window's close button block.
    box->setDefaultButton(block);
    box->setEscapeButton(block);
    connect(box, &QDialog::finished, this, [this, prompt, box, allow] {
      if (prompt->done) return;
      answer(prompt, box->clickedButton() == allow, {}, {});
    });
    return box;
  }

  QDialog* sign_in_dialog(const std::shared_ptr<Prompt>& prompt) {
    auto* dialog = new QDialog(&window_);
    dialog->setWindowTitle(dialog_title(SIGN_IN_TITLE));
    dialog->setMinimumWidth(std::min(400, window_.width()));
    auto* form = new QFormLayout(dialog);
    // The realm is the server's text: never read as markup.
    form->addRow(page_text_label(sign_in_message(prompt->site, prompt->realm, prompt->proxy), dialog));
    auto* user = new QLineEdit(dialog);
    auto* password = new QLineEdit(dialog);
    password->setEchoMode(QLineEdit::Password);
    form->addRow(text(USER_LABEL) + QStringLiteral(" :"), user);
    form->addRow(text(PASSWORD_LABEL) + QStringLiteral(" :"), password);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* sign_in = buttons->addButton(text(SIGN_IN_LABEL), QDialogButtonBox::AcceptRole);
    buttons->addButton(text(CANCEL_LABEL), QDialogButtonBox::RejectRole);
    sign_in->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    form->addRow(buttons);
    user->setFocus();
    connect(dialog, &QDialog::finished, this, [this, prompt, user, password](int result) {
      if (prompt->done) return;
      const bool accepted = result == QDialog::Accepted;
      answer(prompt, accepted, accepted ? user->text() : QString(), accepted ? password->text() : QString());
      password->clear();
    });
    return dialog;
  }

  // The user's answer to the prompt on screen.
  void answer(const std::shared_ptr<Prompt>& prompt, bool accepted, QString user, QString password) {
    prompt->by_user = true;
    if (prompt->type == Prompt::Type::permission) {
      if (answer_kept(kind_of(prompt->feature))) remember(prompt->origin, prompt->feature, accepted);
    } else if (!accepted) {
      declined_.insert(prompt->server);
    } else {
      const std::string key = prompt->server + "\n" + prompt->engine_realm.toStdString();
      SignInAnswer& given = sign_in_answers_[key];
      given.password.fill(QChar(0));
      given.user = std::move(user);
      given.password = std::move(password);
      given.given.start();
      // Not kept once its time is over, used or not.
      QTimer::singleShot(SIGN_IN_ANSWER_MS, this, [this, key] {
        auto it = sign_in_answers_.find(key);
        if (it == sign_in_answers_.end() || it->second.given.elapsed() < SIGN_IN_ANSWER_MS) return;
        it->second.password.fill(QChar(0));
        sign_in_answers_.erase(it);
      });
      // The page is loaded again to carry the answer; not from inside a
      // script dialog's call.
      if (prompt->reload.isValid())
        when_no_script_dialog(
            [view = QPointer<QWebEngineView>(window_.view()), address = prompt->reload] {
              if (view) view->load(address);
            },
            false);
    }
    password.fill(QChar(0));
    settle(prompt, accepted);
    if (current_ == prompt) {
      current_.reset();
      dialog_.clear();
    }
    show_next();
  }

  void settle(const std::shared_ptr<Prompt>& prompt, bool accepted) {
    prompt->done = true;
    if (prompt->type != Prompt::Type::permission) return;
    const auto policy =
        accepted ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser;
    for (int i = 0; i < prompt->requests; ++i)
      window_.page()->setFeaturePermission(prompt->security_origin, prompt->feature, policy);
    if (accepted && !answer_kept(kind_of(prompt->feature))) share_started(prompt->site);
  }

  // Refuses a prompt without the user's answer, and takes it off the screen.
  void withdraw(const std::shared_ptr<Prompt>& prompt) {
    if (!prompt->done) settle(prompt, false);
    std::erase(queue_, prompt);
    if (current_ == prompt) {
      current_.reset();
      if (QPointer<QDialog> dialog = dialog_) {
        dialog_.clear();
        dialog->close();
      }
    }
  }

  void withdraw_all() {
    auto pending = queue_;
    if (current_) pending.push_front(current_);
    for (auto& p : pending) withdraw(p);
    cancel_script_dialog();
  }

  AppCore& core_;
  WebWindow& window_;
  std::shared_ptr<Prompt> current_;
  QPointer<QDialog> dialog_;
  std::deque<std::shared_ptr<Prompt>> queue_;
  // Servers (proxy or site, host and port) whose sign-in the user cancelled
  // since their last navigation.
  std::set<std::string> declined_;
  // The credentials typed for a server and realm, waiting for their request.
  std::map<std::string, SignInAnswer> sign_in_answers_;
  // The top frame's load under way, if any.
  bool loading_ = false;
  QUrl loading_url_;
  // Script dialogs: how many since the user's last navigation, whether the
  // user stopped them for this page, and the one on screen.
  int script_dialogs_ = 0;
  bool dialogs_stopped_ = false;
  QEventLoop* script_loop_ = nullptr;
  QPointer<QDialog> script_dialog_;
  bool script_cancelled_ = false;
  std::vector<std::function<void()>> after_script_dialog_;
  bool close_when_unwound_ = false;
  // Documents of the top frame begun so far: a request waiting for the page's
  // answer is refused when another document has begun meanwhile.
  int documents_ = 0;
  // The screen share the window shows, and the name of the document that
  // asked for it (empty until the page has told it).
  bool sharing_ = false;
  std::string share_site_;
  QString share_document_;
  QFrame* share_bar_ = nullptr;
  QLabel* share_label_ = nullptr;
};

namespace {

PageRequests* requests_of(WebWindow& window) { return window.requests; }

void show_notification(AppCore& core, std::unique_ptr<QWebEngineNotification> notification) {
  desktop_notifications(core).present(std::move(notification));
}

bool script_dialog(WebWindow* window, ScriptDialogKind kind, const QUrl& origin, const QString& message,
                   const QString& value, QString* result) {
  PageRequests* requests = window ? requests_of(*window) : nullptr;
  if (!requests) return kind == ScriptDialogKind::leave || kind == ScriptDialogKind::alert;
  return requests->script_dialog(kind, origin, message, value, result);
}

}  // namespace

void install_page_requests(AppCore& core, WebWindow& window) {
  window.requests = new PageRequests(core, window);
  QWebEngineProfile* profile = window.page()->profile();
  static const char* const presenter = "orva-notification-presenter";
  if (!profile->property(presenter).toBool()) {
    profile->setNotificationPresenter(
        [&core](std::unique_ptr<QWebEngineNotification> n) { show_notification(core, std::move(n)); });
    profile->setProperty(presenter, true);
  }
}

// The user's navigations are the application's own loads, and the page's
// right after the user's click or key press in it. The engine reports a
// script's navigation, a reload too, as a redirect, so the user's input alone
// tells; one click or key press makes one navigation the user's, and a page
// that goes on navigating by itself afterwards does not ride on it.
void note_top_navigation(WebWindow& window, QWebEnginePage::NavigationType type) {
  if (type != QWebEnginePage::NavigationTypeTyped && !take_input_for_navigation(window)) return;
  if (PageRequests* requests = requests_of(window)) requests->user_navigation();
  note_user_navigation_for_printing(window);
}

void when_no_script_dialog(WebWindow& window, std::function<void()> f, bool cancel) {
  if (PageRequests* requests = requests_of(window))
    requests->when_no_script_dialog(std::move(f), cancel);
  else
    f();
}

namespace {

// The engine's own leave-page question comes as a confirmation with its
// fixed text.
bool is_leave_question(const QString& message) {
  return message == QCoreApplication::translate("QWebEnginePage",
                                                "Are you sure you want to leave this page? Changes that you "
                                                "made may not be saved.");
}

}  // namespace

void WebPage::javaScriptAlert(const QUrl& securityOrigin, const QString& message) {
  script_dialog(owner_, ScriptDialogKind::alert, securityOrigin, message, {}, nullptr);
}

bool WebPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& message) {
  const auto kind = is_leave_question(message) ? ScriptDialogKind::leave : ScriptDialogKind::confirm;
  return script_dialog(owner_, kind, securityOrigin, message, {}, nullptr);
}

bool WebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& value,
                               QString* result) {
  return script_dialog(owner_, ScriptDialogKind::prompt, securityOrigin, message, value, result);
}

QStringList WebPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                 const QStringList& acceptedMimeTypes) {
  PageRequests* requests = owner_ ? requests_of(*owner_) : nullptr;
  if (!requests) return {};
  return requests->choose_files(mode, oldFiles, acceptedMimeTypes);
}

}  // namespace host::detail

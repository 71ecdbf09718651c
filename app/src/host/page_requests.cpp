#include "host/page_requests.h"

#include <QAuthenticator>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "host/desktop_notifications.h"
#include "host/detail.h"
#include "host/plugins.h"
#include "host/prompts.h"
#include "host/web_window.h"

namespace host::detail {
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

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

struct Prompt {
  enum class Type { permission, sign_in };
  Type type = Type::permission;
  // Permission: the origin as the engine gave it, and how many requests of
  // this origin and feature wait for this one answer.
  QUrl security_origin;
  std::string origin;
  Feature feature = QWebEnginePage::Notifications;
  int requests = 1;
  // Sign-in.
  std::string site;
  std::string realm;
  bool proxy = false;
  QString user;
  QString password;
  QEventLoop* loop = nullptr;  // the sign-in request waiting for this answer
  // The answer, and whether the user gave it.
  bool done = false;
  bool accepted = false;
  bool by_user = false;
};

class PageRequests : public QObject {
 public:
  PageRequests(AppCore& core, WebWindow& window) : QObject(&window), core_(core), window_(window) {
    QWebEnginePage* page = window.page();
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
    // A new document replaces the one that asked (same-document changes do
    // not start a load).
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
      if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) return;
      declined_.clear();
      withdraw_all();
    });
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_ || event->type() != QEvent::Close) return false;
    if (!current_ && queue_.empty() && waiting_ == 0) return false;
    withdraw_all();
    if (waiting_ == 0) return false;
    // A sign-in request still waits inside its own event loop: the window
    // goes once that has returned, never under it.
    close_when_unwound_ = true;
    event->ignore();
    return true;
  }

 private:
  // The origin of the address when it may ask the user, else none.
  std::optional<url::Origin> asking_origin(const QUrl& address) const {
    const auto& gate = window_.options().may_ask;
    auto parsed = to_url(address);
    if (!gate || !parsed) return std::nullopt;
    url::Origin origin = parsed->origin();
    if (origin.opaque || !gate(origin)) return std::nullopt;
    return origin;
  }

  void on_permission(const QUrl& security_origin, Feature feature) {
    QWebEnginePage* page = window_.page();
    auto requester = asking_origin(security_origin);
    if (!requester) {
      page->setFeaturePermission(security_origin, feature, QWebEnginePage::PermissionDeniedByUser);
      return;
    }
    const std::string origin = requester->serialize();
    if (auto it = answers().find({origin, int(feature)}); it != answers().end()) {
      page->setFeaturePermission(
          security_origin, feature,
          it->second ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
      return;
    }
    // The same question already waiting gets the same answer.
    auto same = [&](const std::shared_ptr<Prompt>& p) {
      return p && p->type == Prompt::Type::permission && p->origin == origin && p->feature == feature;
    };
    if (same(current_)) {
      ++current_->requests;
      return;
    }
    for (auto& p : queue_) {
      if (same(p)) {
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

  // The engine waits for the authenticator to be filled in before this
  // returns: the request waits in an event loop of its own until its prompt
  // has been answered or withdrawn. An authenticator left as it is would send
  // empty credentials; a null one cancels the sign-in and the page shows the
  // server's answer.
  void on_sign_in(const QUrl& address, QAuthenticator* authenticator, std::optional<QString> proxy_host) {
    auto cancel = [authenticator] { *authenticator = QAuthenticator(); };
    auto requester = asking_origin(address);
    if (!requester) return cancel();
    auto prompt = std::make_shared<Prompt>();
    prompt->type = Prompt::Type::sign_in;
    prompt->proxy = proxy_host.has_value();
    prompt->site = proxy_host ? proxy_host->toStdString() : site_label(*requester);
    prompt->realm = authenticator->realm().toStdString();
    const std::string key = (prompt->proxy ? "proxy\n" : "site\n") + prompt->site + "\n" + prompt->realm;
    // Once declined, the same page does not ask again: a page that retries
    // cannot keep the window under prompts.
    if (declined_.contains(key)) return cancel();

    QPointer<PageRequests> self(this);
    enqueue(prompt);
    if (!prompt->done) {
      QEventLoop loop;
      prompt->loop = &loop;
      ++waiting_;
      loop.exec();
      prompt->loop = nullptr;
      // The loop also ends when the program ends.
      if (self) {
        --waiting_;
        if (!prompt->done) withdraw(prompt);
      }
    }
    if (prompt->accepted) {
      authenticator->setUser(prompt->user);
      authenticator->setPassword(prompt->password);
    } else {
      cancel();
    }
    prompt->password.clear();
    if (!self) return;
    if (prompt->by_user && !prompt->accepted) declined_.insert(key);
    if (waiting_ == 0 && close_when_unwound_) {
      close_when_unwound_ = false;
      QTimer::singleShot(0, &window_, [w = QPointer<WebWindow>(&window_)] {
        if (w) w->close();
      });
    }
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
      dialog_->setWindowModality(Qt::WindowModal);
      dialog_->setAttribute(Qt::WA_DeleteOnClose);
      dialog_->open();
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
    box->setText(text(permission_question(prompt->site, kind_of(prompt->feature))));
    QPushButton* allow = box->addButton(QStringLiteral("&") + text(ALLOW_LABEL), QMessageBox::AcceptRole);
    QPushButton* block = box->addButton(QStringLiteral("&") + text(BLOCK_LABEL), QMessageBox::RejectRole);
    // Enter alone does not allow; Escape and the window's close button block.
    box->setDefaultButton(block);
    box->setEscapeButton(block);
    connect(box, &QDialog::finished, this, [this, prompt, box, allow] {
      if (prompt->done) return;
      answer(prompt, box->clickedButton() == allow);
    });
    return box;
  }

  QDialog* sign_in_dialog(const std::shared_ptr<Prompt>& prompt) {
    auto* dialog = new QDialog(&window_);
    dialog->setWindowTitle(dialog_title(SIGN_IN_TITLE));
    dialog->setMinimumWidth(400);
    auto* form = new QFormLayout(dialog);
    auto* message = new QLabel(dialog);
    // The realm is the server's text: never read as markup.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setText(text(sign_in_message(prompt->site, prompt->realm, prompt->proxy)));
    form->addRow(message);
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
      if (result == QDialog::Accepted) {
        prompt->user = user->text();
        prompt->password = password->text();
      }
      password->clear();
      answer(prompt, result == QDialog::Accepted);
    });
    return dialog;
  }

  // The user's answer to the prompt on screen.
  void answer(const std::shared_ptr<Prompt>& prompt, bool accepted) {
    if (prompt->type == Prompt::Type::permission)
      answers()[{prompt->origin, int(prompt->feature)}] = accepted;
    prompt->by_user = true;
    settle(prompt, accepted);
    if (current_ == prompt) {
      current_.reset();
      dialog_.clear();
    }
    show_next();
  }

  void settle(const std::shared_ptr<Prompt>& prompt, bool accepted) {
    prompt->done = true;
    prompt->accepted = accepted;
    if (prompt->type == Prompt::Type::permission) {
      const auto policy =
          accepted ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser;
      for (int i = 0; i < prompt->requests; ++i)
        window_.page()->setFeaturePermission(prompt->security_origin, prompt->feature, policy);
    } else if (prompt->loop) {
      prompt->loop->quit();
    }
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
  }

  AppCore& core_;
  WebWindow& window_;
  std::shared_ptr<Prompt> current_;
  QPointer<QDialog> dialog_;
  std::deque<std::shared_ptr<Prompt>> queue_;
  // Sign-ins the user cancelled on the current page (proxy or site, host, realm).
  std::set<std::string> declined_;
  int waiting_ = 0;  // sign-in requests waiting in their event loops
  bool close_when_unwound_ = false;
};

void show_notification(AppCore& core, std::unique_ptr<QWebEngineNotification> notification) {
  desktop_notifications(core).present(std::move(notification));
}

}  // namespace

void install_page_requests(AppCore& core, WebWindow& window) {
  new PageRequests(core, window);
  QWebEngineProfile* profile = window.page()->profile();
  static const char* const presenter = "orva-notification-presenter";
  if (!profile->property(presenter).toBool()) {
    profile->setNotificationPresenter(
        [&core](std::unique_ptr<QWebEngineNotification> n) { show_notification(core, std::move(n)); });
    profile->setProperty(presenter, true);
  }
}

}  // namespace host::detail

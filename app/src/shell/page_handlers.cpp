/*
 * Handles events from a platform page: downloads, alerts shown in the page, and title changes. A
 * requested download first gets its destination, then when_download_admitted steps through
 * download_step using the window's asynchronous answers. Once a download is admitted, its shown
 * name is stored in the shared AppState downloads map, keyed by the address; the finished event
 * takes that entry out again to name the saved or failed notice. A title change updates the
 * attention state, which decides the badge, any request for the user's attention and any desktop
 * notification, before the window title is set.
 */
#include "shell/page_handlers.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "attention/attention.h"
#include "host/plugins.h"
#include "settings/app_state.h"
#include "shell/page_limits.h"

namespace shell {
namespace {

// This falls back to "/tmp" when the system query fails or returns an empty path, so the caller
// always gets a non-empty folder.
std::filesystem::path temp_folder() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec || dir.empty()) return "/tmp";
  return dir;
}

// The Downloads folder, made when it is missing. Only that folder itself is
// made, never a folder above it: without it, the temporary folder.
std::optional<std::filesystem::path> downloads_folder(host::AppHandle& app) {
  auto dir = app.download_dir();
  // A missing or relative Downloads path is rejected, so no folder is ever made relative to the
  // working directory.
  if (!dir || !dir->is_absolute()) return std::nullopt;
  std::error_code ec;
  // create_directory makes only the last component and is not an error when the folder already
  // exists. The result is checked by is_directory afterwards, so an existing folder and a newly
  // made one both pass.
  std::filesystem::create_directory(*dir, ec);
  if (!std::filesystem::is_directory(*dir, ec)) return std::nullopt;
  return *dir;
}

// Asks the window what the download needs, one step after the other, and
// tells `done` whether it may go on. The window's answers about the page's
// own documents and about the user's gesture come later, on the main thread;
// a window gone meanwhile answers nothing, and the download waits in vain.
void when_download_admitted(host::Window window, DownloadStarter starter, url::Url address,
                            std::optional<bool> by_page, std::optional<bool> user,
                            std::function<void(bool)> done) {
  switch (download_step(starter, by_page, user)) {
    case DownloadStep::go:
      done(true);
      return;
    case DownloadStep::drop:
      done(false);
      return;
    // Because || short-circuits, a taken gesture admits the download without using the shared
    // no-gesture cap. Only without a gesture is one cap slot counted.
    case DownloadStep::go_for_platform:
      done(window.take_user_gesture().value_or(false) ||
           desktop_caps().admit_download_without_gesture(DesktopCaps::Clock::now()));
      return;
    case DownloadStep::ask_page: {
      const url::Url asked = address;
      (void)window.ask_requested_by_page(
          asked, [window, starter, address = std::move(address), user, done = std::move(done)](bool answer) {
            when_download_admitted(window, starter, address, answer, user, done);
          });
      return;
    }
    case DownloadStep::ask_user:
      (void)window.take_frame_gesture(
          [window, starter, address = std::move(address), by_page, done = std::move(done)](bool answer) {
            when_download_admitted(window, starter, address, by_page, answer, done);
          });
      return;
  }
}

}  // namespace

bool on_platform_download(host::AppHandle& app, host::Window& window, host::DownloadEvent& event,
                          const url::Origin& platform_origin) {
  auto& state = app.state<settings::AppState>();
  // The serialised address links the requested event to the finished one. A later request for the
  // same address replaces the stored name.
  const std::string key = event.address.href();

  if (event.kind == host::DownloadEvent::Kind::Requested) {
    // The destination is fixed before admission, so the stored name and the notice both come from
    // this path.
    event.destination = download_destination(event.address, event.destination, downloads_folder(app),
                                             temp_folder(), event.taken);
    when_download_admitted(
        window, download_starter(event.started_by, platform_origin), event.address, std::nullopt,
        std::nullopt,
        [app, window, key, shown = shown_name(event.destination), answer = event.answer](bool go) mutable {
          if (go) {
            {
              // The lock covers only the map write and is released before the alert script runs.
              auto downloads = app.state<settings::AppState>().downloads.lock();
              (*downloads)[key] = shown;
            }
            show_page_alert(window, AlertKind::info, download_requested_notice(shown));
          }
          // answer is called whether or not the download was admitted, so the engine always learns
          // the outcome.
          answer(go);
        });
    // This returns true even while admission is still pending; the real outcome reaches the engine
    // through answer.
    return true;
  }

  // A finished event with no stored entry, such as a download that was never admitted, is named
  // with the fallback.
  std::string name(FALLBACK_SHOWN_NAME);
  {
    auto downloads = state.downloads.lock();
    if (auto it = downloads->find(key); it != downloads->end()) {
      name = std::move(it->second);
      downloads->erase(it);
    }
  }
  // The name the file was saved as, numbered again when a file took the
  // first one meanwhile.
  if (event.final_path) {
    // An empty name from the final path keeps the stored name.
    if (std::string saved = shown_name(*event.final_path); !saved.empty()) name = std::move(saved);
  }
  if (event.success)
    show_page_alert(window, AlertKind::success, download_saved_notice(name));
  else
    show_page_alert(window, AlertKind::error, download_failed_notice(name));
  return true;
}

void show_page_alert(const host::Window& window, AlertKind kind, std::string_view message) {
  (void)window.eval(page_alert_script(kind, message));
}

void on_page_title_changed(host::AppHandle& app, host::Window& window, const std::string& title) {
  auto& state = app.state<attention::Attention>();
  const attention::ParsedTitle parsed = attention::parse_title(title);
  // record_title returns the unread and calling state from before this title, so the decision
  // compares the old state with the new.
  const attention::PreviousAttention previous = attention::record_title(state, parsed);

  (void)window.set_badge_count(attention::badge_for(parsed.count));

  attention::Focus focus = attention::Focus::unknown;
  // Focus stays unknown when the window cannot report it, and attention_decision receives that as
  // a separate case.
  if (auto focused = window.is_focused())
    focus = *focused ? attention::Focus::focused : attention::Focus::unfocused;

  const attention::AttentionDecision decision =
      attention::attention_decision(parsed, previous.unread, previous.calling, focus);
  switch (decision.attention) {
    case attention::AttentionKind::critical:
      (void)window.request_user_attention(host::AttentionType::Critical);
      break;
    case attention::AttentionKind::informational:
      (void)window.request_user_attention(host::AttentionType::Informational);
      break;
    case attention::AttentionKind::none:
      break;
  }
  // Only the decision chooses whether a desktop notification goes out, and it supplies the title
  // and body.
  if (decision.notification) notify_desktop(app, decision.notification->title, decision.notification->body);

  (void)window.set_title(attention::window_title_for(title));
}

void notify_desktop(host::AppHandle& app, const std::string& title, const std::string& body) {
  (void)host::notification::show(app, title, body);
}

}  // namespace shell

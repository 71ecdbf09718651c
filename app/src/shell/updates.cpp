#include "shell/updates.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "module/module.h"
#include "settings/app_state.h"
#include "update/notices.h"
#include "update/pending.h"
#include "update/updater.h"

namespace shell {
namespace {

constexpr auto UPDATE_CHECK_DELAY = std::chrono::seconds(8);

// From a task: the banner is shown from the main thread, which the task does
// not wait for.
void show_notice(host::AppHandle& app, update::Notice notice) {
  app.run_on_main_thread([app, notice = std::move(notice)]() mutable {
    std::optional<std::string_view> accept;
    if (notice.accept) accept = *notice.accept;
    show_update_banner(app, notice.title, notice.text, accept);
  });
}

}  // namespace

void delayed_update_check(host::AppHandle& app) {
  std::this_thread::sleep_for(UPDATE_CHECK_DELAY);
  start_update_check(app, false);
}

void start_update_check(host::AppHandle& app, bool interactive) {
  app.spawn([app, interactive]() mutable { check_for_update(app, interactive); });
}

void spawn_update_install(host::AppHandle& app) {
  app.spawn([app]() mutable { install_pending_update(app); });
}

void check_for_update(host::AppHandle& app, bool interactive) {
  // The stored active server is read only when there is no built-in server.
  auto active_server = [&app]() {
    return settings::settings_snapshot(app.state<settings::AppState>()).active;
  };
  update::CheckOutcome outcome = update::run_check(module::OPEN_SERVER(), active_server);
  // The notice is made before the release moves into the pending slot.
  std::optional<update::Notice> notice = update::check_notice(outcome, interactive);
  if (outcome.kind == update::CheckOutcome::Kind::found && outcome.update)
    app.state<update::Pending>().replace(std::move(*outcome.update));
  if (notice) show_notice(app, std::move(*notice));
}

void install_pending_update(host::AppHandle& app) {
  std::optional<update::Update> pending = app.state<update::Pending>().take();
  if (!pending) return;
  show_notice(app, update::progress_notice());
  auto installed = update::download_and_install(*pending, update::default_config());
  if (!installed) {
    show_notice(app, update::install_failure_notice(installed.error()));
    return;
  }
  // The package has installed the new version: the application starts again
  // on it, once this instance has let go of everything (its windows, the
  // single-instance lock).
  app.restart();
}

void show_update_banner(host::AppHandle& app, std::string_view title, std::string_view text,
                        std::optional<std::string_view> accept) {
  std::optional<host::Window> focused;
  std::optional<host::Window> visible;
  for (const auto& window : app.windows()) {
    if (auto f = window.is_focused(); f && *f) {
      focused = window;
      break;
    }
    if (!visible) {
      if (auto v = window.is_visible(); v && *v) visible = window;
    }
  }
  const std::optional<host::Window>& target = focused ? focused : visible;
  if (!target) return;
  (void)target->eval(update::update_banner_script(update::banner_json(title, text, accept)));
}

}  // namespace shell

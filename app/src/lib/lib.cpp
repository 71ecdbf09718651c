#include "lib/lib.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "attention/attention.h"
#include "context/app_context.h"
#include "context/builtin_assets.h"
#include "host/host.h"
#include "host/local_origin.h"
#include "lib/commands.h"
#include "lib/window_icon_loader.h"
#include "settings/app_state.h"
#include "settings/settings.h"
#include "shell/app_menu.h"
#include "shell/deep_link.h"
#include "shell/links.h"
#include "shell/navigation.h"
#include "shell/navigation_handlers.h"
#include "shell/platform.h"
#include "shell/platform_window.h"
#include "shell/updates.h"
#include "update/pending.h"

namespace lib {
namespace {

constexpr std::string_view LAUNCHER = shell::LAUNCHER_LABEL;
constexpr std::size_t STARTUP_STACK = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// Builds the application context on a thread of its own with an 8 MiB stack
// and waits for it.
context::AppContext build_context_on_startup_thread() {
  struct Job {
    std::optional<context::AppContext> result;
    std::string error;
  } job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) fatal("Impossible de lancer le fil de démarrage.");
  if (pthread_attr_setstacksize(&attr, STARTUP_STACK) != 0)
    fatal("Impossible de régler la pile du fil de démarrage.");
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    try {
      const auto assets = context::builtin_asset_table();
      j->result = context::build_generated_context(
          assets, host::page_api_scripts(), [&] { return load_default_window_icon(assets); },
          [] { return load_window_icon_images(); });
    } catch (const std::exception& e) {
      j->error = e.what();
    }
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("Impossible de lancer le fil de démarrage.");
  pthread_join(thread, nullptr);
  if (!job.result) fatal("Impossible de construire le contexte de l’application : " + job.error);
  return std::move(*job.result);
}

}  // namespace

void run(int argc, char** argv) {
  const auto build_failed = [](const std::string& why) {
    fatal(std::string("Erreur pendant l’exécution de l’application ORVA dédiée") + " : " + why);
  };
  host::AppBuilder builder;
  builder.on_unreturnable_failure(build_failed);
  // Every text of the application is French; so are the toolkit's and the
  // engine's own.
  builder.language("fr_FR");
  builder.plugin(host::plugins::single_instance(shell::on_second_instance))
      .plugin(host::plugins::deep_link())
      .plugin(host::plugins::notification())
      .plugin(host::plugins::updater());
  builder.manage(std::make_shared<attention::Attention>());
  builder.manage(std::make_shared<update::Pending>());
  builder.menu(shell::build_app_menu)
      .on_menu_event(shell::on_menu_event)
      .invoke_handler(invoke_handler)
      .setup(setup);

  context::AppContext ctx = build_context_on_startup_thread();

  auto app = builder.build(std::move(ctx), argc, argv);
  if (!app) build_failed(app.error());
  int code = app->run();
  // Every change was saved when it was made, and the windows and the web
  // profile are gone: end here, without running exit-time clean-ups while
  // detached tasks may still be using what they would tear down.
  std::fflush(nullptr);
  std::_Exit(code);
}

std::expected<void, std::string> setup(host::AppHandle& app) {
  // 1. The per-user configuration folder.
  auto dir = app.app_config_dir();
  if (!dir) return std::unexpected(dir.error());

  // 2-4. Settings: defaults on any failure, a first server from the seeds,
  // then the repair of the active server. Nothing is written here.
  settings::Settings loaded = settings::load_settings(*dir);
  if (loaded.servers.empty()) settings::seed_first_server(*dir, loaded);
  settings::repair_settings(loaded);

  // 5. The shared state, before any window exists.
  app.manage(std::make_shared<settings::AppState>(*dir, std::move(loaded)));

  // 6. The launcher window.
  host::WindowOptions options;
  options.label = std::string(LAUNCHER);
  options.url = host::LocalPage{"index.html"};
  options.title = "ORVA Meralt";
  options.inner_size = host::LogicalSize{980, 680};
  options.min_inner_size = host::LogicalSize{420, 560};
  options.on_navigation = [app](const host::NavigationRequest& request) mutable {
    return on_settings_navigation(app, request);
  };
  auto launcher = app.build_window(std::move(options));
  if (!launcher) return std::unexpected(launcher.error());

  // 7. Links of the application's scheme.
  (void)host::deep_link::register_all(app);
  app.listen(std::string(host::deep_link::NEW_URL_EVENT),
             [app](const host::Event& event) mutable { shell::on_deep_link_event(app, event); });
  if (auto links = host::deep_link::get_current(app); links && *links) {
    for (const auto& link : **links) {
      if (auto path = shell::parse_deep_link(link.href())) {
        if (!shell::open_platform_path(app, *path)) shell::show_launcher(app, false);
      } else {
        shell::show_launcher(app, false);
      }
    }
  }

  // 8. The silent update check, 8 seconds from now.
  try {
    std::thread([app]() mutable { shell::delayed_update_check(app); }).detach();
  } catch (const std::system_error&) {
    fatal("Impossible de lancer le fil de la recherche de mises à jour.");
  }

  // 9. The launcher's close handling.
  if (auto window = app.get_window(LAUNCHER))
    (void)window->on_window_event(
        [app](host::WindowEvent& event) mutable { on_settings_window_event(app, event); });
  return {};
}

bool on_settings_navigation(host::AppHandle& app, const host::NavigationRequest& request) {
  if (request.address.path() == shell::UPDATE_INSTALL_ROUTE) {
    // Installs only on the user's own click or key press in the page.
    shell::on_update_install_route(app, std::string(LAUNCHER), request);
    return false;
  }
  // The local origin: the framework's own scheme.
  return host::is_local_origin(request.address);
}

void on_settings_window_event(host::AppHandle& app, host::WindowEvent& event) {
  if (event.kind() != host::WindowEventKind::CloseRequested) return;
  if (!app.get_window(shell::MAIN_LABEL)) return;
  event.prevent_close();
  if (auto launcher = app.get_window(LAUNCHER)) (void)launcher->hide();
}

}  // namespace lib

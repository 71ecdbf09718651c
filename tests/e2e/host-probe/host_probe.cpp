// A test program over the host framework alone: it opens one window per
// (label, address) pair of its command line and answers every application
// command with what the bridge told it (command, calling window's label and
// address, arguments). "local:<path>" names a built-in page.
//
//   orva-host-probe settings local:index.html main https://127.0.0.1:8443/
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "context/app_context.h"
#include "context/builtin_assets.h"
#include "host/host.h"

// Opens one window per label and address pair and answers bridge commands, for end-to-end tests of
// the host framework. The builder gets the notification plugin, the command handler and a setup
// step before build(). run() then starts the app, and setup builds the windows. Every window's
// navigation, new-window, title and download events are printed as single lines on standard
// output.
int main(int argc, char** argv) {
  // At least one pair is needed and the arguments must come in pairs: "settings local:index.html
  // main" has three and is refused.
  if (argc < 3 || (argc - 1) % 2 != 0) {
    std::fprintf(stderr, "usage: %s <label> <local:path|address> ...\n", argv[0]);
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> windows;
  for (int i = 1; i + 1 < argc; i += 2) windows.emplace_back(argv[i], argv[i + 1]);
  host::AppBuilder builder;
  builder.plugin(host::plugins::notification());
  builder.invoke_handler([](host::AppHandle& app, host::Invoke& call) {
    // Returning false declines the command. Every other path returns true after answering the call
    // or handing its resolver to a thread.
    if (call.command == "unknown_here") return false;
    // The comma expression rejects and returns true in one statement. A failure to read the
    // arguments is answered before any command is looked at.
    if (auto read = host::read_args(call); !read) return call.resolver.reject(read.error()), true;
    if (call.command == "notify") {
      auto title = host::arg_text(call, "title");
      auto body = host::arg_text(call, "body");
      // Title is checked before body, so when both are missing the title's error is the one
      // reported.
      if (!title) return call.resolver.reject(title.error()), true;
      if (!body) return call.resolver.reject(body.error()), true;
      auto shown = host::notification::show(app, *title, *body);
      if (shown)
        call.resolver.resolve(nullptr);
      else
        call.resolver.reject(shown.error());
      return true;
    }
    // Built before the branches so that "later" and the default answer share it; "url" is empty
    // text when the call has no webview address.
    nlohmann::json answer = {{"command", call.command},
                             {"label", call.window.label()},
                             {"url", call.webview_url ? call.webview_url->href() : std::string()},
                             {"args", call.args}};
    if (call.command == "later") {
      // Answered from a worker thread.
      std::thread([resolver = call.resolver, answer] { resolver.resolve(answer); }).detach();
      return true;
    }
    if (call.command == "ops") {
      // Window actions from a thread other than the main one are carried to
      // it; the windows' answers are read there, after those actions.
      std::thread([app, resolver = call.resolver, window = call.window]() mutable {
        // Shared so that the worker and the main-thread task fill the same object.
        auto out = std::make_shared<nlohmann::json>();
        (*out)["set_zoom"] = window.set_zoom(1.5).has_value();
        (*out)["set_title"] = window.set_title("Nouveau titre — ORVA Meralt").has_value();
        (*out)["attention"] = window.request_user_attention(host::AttentionType::Informational).has_value();
        (*out)["badge_set"] = window.set_badge_count(7).has_value();
        // The second half runs on the main thread and looks the window up again by its label.
        app.run_on_main_thread([app, resolver, label = window.label(), out] {
          auto w = app.get_window(label);
          (*out)["found"] = w.has_value();
          // A failed getter yields a marker value: -1 for numbers, empty text, false for visible
          // and true for maximized. The badge is optional inside the result, so both failure and
          // no badge give -1.
          if (w) {
            (*out)["zoom"] = w->zoom().value_or(-1);
            (*out)["title"] = w->title().value_or("");
            auto size = w->inner_size();
            (*out)["inner_size"] = size ? nlohmann::json{size->width, size->height} : nlohmann::json();
            (*out)["scale"] = w->scale_factor().value_or(-1);
            (*out)["visible"] = w->is_visible().value_or(false);
            (*out)["maximized"] = w->is_maximized().value_or(true);
            (*out)["badge"] = w->badge_count().value_or(std::nullopt).value_or(-1);
            (*out)["url"] = w->url() ? w->url()->href() : "";
          }
          std::vector<std::string> labels;
          for (const auto& each : app.windows()) labels.push_back(each.label());
          (*out)["labels"] = labels;
          // A handle made straight from a label and a number rather than taken from the app; its
          // show() result is reported as "shown" or the error text.
          auto missing = host::Window("nowhere", 999).show();
          (*out)["missing"] = missing ? std::string("shown") : missing.error();
          resolver.resolve(*out);
        });
      }).detach();
      return true;
    }
    if (call.command == "forgotten") {
      // A command that lets go of its call, unanswered, on a worker thread.
      std::thread([resolver = call.resolver] { (void)resolver; }).detach();
      return true;
    }
    if (call.command == "fail") {
      call.resolver.reject("Échec demandé.");
      return true;
    }
    // Any other command echoes what the bridge passed in.
    call.resolver.resolve(answer);
    return true;
  });
  builder.setup([windows](host::AppHandle& app) -> std::expected<void, std::string> {
    // The first failing window ends setup with its error, and no later window is built.
    for (const auto& [label, address] : windows) {
      host::WindowOptions options;
      options.label = label;
      options.title = "probe " + label;
      if (address.starts_with("local:")) {
        // The six-character prefix is stripped: "local:index.html" gives the page "index.html".
        options.url = host::LocalPage{address.substr(6)};
      } else {
        auto u = url::Url::parse(address);
        if (!u) return std::unexpected("bad address " + address);
        options.url = *u;
      }
      // Every handler reports on standard output.
      options.on_navigation = [label](const url::Url& address) {
        std::printf("navigation %s %s\n", label.c_str(), address.href().c_str());
        // Flushed at once so that a test reading the pipe sees each line without waiting.
        std::fflush(stdout);
        return address.path() != "/refused/";
      };
      options.on_new_window = [label](host::Window&, const host::NewWindowRequest& request) {
        std::printf("new-window %s %s\n", label.c_str(), request.address.href().c_str());
        std::fflush(stdout);
      };
      options.on_title_changed = [](host::Window& w, const std::string& title) {
        std::printf("title %s %s\n", w.label().c_str(), title.c_str());
        std::fflush(stdout);
      };
      options.on_download = [](host::Window& w, host::DownloadEvent& event) {
        if (event.kind == host::DownloadEvent::Kind::Requested) {
          const char* dir = std::getenv("PROBE_DOWNLOADS");
          if (dir) event.destination = std::filesystem::path(dir) / event.address.path_segments().back();
          std::printf("download-requested %s %s\n", w.label().c_str(), event.address.href().c_str());
          // Every requested download is accepted.
          event.answer(true);
        } else {
          std::printf("download-finished %s %s %s %s\n", w.label().c_str(), event.address.href().c_str(),
                      event.success ? "ok" : "failed", event.final_path ? event.final_path->c_str() : "-");
        }
        std::fflush(stdout);
        return true;
      };
      auto w = app.build_window(std::move(options));
      if (!w) return std::unexpected(w.error());
    }
    return {};
  });
  int n = argc;
  auto app = builder.build(
      context::build_generated_context(context::builtin_asset_table(), host::page_api_scripts()), n, argv);
  // A build failure is printed and ends the program with 1; otherwise run()'s result is the exit
  // code.
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  return app->run();
}

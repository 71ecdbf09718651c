// A test program over the host framework alone: it opens one window per
// (label, address) pair of its command line and answers every application
// command with what the bridge told it (command, calling window's label and
// address, arguments). "local:<path>" names a built-in page.
//
//   orva-host-probe settings local:index.html main https://127.0.0.1:8443/
#include <cstdio>
#include <string>
#include <thread>

#include "context/app_context.h"
#include "context/builtin_assets.h"
#include "host/host.h"

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 1) % 2 != 0) {
    std::fprintf(stderr, "usage: %s <label> <local:path|address> ...\n", argv[0]);
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> windows;
  for (int i = 1; i + 1 < argc; i += 2) windows.emplace_back(argv[i], argv[i + 1]);
  host::AppBuilder builder;
  builder.plugin(host::plugins::notification());
  builder.invoke_handler([](host::AppHandle& app, host::Invoke& call) {
    if (call.command == "unknown_here") return false;
    if (call.command == "notify") {
      auto title = host::arg_text(call, "title");
      auto body = host::arg_text(call, "body");
      if (!title) return call.resolver.reject(title.error()), true;
      if (!body) return call.resolver.reject(body.error()), true;
      auto shown = host::notification::show(app, *title, *body);
      if (shown)
        call.resolver.resolve(nullptr);
      else
        call.resolver.reject(shown.error());
      return true;
    }
    nlohmann::json answer = {{"command", call.command},
                             {"label", call.window.label()},
                             {"url", call.webview_url ? call.webview_url->href() : std::string()},
                             {"args", call.args}};
    if (call.command == "later") {
      // Answered from a worker thread.
      std::thread([resolver = call.resolver, answer] { resolver.resolve(answer); }).detach();
      return true;
    }
    if (call.command == "fail") {
      call.resolver.reject("Échec demandé.");
      return true;
    }
    call.resolver.resolve(answer);
    return true;
  });
  builder.setup([windows](host::AppHandle& app) -> std::expected<void, std::string> {
    for (const auto& [label, address] : windows) {
      host::WindowOptions options;
      options.label = label;
      options.title = "probe " + label;
      if (address.starts_with("local:")) {
        options.url = host::LocalPage{address.substr(6)};
      } else {
        auto u = url::Url::parse(address);
        if (!u) return std::unexpected("bad address " + address);
        options.url = *u;
      }
      auto w = app.build_window(std::move(options));
      if (!w) return std::unexpected(w.error());
    }
    return {};
  });
  int n = argc;
  auto app = builder.build(context::build_generated_context(context::builtin_asset_table()), n, argv);
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  return app->run();
}

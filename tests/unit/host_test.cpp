/*
 * Unit tests of the desktop host: menu accelerators and predefined labels, recognition of local
 * page addresses, reading command arguments from an Invoke, the worker pool's handling of throwing
 * tasks, the wording of toolkit start failures, and the rule that window calls from other threads
 * never wait on the main thread. Most tests are tables of an input and its expected output or
 * refusal. The last one builds and runs a real application on Qt's offscreen platform, so no
 * display is needed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "context/app_context.h"
#include "host/app.h"
#include "host/bridge.h"
#include "host/detail.h"
#include "host/local_origin.h"
#include "host/menu.h"
#include "host/window.h"

namespace {

// toolkit_accelerator maps CmdOrCtrl and CommandOrControl to Ctrl, upper-cases a single letter key
// (k becomes K) and spells Plus as +; it refuses an empty text, a missing key, an unknown modifier
// or an unknown key name.
TEST(HostMenu, Accelerators) {
  struct Case {
    const char* given;
    const char* toolkit;  // nullptr: refused
  };
  const Case cases[] = {
      {"CmdOrCtrl+Shift+H", "Ctrl+Shift+H"},
      {"CmdOrCtrl+,", "Ctrl+,"},
      {"CmdOrCtrl+=", "Ctrl+="},
      {"CmdOrCtrl+-", "Ctrl+-"},
      {"CmdOrCtrl+0", "Ctrl+0"},
      {"CmdOrCtrl+R", "Ctrl+R"},
      {"CommandOrControl+k", "Ctrl+K"},
      {"Alt+Shift+F4", "Alt+Shift+F4"},
      {"CmdOrCtrl+Plus", "Ctrl++"},
      {"", nullptr},
      {"CmdOrCtrl+", nullptr},
      {"Hyper+K", nullptr},
      {"CmdOrCtrl+NoSuchKey", nullptr},
  };
  for (const auto& c : cases) {
    auto r = host::toolkit_accelerator(c.given);
    if (c.toolkit) {
      ASSERT_TRUE(r.has_value()) << c.given << ": " << r.error();
      EXPECT_EQ(*r, c.toolkit) << c.given;
    } else {
      EXPECT_FALSE(r.has_value()) << c.given;
    }
  }
  // menu_item refuses an item whose accelerator is invalid, such as a doubled modifier, and
  // accepts an item with no accelerator at all.
  EXPECT_TRUE(host::menu_item("reload", "Recharger la page", "CmdOrCtrl+R").has_value());
  EXPECT_TRUE(host::menu_item("full", "Ouvrir", std::nullopt).has_value());
  EXPECT_FALSE(host::menu_item("bad", "Bad", "Ctrl+Ctrl").has_value());
}

// Predefined items keep the toolkit's English labels, with & marking the mnemonic letter, unlike
// the French labels of the application's own items.
TEST(HostMenu, PredefinedLabelsAreTheFacilitysOwn) {
  using P = host::PredefinedItem;
  const std::pair<P, std::string_view> cases[] = {
      {P::About, "&About"},
      {P::Hide, "&Hide"},
      {P::HideOthers, "Hide Others"},
      {P::Quit, "&Exit"},
      {P::Undo, "Undo"},
      {P::Redo, "Redo"},
      {P::Cut, "Cu&t"},
      {P::Copy, "&Copy"},
      {P::Paste, "&Paste"},
      {P::SelectAll, "Select &All"},
      {P::ToggleFullScreen, "Toggle Full Screen"},
      {P::Minimize, "&Minimize"},
      {P::Maximize, "Ma&ximize"},
      {P::CloseWindow, "Close"},
  };
  for (const auto& [kind, label] : cases) EXPECT_EQ(host::predefined_label(kind), label);
}

TEST(HostLocalOrigin, Recognised) {
  struct Case {
    const char* address;
    bool local;
  };
  // Only the orva scheme counts as local, matched without regard to case and whatever the host;
  // http and https addresses never do, even on localhost names or loopback addresses.
  const Case cases[] = {
      {"orva://localhost/index.html", true},
      {"orva://localhost/", true},
      {"ORVA://elsewhere/x", true},
      // The files are served on the scheme only: this host name is any
      // process listening on a loopback port.
      {"http://orva.localhost/index.html", false},
      {"https://orva.localhost:8443/x", false},
      {"https://localhost/index.html", false},
      {"https://orva.localhost.example/", false},
      {"https://127.0.0.1/", false},
      {"about:blank", false},
      {"data:text/html,x", false},
  };
  for (const auto& c : cases) {
    auto u = url::Url::parse(c.address);
    ASSERT_TRUE(u) << c.address;
    EXPECT_EQ(host::is_local_origin(*u), c.local) << c.address;
  }
  EXPECT_EQ(host::local_page_address("index.html"), "orva://localhost/index.html");
  EXPECT_EQ(host::local_page_address("/assets/app-icon.png"), "orva://localhost/assets/app-icon.png");
}

// Builds a save_server call from the settings window; args_text is the raw argument text, and
// nullopt yields the size-limit error in the next test.
static host::Invoke call_with(std::optional<std::string> args_text) {
  return host::Invoke{
      "save_server",           host::Window("settings", 1), std::nullopt, nlohmann::json::object(),
      host::Resolver(nullptr), std::move(args_text)};
}

TEST(HostBridge, ArgumentReaders) {
  host::Invoke call = call_with(R"({"address":"https://a.example/","label":null,"n":3,"on":true})");
  ASSERT_TRUE(host::read_args(call).has_value());
  // Read once: a second reading keeps them.
  ASSERT_TRUE(host::read_args(call).has_value());
  // Each reader returns either the value or a message naming the argument, the command and the
  // mismatch: a missing key, or a number, null or boolean where another type was wanted.
  EXPECT_EQ(host::arg_text(call, "address").value(), "https://a.example/");
  EXPECT_EQ(host::arg_text(call, "missing").error(),
            "Argument « missing » invalide pour la commande « save_server » : la clé obligatoire « missing » "
            "manque.");
  EXPECT_EQ(host::arg_text(call, "n").error(),
            "Argument « n » invalide pour la commande « save_server » : un nombre au lieu d’un texte.");
  EXPECT_EQ(host::arg_text(call, "label").error(),
            "Argument « label » invalide pour la commande « save_server » : null au lieu d’un texte.");
  // arg_optional_text treats null and an absent key alike as nullopt, but still refuses a value of
  // another type.
  EXPECT_EQ(host::arg_optional_text(call, "label").value(), std::nullopt);
  EXPECT_EQ(host::arg_optional_text(call, "absent").value(), std::nullopt);
  EXPECT_EQ(host::arg_optional_text(call, "address").value(),
            std::optional<std::string>("https://a.example/"));
  EXPECT_EQ(host::arg_optional_text(call, "on").error(),
            "Argument « on » invalide pour la commande « save_server » : un booléen au lieu d’un texte ou de "
            "null.");
  EXPECT_EQ(host::arg_bool(call, "on").value(), true);
  EXPECT_EQ(host::arg_bool(call, "n").error(),
            "Argument « n » invalide pour la commande « save_server » : un nombre au lieu d’un booléen.");
  // Unlike arg_optional_text, arg_bool fails on an absent key.
  EXPECT_FALSE(host::arg_bool(call, "absent").has_value());
  EXPECT_EQ(host::acl_refusal("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

// Empty text and null both read as an empty object; anything other than exactly one JSON object,
// including trailing text or a lone surrogate escape, gives the same not_object message.
TEST(HostBridge, ReadingArguments) {
  const std::string not_object =
      "Arguments invalides pour la commande « save_server » : ils doivent former un objet JSON.";
  const struct {
    std::optional<std::string> text;
    std::expected<nlohmann::json, std::string> read;
  } cases[] = {
      {"", nlohmann::json::object()},
      {"null", nlohmann::json::object()},
      {R"({"a":[1]})", nlohmann::json{{"a", {1}}}},
      {"[1,2]", std::unexpected(not_object)},
      {R"("text")", std::unexpected(not_object)},
      {R"({"a":1} x)", std::unexpected(not_object)},
      {R"({"url":"\ud800"})", std::unexpected(not_object)},
      {std::nullopt,
       std::unexpected(std::string(
           "Arguments invalides pour la commande « save_server » : ils dépassent 65536 octets."))},
  };
  for (const auto& c : cases) {
    host::Invoke call = call_with(c.text);
    auto read = host::read_args(call);
    if (c.read) {
      ASSERT_TRUE(read.has_value()) << c.text.value_or("(too large)") << ": " << read.error();
      // On success the parsed value lands in call.args, which is what gets compared.
      EXPECT_EQ(call.args, *c.read) << *c.text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.text.value_or("(too large)");
      EXPECT_EQ(read.error(), c.read.error());
    }
  }
}

// A task that throws is reported and its thread goes on with the next task:
// with one thread, the last task runs only if the failures left it alive.
TEST(HostWorkers, FailedTaskIsReportedAndTheProcessGoesOn) {
  // The threadsafe style re-runs the test program in the child instead of forking a process that
  // already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The single worker must survive both throws and reach the third task, which exits with 0; if a
  // throw had ended the thread, the sleep would run out and the exit code would be 1. A thrown
  // non-exception value gets its own unknown-exception report.
  EXPECT_EXIT(
      {
        host::detail::WorkerPool pool(1);
        pool.post([] { throw std::runtime_error("server gone"); });
        pool.post([] { throw 42; });
        pool.post([] {
          std::fprintf(stderr, "after the failures\n");
          std::fflush(stderr);
          std::_Exit(0);
        });
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0),
      "Une tâche de fond a échoué : server gone\nUne tâche de fond a échoué : exception inconnue\nafter the "
      "failures");
}

// The toolkit's reason for a start that cannot go on, in the application's
// words.
TEST(HostStart, ToolkitReasonInFrench) {
  // A display connection failure keeps the display name in the sentence, but an empty name or one
  // with control characters is dropped; both platform plugin failures share one sentence, and
  // anything else gets the general one.
  const struct {
    const char* message;
    const char* reason;
  } cases[] = {
      {"could not connect to display :9", "impossible de se connecter à l’écran :9"},
      {"could not connect to display localhost:10.0", "impossible de se connecter à l’écran localhost:10.0"},
      {"could not connect to display ", "impossible de se connecter à l’écran"},
      {"could not connect to display \x1b]0;x\a", "impossible de se connecter à l’écran"},
      {"Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.",
       "le module d’affichage de la bibliothèque graphique n’a pas pu être chargé"},
      {"This application failed to start because no Qt platform plugin could be initialized.",
       "le module d’affichage de la bibliothèque graphique n’a pas pu être chargé"},
      {"", "la bibliothèque graphique n’a pas pu démarrer"},
      {"QXcbConnection: something else", "la bibliothèque graphique n’a pas pu démarrer"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::detail::toolkit_start_reason(c.message), c.reason) << c.message;
}

host::WindowOptions late_window() {
  host::WindowOptions options;
  options.label = "late";
  return options;
}

// Window calls from other threads never wait for the main thread, also while
// it is busy: an action is carried there and answers at once, a query fails
// at once, and no window is found or built there.
TEST(HostMainThread, OtherThreadsNeverWaitForIt) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // argc and argv are static so they stay valid for the application's whole life.
  static char arg0[] = "host_test";
  static char* argv[] = {arg0, nullptr};
  static int argc = 1;
  std::vector<std::string> answers;
  host::AppBuilder builder;
  builder.setup([&answers](host::AppHandle& app) -> std::expected<void, std::string> {
    std::promise<std::vector<std::string>> worker;
    auto answered = worker.get_future();
    // The detached thread reports only through the promise, so the hook learns its answers by
    // waiting on the future.
    std::thread([app, &worker] {
      std::vector<std::string> out;
      const host::Window gone("gone", 1);
      // show on an unknown window still answers at once because the action is carried to the main
      // thread, while is_visible, a query, fails off the main thread.
      auto shown = gone.show();
      out.push_back(shown ? "shown" : shown.error());
      auto visible = gone.is_visible();
      out.push_back(visible ? "visible" : visible.error());
      // Building and looking up windows off the main thread is refused, so late is never found and
      // the window list is empty.
      auto built = app.build_window(late_window());
      out.push_back(built ? "built" : built.error());
      out.push_back(app.get_window("late") ? "found" : "none");
      out.push_back(std::to_string(app.windows().size()) + " windows");
      worker.set_value(out);
    }).detach();
    // The main thread is busy in this hook until the worker has its answers.
    if (answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
      answers = answered.get();
    else
      answers = {"the worker waited for the main thread"};
    QCoreApplication::exit(0);
    return {};
  });
  auto app = builder.build(context::AppContext{}, argc, argv);
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ(app->run(), 0);
  const std::string off_main = "Les fenêtres ne répondent que sur le fil principal.";
  // In order: show succeeded, is_visible and build_window got the main-thread refusal, get_window
  // found nothing and windows listed none.
  EXPECT_EQ(answers, (std::vector<std::string>{"shown", off_main, off_main, "none", "0 windows"}));
}

}  // namespace

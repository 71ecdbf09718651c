/*
 * Handles the launcher page's commands named in a fixed list. Each call is first checked to come
 * from the window labelled LAUNCHER on the local origin, then its arguments are read, then it is
 * answered either at once on the main thread or by a task on the worker pool. Settings changes are
 * made under the shared settings lock and saved to the config folder. The reply is built after the
 * lock is released, from a copy taken right after the save. The free functions below hold the
 * rules for the server list (order, limit, active entry) and can be called without an AppHandle.
 */
#include "lib/commands.h"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>

#include "attention/attention.h"
#include "host/local_origin.h"
#include "module/module.h"
#include "settings/addresses.h"
#include "settings/app_state.h"
#include "settings/settings.h"
#include "shell/platform.h"
#include "shell/platform_window.h"

namespace lib {
namespace {

using ordered_json = nlohmann::ordered_json;

// LAUNCHER is the only window label ensure_local_window lets through. PLATFORM is looked up only
// to report whether that window is open.
constexpr std::string_view LAUNCHER = shell::LAUNCHER_LABEL;
constexpr std::string_view PLATFORM = shell::MAIN_LABEL;
// The tool's id is appended to this prefix to make the path opened on the platform.
constexpr std::string_view SIGNUP_PATH = "/inscription/?outil=";

// Compact output (no indent), with non-ASCII kept as UTF-8 rather than escaped. Invalid UTF-8 is
// replaced with U+FFFD instead of throwing, so a bad byte in a stored label cannot fail a reply.
std::string dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ordered_json keeps insertion order, so the keys come out in the order they are written here.
ordered_json profile_json(const settings::ServerProfile& p) {
  ordered_json o = ordered_json::object();
  o["url"] = p.url;
  o["label"] = p.label;
  o["last_ok"] = p.last_ok;
  o["last_latency_ms"] = p.last_latency_ms;
  o["last_opened"] = p.last_opened;
  return o;
}

ordered_json state_json(const DesktopState& s) {
  ordered_json o = ordered_json::object();
  o["active"] = s.active;
  o["auto_open"] = s.auto_open;
  ordered_json servers = ordered_json::array();
  for (const auto& p : s.servers) servers.push_back(profile_json(p));
  o["servers"] = std::move(servers);
  o["version"] = s.version;
  o["os"] = s.os;
  o["platform_open"] = s.platform_open;
  return o;
}

// A server counts as working only when the address, web and backend steps all passed. This decides
// both saving a new server and stamping the active one.
bool all_steps_passed(const probe::Diagnostic& d) { return d.address_ok && d.web_ok && d.backend_ok; }

// ---------------------------------------------------------------------------
// Plumbing shared by the commands.

using Answer = std::expected<std::string, std::string>;  // JSON text or the sentence

// A success is sent as JSON text, so it must already be valid JSON. A failure is sent as its
// sentence.
void answer(const host::Invoke& call, const Answer& result) {
  if (result)
    call.resolver.resolve_json(*result);
  else
    call.resolver.reject(result.error());
}

// The guard for this call, reading the web view's address now.
std::optional<std::string> guard(const host::Invoke& call) {
  // When url() fails (the window is gone, or the call is not on the main thread), the address
  // stays empty and the guard refuses with ERR_NO_LOCAL_WINDOW.
  std::optional<url::Url> address;
  if (auto current = call.window.url()) address = std::move(*current);
  return ensure_local_window(call.window.label(), address);
}

settings::AppState& shared_state(const host::AppHandle& app) { return app.state<settings::AppState>(); }

// Applies a change to the live settings under the lock, saves them and
// answers the state built (after the lock is released) from the copy taken
// right after the save.
template <class Change>
Answer change_settings(const host::AppHandle& app, Change&& change) {
  auto& state = shared_state(app);
  settings::Settings copy;
  {
    auto live = state.settings.lock();
    // A refused change returns before the save, so nothing is written.
    if (auto refused = change(*live); !refused) return std::unexpected(refused.error());
    // A failed save answers its sentence, but the change already made to the live settings stays
    // in memory.
    if (auto failed = settings::save_settings(state.config_dir, *live)) return std::unexpected(*failed);
    copy = *live;
  }
  // Looking up the PLATFORM window happens outside the lock.
  return serialize_desktop_state(desktop_state_from(app, copy));
}

// ---------------------------------------------------------------------------
// The quick commands, on the main thread.

Answer cmd_desktop_state(const host::AppHandle& app) {
  // Reads a snapshot, so no lock is held while the reply is built.
  return serialize_desktop_state(desktop_state_from(app, settings::settings_snapshot(shared_state(app))));
}

Answer cmd_module_info() { return serialize_module_info(module_info()); }

Answer cmd_select_server(const host::AppHandle& app, const host::Invoke& call) {
  auto url = host::arg_text(call, "url");
  if (!url) return std::unexpected(url.error());
  return change_settings(app, [&](settings::Settings& s) { return select_server_apply(s, *url); });
}

Answer cmd_remove_server(const host::AppHandle& app, const host::Invoke& call) {
  auto url = host::arg_text(call, "url");
  if (!url) return std::unexpected(url.error());
  return change_settings(app, [&](settings::Settings& s) -> std::expected<void, std::string> {
    remove_server_apply(s, *url);
    return {};
  });
}

Answer cmd_set_auto_open(const host::AppHandle& app, const host::Invoke& call) {
  auto enabled = host::arg_bool(call, "enabled");
  if (!enabled) return std::unexpected(enabled.error());
  return change_settings(app, [&](settings::Settings& s) -> std::expected<void, std::string> {
    s.auto_open = *enabled;
    return {};
  });
}

Answer cmd_open_platform(host::AppHandle& app, const host::Invoke& call) {
  auto target = host::arg_optional_text(call, "target");
  if (!target) return std::unexpected(target.error());
  // No target means the "home" page. An id that find_page does not know is refused with
  // ERR_UNKNOWN_TARGET.
  const module::MenuPage* page = module::find_page(target->value_or("home"));
  if (!page) return std::unexpected(std::string(ERR_UNKNOWN_TARGET));
  if (auto opened = shell::open_platform_path(app, std::string(page->path)); !opened)
    return std::unexpected(opened.error());
  // The text "null" resolves the call with JSON null.
  return std::string("null");
}

Answer cmd_open_signup(host::AppHandle& app) {
  // Without an open server there is nowhere to sign up, so the call is refused.
  if (!module::has_open_server()) return std::unexpected(std::string(ERR_NO_SIGNUP));
  std::string path = std::string(SIGNUP_PATH) + std::string(module::TOOL_ID);
  if (auto opened = shell::open_platform_path(app, std::move(path)); !opened)
    return std::unexpected(opened.error());
  return std::string("null");
}

// ---------------------------------------------------------------------------
// The network commands. Their caller is checked and their arguments are read
// in the handler, so a page that is not the launcher is refused at once and
// puts no work on the worker pool however often it calls; the rest runs as a
// detached task. No lock is held while the server is tested.
//
// A task's answer is finished on the main thread, where it is told whether
// the window "main" is open: the task never waits for the main thread.
using Finish = std::function<Answer(const host::AppHandle& app)>;

// Wraps an answer that is already known, so the main thread only hands it back.
Finish finished(Answer answer) {
  return [answer = std::move(answer)](const host::AppHandle&) { return answer; };
}

// The reply of save_server, with the state of this copy of the settings.
Finish save_server_reply(probe::Diagnostic diagnostic, settings::Settings copy) {
  // The diagnostic and the settings copy are captured by value. The state is built later on the
  // main thread, where the PLATFORM window can be looked up.
  return [diagnostic = std::move(diagnostic), copy = std::move(copy)](const host::AppHandle& app) -> Answer {
    return serialize_save_server_reply(diagnostic, desktop_state_from(app, copy));
  };
}

Answer task_check_active(const host::AppHandle& app) {
  auto& state = shared_state(app);
  // The active entry is read from a snapshot, so the lock is not held during the probe below. An
  // active entry that active_server_url rejects answers its error.
  auto address = settings::active_server_url(settings::settings_snapshot(state).active);
  if (!address) return std::unexpected(address.error());
  probe::Diagnostic diagnostic = probe::probe_url(*address, CHECK_TIMEOUT_SECS);
  {
    // The lock is taken again only for the stamp. If the tested server was removed meanwhile,
    // nothing is stamped, but the settings are still saved.
    auto live = state.settings.lock();
    // A failed save here changes nothing: the stamp stays in memory.
    if (check_active_stamp(*live, *address, diagnostic, settings::now_secs()))
      (void)settings::save_settings(state.config_dir, *live);
  }
  return probe::serialize_diagnostic(diagnostic);
}

Answer task_probe_server(const std::string& typed) {
  auto address = settings::normalize_server_address(typed);
  // An address that does not normalize is still resolved, as a failed diagnostic, not rejected.
  // save_server, by contrast, rejects it.
  if (!address) return probe::serialize_diagnostic(probe::diagnostic_failure(typed, address.error()));
  return probe::serialize_diagnostic(probe::probe_url(*address, PROBE_TIMEOUT_SECS));
}

Finish task_save_server(const host::AppHandle& app, const std::string& typed,
                        const std::optional<std::string>& label) {
  auto address = settings::normalize_server_address(typed);
  if (!address) return finished(std::unexpected(address.error()));

  probe::Diagnostic diagnostic = probe::probe_url(*address, PROBE_TIMEOUT_SECS);
  auto& state = shared_state(app);
  // A server that fails any step is not saved. The reply carries the diagnostic and the current
  // settings, unchanged.
  if (!all_steps_passed(diagnostic)) return save_server_reply(diagnostic, settings::settings_snapshot(state));

  settings::Settings copy;
  {
    auto live = state.settings.lock();
    save_server_apply(*live, *address, label, diagnostic, settings::now_secs());
    if (auto failed = settings::save_settings(state.config_dir, *live))
      return finished(std::unexpected(*failed));
    copy = *live;
  }
  return save_server_reply(diagnostic, std::move(copy));
}

// Starts `task` on the worker pool; the answer it gives is finished and sent
// from the main thread.
template <class Task>
void spawn_task(host::AppHandle& app, const host::Invoke& call, Task task) {
  // The task runs on a worker, and the Finish it returns is moved into a main-thread job that
  // builds the answer and sends it. The worker never waits for the main thread.
  app.spawn([app, call, task = std::move(task)]() {
    app.run_on_main_thread([app, call, finish = task()] { answer(call, finish(app)); });
  });
}

void start_check_active(host::AppHandle& app, const host::Invoke& call) {
  // The settings are read inside the task, at the time it runs, not when the command arrives.
  spawn_task(app, call, [app] { return finished(task_check_active(app)); });
}

void start_probe_server(host::AppHandle& app, const host::Invoke& call) {
  auto typed = host::arg_text(call, "address");
  if (!typed) return answer(call, std::unexpected(typed.error()));
  // The argument is read before spawning, so a bad argument is refused without starting a task.
  spawn_task(app, call, [typed = std::move(*typed)] { return finished(task_probe_server(typed)); });
}

void start_save_server(host::AppHandle& app, const host::Invoke& call) {
  auto typed = host::arg_text(call, "address");
  if (!typed) return answer(call, std::unexpected(typed.error()));
  auto label = host::arg_optional_text(call, "label");
  if (!label) return answer(call, std::unexpected(label.error()));
  spawn_task(app, call, [app, typed = std::move(*typed), label = std::move(*label)] {
    return task_save_server(app, typed, label);
  });
}

}  // namespace

// ---------------------------------------------------------------------------

DesktopState desktop_state_from(const settings::Settings& copy, bool platform_open) {
  DesktopState s;
  s.active = copy.active;
  s.auto_open = copy.auto_open;
  s.servers = copy.servers;
  s.version = std::string(module::SHELL_VERSION);
  s.os = std::string(module::SHELL_OS);
  s.platform_open = platform_open;
  return s;
}

DesktopState desktop_state_from(const host::AppHandle& app, const settings::Settings& copy) {
  // platform_open is true exactly when a window labelled PLATFORM exists at this moment.
  return desktop_state_from(copy, app.get_window(PLATFORM).has_value());
}

ModuleInfo module_info() {
  ModuleInfo info;
  info.name = std::string(module::PRODUCT_NAME);
  info.start = std::string(module::START_PATH);
  for (const auto& page : module::MENU_PAGES) info.pages.emplace_back(page.id, page.label);
  // Without an open server the field stays empty and is written as null.
  if (module::has_open_server()) info.open_server = module::OPEN_SERVER();
  return info;
}

std::string serialize_desktop_state(const DesktopState& state) { return dump(state_json(state)); }

// Joins two texts that are already serialized. This is valid JSON only because both parts are.
std::string serialize_save_server_reply(const probe::Diagnostic& diagnostic, const DesktopState& state) {
  return "{\"diagnostic\":" + probe::serialize_diagnostic(diagnostic) +
         ",\"state\":" + serialize_desktop_state(state) + "}";
}

std::string serialize_module_info(const ModuleInfo& info) {
  ordered_json o = ordered_json::object();
  o["name"] = info.name;
  o["start"] = info.start;
  ordered_json pages = ordered_json::array();
  // Each page is written as a two-element array [id, label].
  for (const auto& [id, label] : info.pages) pages.push_back(ordered_json::array({id, label}));
  o["pages"] = std::move(pages);
  o["open_server"] = info.open_server ? ordered_json(*info.open_server) : ordered_json(nullptr);
  return dump(o);
}

std::optional<std::string> ensure_local_window(std::string_view label,
                                               const std::optional<url::Url>& address) {
  // nullopt allows the call. Only the LAUNCHER label on a local-origin address passes; any other
  // window, or the launcher showing a remote address, gets ERR_NOT_LOCAL.
  if (!address) return std::string(ERR_NO_LOCAL_WINDOW);
  if (label == LAUNCHER && host::is_local_origin(*address)) return std::nullopt;
  return std::string(ERR_NOT_LOCAL);
}

std::string display_name(const std::optional<std::string>& label, const url::Url& address) {
  // A missing or all-white-space label falls back to the address's host label. Otherwise the
  // trimmed label is cut to MAX_LABEL_CHARS characters.
  const std::string_view trimmed =
      module::trim_white_space(label ? std::string_view(*label) : std::string_view());
  if (trimmed.empty()) return settings::host_label(address);
  return attention::take_chars(trimmed, MAX_LABEL_CHARS);
}

void save_server_apply(settings::Settings& settings, const url::Url& address,
                       const std::optional<std::string>& label, const probe::Diagnostic& diagnostic,
                       std::uint64_t now) {
  const std::string& url = address.href();
  auto& servers = settings.servers;
  // last_opened is carried over from an existing entry with the same href; a new server starts at
  // 0.
  std::uint64_t last_opened = 0;
  if (auto old = std::ranges::find(servers, url, &settings::ServerProfile::url); old != servers.end())
    last_opened = old->last_opened;
  // Fields in the order url, label, last_ok, last_latency_ms, last_opened. last_ok is now, since
  // this runs only after every step passed.
  settings::ServerProfile entry{url, display_name(label, address), now, diagnostic.latency_ms, last_opened};
  std::erase_if(servers, [&](const settings::ServerProfile& p) { return p.url == url; });
  // Every entry with the same href is removed, and the new one goes first. For example, saving B
  // over [A, B, C] gives [B, A, C]; past MAX_SERVERS the last entries are dropped.
  servers.insert(servers.begin(), std::move(entry));
  if (servers.size() > MAX_SERVERS) servers.resize(MAX_SERVERS);
  settings.active = url;
}

void remove_server_apply(settings::Settings& settings, std::string_view url) {
  // If the text does not normalize, the raw text is the key, so an entry stored under that exact
  // text can still be removed.
  auto canonical = settings::normalize_server_address(url);
  const std::string key = canonical ? canonical->href() : std::string(url);
  std::erase_if(settings.servers, [&](const settings::ServerProfile& p) { return p.url == key; });
  // Removing the active server makes the first remaining one active, or leaves the empty string
  // when the list is empty.
  if (settings.active == key) settings.active = settings.servers.empty() ? "" : settings.servers.front().url;
}

std::expected<void, std::string> select_server_apply(settings::Settings& settings, std::string_view url) {
  auto canonical = settings::normalize_server_address(url);
  if (!canonical) return std::unexpected(canonical.error());
  // Selection only switches to a server that is already in the list. An unknown one is refused
  // with ERR_UNKNOWN_SERVER and nothing changes.
  if (std::ranges::find(settings.servers, canonical->href(), &settings::ServerProfile::url) ==
      settings.servers.end())
    return std::unexpected(std::string(ERR_UNKNOWN_SERVER));
  settings.active = canonical->href();
  return {};
}

bool check_active_stamp(settings::Settings& settings, const url::Url& tested,
                        const probe::Diagnostic& diagnostic, std::uint64_t now) {
  // Returns true whenever all steps passed, even if the tested server is no longer in the list.
  // The caller then saves.
  if (!all_steps_passed(diagnostic)) return false;
  auto& servers = settings.servers;
  if (auto it = std::ranges::find(servers, tested.href(), &settings::ServerProfile::url);
      it != servers.end()) {
    it->last_ok = now;
    it->last_latency_ms = diagnostic.latency_ms;
  }
  return true;
}

bool invoke_handler(host::AppHandle& app, host::Invoke& call) {
  // Names outside this list return false without answering, leaving the call to other handlers.
  static constexpr std::string_view COMMANDS[] = {
      "desktop_state", "check_active",  "probe_server",  "save_server", "select_server",
      "remove_server", "set_auto_open", "open_platform", "module_info", "open_signup",
  };
  const std::string& name = call.command;
  if (std::ranges::find(COMMANDS, name) == std::end(COMMANDS)) return false;
  // The caller is checked before its arguments are even read: a page that may
  // not call costs no more than its refusal, however large its arguments.
  if (auto refused = guard(call)) {
    answer(call, std::unexpected(*refused));
    return true;
  }
  // Arguments are read only after the guard has passed.
  if (auto read = host::read_args(call); !read) {
    answer(call, std::unexpected(read.error()));
    return true;
  }
  // check_active, probe_server and save_server answer later from a task. Every other command
  // answers before returning.
  if (name == "desktop_state")
    answer(call, cmd_desktop_state(app));
  else if (name == "check_active")
    start_check_active(app, call);
  else if (name == "probe_server")
    start_probe_server(app, call);
  else if (name == "save_server")
    start_save_server(app, call);
  else if (name == "select_server")
    answer(call, cmd_select_server(app, call));
  else if (name == "remove_server")
    answer(call, cmd_remove_server(app, call));
  else if (name == "set_auto_open")
    answer(call, cmd_set_auto_open(app, call));
  else if (name == "open_platform")
    answer(call, cmd_open_platform(app, call));
  else if (name == "module_info")
    answer(call, cmd_module_info());
  else if (name == "open_signup")
    answer(call, cmd_open_signup(app));
  return true;
}

}  // namespace lib

// The command bridge: page scripts call `window.__ORVA_MERALT__.core.invoke(
// name, args)` and get a Promise. Keys "plugin:<family>|<command>" are the
// framework's own commands, admitted by the permission grant; every other name
// goes to the application's command handler.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/window.h"
#include "url/url.h"

namespace host {

class AppHandle;

namespace detail {
struct PendingReply;
}

// Answers one call, once: later answers are ignored. Copyable; usable from
// any thread (the answer is carried to the main thread). When the calling
// web view is gone by then, the answer is dropped.
class Resolver {
 public:
  explicit Resolver(std::shared_ptr<detail::PendingReply> reply) : reply_(std::move(reply)) {}
  // Resolves the page's promise with this JSON text (it must be valid JSON).
  void resolve_json(std::string json_text) const;
  // Resolves with a JSON value (compact).
  void resolve(const nlohmann::json& value) const;
  // Rejects the page's promise with this text.
  void reject(std::string text) const;
  bool answered() const;

 private:
  std::shared_ptr<detail::PendingReply> reply_;
};

// The largest arguments of one call, as the page sends them (JSON text): the
// launcher's largest call, a typed address and name, takes a few hundred
// bytes. Every call costs the main thread its size in the toolkit's own
// reading before the bridge sees it, so the bound is kept small.
inline constexpr std::size_t MAX_ARGS_BYTES = 64 << 10;
// The longest command name.
inline constexpr std::size_t MAX_COMMAND_NAME = 128;

// One call of a command from a page.
struct Invoke {
  std::string command;
  // The calling window (one web view per window).
  Window window;
  // The web view's address when the call arrived; absent when it could not be
  // read or parsed.
  std::optional<url::Url> webview_url;
  // The arguments: a JSON object once read_args has read them, {} before.
  nlohmann::json args;
  Resolver resolver;
  // The arguments as the page sent them, unread; absent when they are larger
  // than MAX_ARGS_BYTES.
  std::optional<std::string> args_text = std::string();
};

// Reads the call's arguments into `args`: absent or null arguments give {};
// arguments larger than MAX_ARGS_BYTES, or that are not a JSON object, are an
// error naming the command. A handler checks its caller first, so that a page
// that may not call costs no more than its refusal, whatever it sends.
std::expected<void, std::string> read_args(Invoke& call);

// The application's command handler: true when it took the call (and answers
// it now or later through the resolver); false when it does not know the
// command, which the bridge then rejects with "command <name> not found". The
// arguments reach it unread (see read_args).
using InvokeHandler = std::function<bool(AppHandle& app, Invoke& call)>;

// Argument readers. The error text names the argument and the command, e.g.
// "invalid args `address` for command `save_server`: missing required key `address`".
std::expected<std::string, std::string> arg_text(const Invoke& call, std::string_view key);
// Absent or null give no value; any other non-text is an error.
std::expected<std::optional<std::string>, std::string> arg_optional_text(const Invoke& call,
                                                                         std::string_view key);
std::expected<bool, std::string> arg_bool(const Invoke& call, std::string_view key);

// The text with which a framework command outside the grant is refused.
std::string acl_refusal(std::string_view key);

// The framework's page API scripts, in the order every web view gets them: the
// command bridge, then the deep-link, notification and updater page APIs.
std::vector<std::string> page_api_scripts();

}  // namespace host

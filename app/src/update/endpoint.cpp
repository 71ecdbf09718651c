/*
 * Builds the address the updater queries. update_base picks an https base from the server being
 * opened, or else from the stored active server. update_endpoint appends the service path with
 * literal {{…}} placeholders, and fill_endpoint substitutes them after the URL parser has
 * percent-encoded the braces. target_arch is fixed at compile time.
 */
#include "update/endpoint.h"

#include "module/module.h"
#include "settings/addresses.h"

namespace update {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a value that contains the placeholder itself is
  // not replaced again and the loop ends. For example, replacing "{{a}}" by "{{a}}" stops after
  // one pass.
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

void replace_variable(std::string& text, std::string_view name, std::string_view value) {
  std::string plain = "{{" + std::string(name) + "}}";
  std::string encoded = "%7B%7B" + std::string(name) + "%7D%7D";
  // The encoded form is replaced first because a parsed endpoint carries its braces as
  // "%7B%7Bname%7D%7D". The plain form is still covered for text that was never encoded.
  replace_all(text, encoded, value);
  replace_all(text, plain, value);
}

}  // namespace

std::string_view target_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
#error "unknown processor architecture"
#endif
}

std::optional<url::Url> update_base(std::string_view open_server,
                                    const std::function<std::string()>& active_server) {
  std::optional<url::Url> base;
  std::string_view trimmed = module::trim_white_space(open_server);
  if (!trimmed.empty()) {
    base = url::Url::parse(trimmed);
  } else if (active_server) {
    if (auto active = settings::active_server_url(active_server())) base = std::move(*active);
  }
  // A base that failed to parse, or one from either source whose scheme is not https, gives no
  // base.
  if (!base || base->scheme() != "https") return std::nullopt;
  return base;
}

std::string update_endpoint(const url::Url& base) {
  return base.origin().serialize() + "/api/v1/apps/updates/" + std::string(module::TOOL_ID) +
         "/{{target}}/{{arch}}/{{current_version}}/";
}

std::optional<url::Url> fill_endpoint(const url::Url& endpoint, const EndpointValues& values) {
  std::string text = endpoint.href();
  replace_variable(text, "target", values.target);
  replace_variable(text, "arch", values.arch);
  replace_variable(text, "current_version", values.current_version);
  // The kind of package this installation came from cannot be told here.
  replace_variable(text, "bundle_type", "unknown");
  return url::Url::parse(text);
}

}  // namespace update

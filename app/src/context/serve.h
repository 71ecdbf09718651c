// Answering requests on the local origin from the table of built-in files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/assets.h"
#include "context/embedded_config.h"

namespace context {

// The local origin of the built-in files: the custom scheme "orva", host
// "localhost" (orva://localhost/<path>).
inline constexpr std::string_view LOCAL_SCHEME = "orva";
inline constexpr std::string_view LOCAL_ORIGIN = "orva://localhost";
static_assert(LOCAL_ORIGIN.starts_with(LOCAL_SCHEME) &&
              LOCAL_ORIGIN.substr(LOCAL_SCHEME.size()) == "://localhost");

struct LocalResponse {
  std::string key;                 // the table key that was served, e.g. "/index.html"
  std::string bytes;               // the file's plain bytes
  std::string mime;                // e.g. "text/html"
  std::optional<std::string> csp;  // Content-Security-Policy, for HTML pages only
};

// Answers one request. `request_address` is the full, still percent-encoded
// address ("orva://localhost/index.html?x#y"). A path that names no file is
// answered with "/index.html"; none only when the table has no page to give.
// `policy` is the configured content-security policy (none: no header).
std::optional<LocalResponse> serve_local(const AssetTable& table, std::string_view request_address,
                                         std::string_view local_origin_prefix = LOCAL_ORIGIN,
                                         std::optional<std::string_view> policy = CONTENT_SECURITY_POLICY);

// The policy with the given hash sources appended to script-src (style hashes
// to style-src), directives written as "name source source" joined by "; ".
std::string policy_with_hashes(std::string_view policy, const std::vector<ScriptHash>& hashes);

// Puts <meta http-equiv="Content-Security-Policy" content="..."> first in the
// page's head: right after "<head>" or "<head ...>"; without a head element,
// after the "<html ...>" start tag, else after the doctype, else first.
std::string insert_csp_meta(std::string_view html, std::string_view csp);

}  // namespace context

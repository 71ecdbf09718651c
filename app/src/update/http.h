// One HTTPS GET for the updater, on the application's HTTPS client
// (net/https.h) with the updater's rules: the system's certificate store as
// trust anchors, at most MAX_REDIRECTS redirects, each to an https address,
// and its own limits in time and size.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "net/https.h"

namespace update {

// The most redirects one request follows; one more fails it.
inline constexpr long MAX_REDIRECTS = 10;

struct HttpGet {
  std::string url;
  std::string accept;
  std::string user_agent;
  long timeout_seconds = 30;  // the whole exchange
  long connect_timeout_seconds = 30;
  long low_speed_seconds = 0;      // > 0: fail when under 1 byte/s for that long
  std::size_t max_body = 1 << 20;  // a longer body fails the request
};

struct HttpAnswer {
  long status = 0;
  std::string reason;  // the status line's reason phrase, or the standard one
  std::string body;
};

// Sends the request. Fails (with a French description) when no answer arrives: no
// connection, TLS failure, time-out, a body above the limit, too many
// redirects or one to another scheme. The answer is the last one, after the
// redirects.
std::expected<HttpAnswer, std::string> http_get(const HttpGet& request);

// Why an exchange failed, in French, for the user: the failure, and what
// caused it when that says more.
std::string exchange_failure_text(net::HttpsFailure failure, net::HttpsCause cause, std::size_t max_body);

// The standard reason phrase of a status code ("" when unknown).
std::string standard_reason(long status);

}  // namespace update

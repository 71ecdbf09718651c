// The one HTTPS client of the application: a GET on libcurl with the trust
// rules of net/tls.h, a proxy from the environment, HTTP/1.1 only, bounded in
// time and size. The server test and the updater differ only in the options
// they set: which certificates they trust, whether redirects are followed, and
// their limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

// Whose certificates a request trusts.
enum class Trust {
  builtin_roots,  // the root set built into the program, and nothing else
  system_store,   // the system's store as OpenSSL reads it (SSL_CERT_FILE, SSL_CERT_DIR, else the defaults)
};

struct HttpsGet {
  std::string url;  // an https address
  std::string accept;
  std::string user_agent;
  Trust trust = Trust::builtin_roots;
  // 0: a 3xx answer is the final answer. Otherwise at most that many
  // redirects, each to an https address; one more fails the request.
  long max_redirects = 0;
  std::uint64_t timeout_secs = 30;              // the whole exchange, connection to the body's end
  std::uint64_t connect_timeout_secs = 0;       // > 0: a connection must be made within it
  std::uint64_t stall_secs = 0;                 // > 0: fails when not one byte arrives for that long
  std::size_t max_body = std::size_t{1} << 20;  // a longer body is not read
};

// Why an exchange did not end with the whole answer.
enum class HttpsFailure {
  none,
  no_client,    // libcurl could not be set up for the request
  bad_address,  // libcurl refused the address
  timed_out,    // a time limit ran out, or the system reported a time-out
  unreachable,  // the connection could not be made: name, TCP, proxy, TLS or certificate
  too_large,    // the body is (or is announced as) longer than max_body
  other,        // anything else, such as a connection closed early or a malformed answer
};

// What stopped an exchange that did not end with the whole answer, for a
// message that names it.
enum class HttpsCause {
  none,
  name,             // the server's name could not be resolved
  connection,       // no connection could be made to the server
  proxy,            // the proxy could not be reached, or refused the tunnel
  tls,              // the secure connection could not be set up
  certificate,      // the server's certificate is not trusted
  redirects,        // more redirects than allowed
  redirect_scheme,  // a redirect to an address of another scheme than https
  other,
};

struct HttpsResult {
  HttpsFailure failure = HttpsFailure::none;
  HttpsCause cause = HttpsCause::none;
  std::string error;  // libcurl's description of the failure; empty without one

  // The final answer's status line and headers arrived (after any redirect,
  // never an interim 1xx answer or a proxy's answer to CONNECT).
  bool answered = false;
  long status = 0;
  std::string reason;            // the status line's reason phrase, "" when it has none
  std::uint64_t latency_ms = 0;  // from the request's start to those headers, whole milliseconds
  std::string body;              // the body, or what of it arrived before a failure
};

// Sends the request and waits for the whole answer. Blocks the calling thread;
// call it from a worker thread. Every call has a client and a connection of its
// own, so calls on different threads share nothing.
//
// The proxy is the one the environment names for an https address:
// HTTPS_PROXY, https_proxy, ALL_PROXY or all_proxy, in that order, except for
// the hosts of NO_PROXY or no_proxy; none at all while REQUEST_METHOD is set
// (a CGI environment, where HTTPS_PROXY may come from a request header).
HttpsResult https_get(const HttpsGet& request);

}  // namespace net

#include "probe/probe.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "module/module.h"
#include "net/tls.h"

namespace probe {
namespace {

constexpr std::string_view kNoClient = "Test réseau indisponible sur ce poste.";
constexpr std::string_view kBadAddress = "Adresse invalide.";
constexpr std::string_view kTimedOut =
    "Le serveur n’a pas répondu à temps. Vérifiez votre connexion Internet.";
constexpr std::string_view kUnreachable =
    "Serveur injoignable. Vérifiez l’adresse et votre connexion Internet.";
constexpr std::string_view kOtherFailure = "Échec de la connexion sécurisée au serveur.";
constexpr std::string_view kNoDiscovery =
    "Ce serveur répond mais ne fournit pas la découverte ORVA. Vérifiez l’adresse.";
constexpr std::string_view kNotOrva = "Ce serveur n’est pas un Web ORVA.";
constexpr std::string_view kBackendDown =
    "Le Web ORVA répond, mais son service de données (Backend) est indisponible. Réessayez plus tard ou "
    "travaillez hors connexion.";

constexpr std::uint64_t kSlowAfterMs = 2500;

// A discovery document is a few hundred bytes. A larger body is not read
// further, so that a hostile or broken server cannot fill the memory.
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

const std::string kUserAgent = "ORVA-Meralt-Desktop/" + std::string(module::SHELL_VERSION);

using Clock = std::chrono::steady_clock;

// Whole milliseconds, the fraction dropped.
std::uint64_t whole_ms(Clock::duration elapsed) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  if (ns <= 0) return 0;
  const auto secs = static_cast<std::uint64_t>(ns / 1'000'000'000);
  const auto nanos = static_cast<std::uint64_t>(ns % 1'000'000'000);
  return secs * 1000 + nanos / 1'000'000;
}

// What one exchange collects from libcurl's callbacks.
struct Exchange {
  CURL* handle = nullptr;
  Clock::time_point start;
  bool headers_done = false;  // the final header block has arrived
  std::uint64_t latency_ms = 0;
  std::string body;
  bool body_too_large = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t len = size * count;
  if (ex->headers_done) return len;  // trailers
  const std::string_view line(data, len);
  if (line == "\r\n" || line == "\n") {
    // The end of a header block. An interim (1xx) block is followed by the
    // real answer; the clock stops at the end of the final one.
    long status = 0;
    curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 100 || status >= 200) {
      ex->latency_ms = whole_ms(Clock::now() - ex->start);
      ex->headers_done = true;
    }
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t len = size * count;
  if (len > kMaxBodyBytes - ex->body.size()) {
    ex->body_too_large = true;
    return CURL_WRITEFUNC_ERROR;  // ends the transfer
  }
  ex->body.append(data, len);
  return len;
}

// The first of the variables that is set to a non-empty value.
const char* first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

struct ProxyChoice {
  std::string proxy;     // empty: direct connection
  std::string no_proxy;  // hosts reached directly even with a proxy
};

// The proxy for an https address: HTTPS_PROXY, https_proxy, ALL_PROXY or
// all_proxy, in that order, with the exceptions of NO_PROXY or no_proxy. None
// at all while REQUEST_METHOD is set (a CGI environment, where HTTPS_PROXY may
// come from a request header).
ProxyChoice choose_proxy() {
  ProxyChoice choice;
  if (std::getenv("REQUEST_METHOD")) return choice;
  if (const char* p = first_env({"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})) choice.proxy = p;
  if (const char* n = first_env({"NO_PROXY", "no_proxy"})) choice.no_proxy = n;
  return choice;
}

struct HandleDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Handle = std::unique_ptr<CURL, HandleDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Sets up a handle for one test: HTTPS GET over HTTP/1.1, TLS 1.2 or later
// verified against the built-in roots only, no redirect, one time limit for
// the whole exchange, no cookies and no content coding. False when libcurl
// refuses any of it.
bool configure(CURL* h, std::uint64_t timeout_secs, const curl_slist* headers, const ProxyChoice& proxy,
               Exchange* ex) {
  // A zero limit would mean "no limit" to libcurl.
  const long timeout_ms = timeout_secs > static_cast<std::uint64_t>(LONG_MAX / 1000)
                              ? LONG_MAX
                              : std::max(1L, static_cast<long>(timeout_secs) * 1000);
  bool ok = true;
  auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(h, opt, value) == CURLE_OK; };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_USERAGENT, kUserAgent.c_str());
  set(CURLOPT_HTTPHEADER, headers);  // replaces the default "Accept: */*"
  set(CURLOPT_TIMEOUT_MS, timeout_ms);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));  // ALPN offers http/1.1 alone
  set(CURLOPT_HTTP09_ALLOWED, 0L);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // Trust the built-in roots and nothing else, for the server and a proxy.
  ok = ok && net::require_verified_tls(h, net::builtin_roots());
  // Set explicitly (an empty text meaning none), so libcurl reads no proxy
  // variable of its own.
  set(CURLOPT_PROXY, proxy.proxy.c_str());
  set(CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // the proxy's answer is not the server's
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(ex));
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(ex));
  return ok;
}

enum class Failure { timed_out, unreachable, other, no_client };

// Sorts a transfer that ended before the response headers arrived. A system
// call that timed out (a TCP connection attempt, for one) counts as a time-out
// whatever step it failed.
Failure classify(CURLcode rc, long proxy_connect_status, long os_errno) {
  if (os_errno == ETIMEDOUT) return Failure::timed_out;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::timed_out;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return Failure::unreachable;
    // libcurl could not set itself up or lacks a needed part: a fault of this
    // computer, not of the server.
    case CURLE_FAILED_INIT:
    case CURLE_NOT_BUILT_IN:
      return Failure::no_client;
    default:
      break;
  }
  // A proxy that refused to open the tunnel.
  if (proxy_connect_status != 0 && (proxy_connect_status < 200 || proxy_connect_status > 299)) {
    return Failure::unreachable;
  }
  return Failure::other;
}

// The body as one JSON value, or none.
std::optional<nlohmann::json> read_document(std::string_view body) {
  // The reader would skip a byte-order mark, and it takes a NUL byte for the
  // end of the text, so anything after one would go unseen. A document carries
  // neither (JSON text has no raw NUL).
  if (body.starts_with("\xEF\xBB\xBF") || body.find('\0') != std::string_view::npos) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool is_true(const nlohmann::json& doc, const char* key) {
  const auto it = doc.find(key);
  return it != doc.end() && it->is_boolean() && it->get<bool>();
}

// A text as a JSON string with the standard escapes, other characters as UTF-8.
std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Diagnostic diagnostic_failure(std::string_view address_text, std::string_view message) {
  Diagnostic d;
  d.url = std::string(address_text);
  d.message = std::string(message);
  return d;
}

Diagnostic evaluate_discovery(std::string_view address_text, bool http_ok,
                              const std::optional<nlohmann::json>& document, std::uint64_t latency_ms) {
  Diagnostic d;
  d.url = std::string(address_text);
  d.address_ok = true;
  d.latency_ms = latency_ms;
  if (!document) {
    d.message = std::string(kNoDiscovery);
    return d;
  }
  const nlohmann::json& doc = *document;
  bool service_ok = false;
  if (doc.is_object()) {
    const auto it = doc.find("service");
    if (it != doc.end() && it->is_string()) {
      const auto& service = it->get_ref<const std::string&>();
      service_ok = service == "orva-web" || service == "ekvo-web";
    }
  }
  if (!service_ok || !is_true(doc, "reachable")) {
    d.message = std::string(kNotOrva);
    return d;
  }
  d.web_ok = true;
  if (is_true(doc, "backend_reachable") && http_ok) {
    d.backend_ok = true;
    const std::string ms = std::to_string(latency_ms);
    d.message = latency_ms > kSlowAfterMs ? "Connexion vérifiée, mais lente (" + ms + " ms)."
                                          : "Connexion vérifiée en " + ms + " ms.";
  } else {
    d.message = std::string(kBackendDown);
  }
  return d;
}

std::string serialize_diagnostic(const Diagnostic& d) {
  std::string out = "{\"url\":";
  out += json_string(d.url);
  out += ",\"address_ok\":";
  out += d.address_ok ? "true" : "false";
  out += ",\"web_ok\":";
  out += d.web_ok ? "true" : "false";
  out += ",\"backend_ok\":";
  out += d.backend_ok ? "true" : "false";
  out += ",\"latency_ms\":";
  out += std::to_string(d.latency_ms);
  out += ",\"message\":";
  out += json_string(d.message);
  out += '}';
  return out;
}

Diagnostic probe_url(const url::Url& address, std::uint64_t timeout_secs) {
  const std::string& text = address.href();

  // A client of its own for this test: nothing is shared with other tests.
  if (!net::curl_ready()) return diagnostic_failure(text, kNoClient);
  Handle handle(curl_easy_init());
  HeaderList headers(curl_slist_append(nullptr, "Accept: application/json"));
  if (!handle || !headers) return diagnostic_failure(text, kNoClient);
  Exchange ex;
  ex.handle = handle.get();
  if (!configure(handle.get(), timeout_secs, headers.get(), choose_proxy(), &ex)) {
    return diagnostic_failure(text, kNoClient);
  }

  const std::optional<url::Url> discovery = address.join("mobile/setup/");
  if (!discovery || curl_easy_setopt(handle.get(), CURLOPT_URL, discovery->href().c_str()) != CURLE_OK) {
    return diagnostic_failure(text, kBadAddress);
  }

  ex.start = Clock::now();
  const CURLcode rc = curl_easy_perform(handle.get());

  if (!ex.headers_done) {
    long connect_status = 0;
    long os_errno = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_HTTP_CONNECTCODE, &connect_status);
    curl_easy_getinfo(handle.get(), CURLINFO_OS_ERRNO, &os_errno);
    const Failure failure = rc == CURLE_OK ? Failure::other : classify(rc, connect_status, os_errno);
    if (failure == Failure::no_client) return diagnostic_failure(text, kNoClient);
    Diagnostic d = diagnostic_failure(text, failure == Failure::timed_out     ? kTimedOut
                                            : failure == Failure::unreachable ? kUnreachable
                                                                              : kOtherFailure);
    d.address_ok = true;
    return d;
  }

  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  const bool http_ok = status >= 200 && status <= 299;
  // A body that could not be read whole (time limit, closed connection, too
  // large) is no document.
  std::optional<nlohmann::json> document;
  if (rc == CURLE_OK && !ex.body_too_large) document = read_document(ex.body);
  return evaluate_discovery(text, http_ok, document, ex.latency_ms);
}

}  // namespace probe

#include "net/https.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "net/tls.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, the fraction dropped.
std::uint64_t whole_ms(Clock::duration elapsed) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  if (ns <= 0) return 0;
  const auto secs = static_cast<std::uint64_t>(ns / 1'000'000'000);
  const auto nanos = static_cast<std::uint64_t>(ns % 1'000'000'000);
  return secs * 1000 + nanos / 1'000'000;
}

// Seconds as libcurl's milliseconds, at least 1: a zero limit would mean "no
// limit" to libcurl.
long limit_ms(std::uint64_t secs) {
  if (secs > static_cast<std::uint64_t>(LONG_MAX / 1000)) return LONG_MAX;
  return std::max(1L, static_cast<long>(secs) * 1000);
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// What one exchange collects from libcurl's callbacks.
struct Exchange {
  CURL* handle = nullptr;
  const HttpsGet* request = nullptr;
  Clock::time_point start;
  bool answered = false;      // the current answer's headers are complete and it is not an interim one
  bool final_answer = false;  // ... and it is not a redirect that libcurl is about to follow
  std::string reason;
  std::uint64_t latency_ms = 0;
  std::size_t announced = 0;  // the current answer's Content-Length, 0 when absent
  std::string body;
  bool too_large = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t len = size * count;
  std::string_view line(data, len);
  if (ex->answered && ex->final_answer) return len;  // trailers
  if (line.starts_with("HTTP/")) {
    // A new answer: an interim one, a redirect's or the final one. The last
    // one read is the one reported.
    ex->answered = false;
    ex->announced = 0;
    ex->reason.clear();
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // "HTTP/1.1 404 Not Found": the reason is what follows the code.
    if (const auto sp = line.find(' '); sp != std::string_view::npos) {
      if (const auto sp2 = line.find(' ', sp + 1); sp2 != std::string_view::npos) {
        ex->reason = std::string(line.substr(sp2 + 1));
      }
    }
    return len;
  }
  if (starts_with_ci(line, "content-length:")) {
    const std::string_view value = trim(line.substr(15));
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec == std::errc::result_out_of_range) {
      ex->announced = SIZE_MAX;
    } else {
      ex->announced = ec == std::errc() && end == value.data() + value.size() ? n : 0;
    }
    return len;
  }
  if (line == "\r\n" || line == "\n") {
    // The end of a header block. An interim (1xx) block is followed by the
    // real answer; the clock stops at the end of the final one.
    long status = 0;
    curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return len;
    ex->latency_ms = whole_ms(Clock::now() - ex->start);
    ex->answered = true;
    ex->final_answer = ex->request->max_redirects == 0 || status < 300 || status > 399;
    // A body announced above the limit is refused before it is read (the
    // body of a redirect that is followed is not read at all).
    if (ex->final_answer && status != 204 && status != 304 && ex->announced > ex->request->max_body) {
      ex->too_large = true;
      return 0;  // ends the transfer
    }
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t len = size * count;
  if (len > ex->request->max_body - ex->body.size()) {
    ex->too_large = true;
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

// Sets up a handle for one request: HTTPS GET over HTTP/1.1, TLS 1.2 or later
// with the request's trust, its redirect rule and limits, no cookies and no
// content coding. The first option libcurl refuses, or CURLE_OK.
CURLcode configure(CURL* h, const HttpsGet& r, const curl_slist* headers, const ProxyChoice& proxy,
                   char* error, Exchange* ex) {
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
  };
  set(CURLOPT_ERRORBUFFER, error);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_USERAGENT, r.user_agent.c_str());
  set(CURLOPT_HTTPHEADER, headers);  // replaces the default "Accept: */*"
  set(CURLOPT_TIMEOUT_MS, limit_ms(r.timeout_secs));
  if (r.connect_timeout_secs > 0) set(CURLOPT_CONNECTTIMEOUT_MS, limit_ms(r.connect_timeout_secs));
  if (r.stall_secs > 0) {
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::min<std::uint64_t>(r.stall_secs, LONG_MAX)));
  }
  if (r.max_redirects > 0) {
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, r.max_redirects);
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    set(CURLOPT_FOLLOWLOCATION, 0L);
  }
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));  // ALPN offers http/1.1 alone
  set(CURLOPT_HTTP09_ALLOWED, 0L);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  if (rc == CURLE_OK) {
    const bool tls = r.trust == Trust::builtin_roots ? require_verified_tls(h, builtin_roots())
                                                     : require_system_trusted_tls(h);
    if (!tls) rc = CURLE_FAILED_INIT;
  }
  // Set explicitly (an empty text meaning none), so libcurl reads no proxy
  // variable of its own.
  set(CURLOPT_PROXY, proxy.proxy.c_str());
  set(CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // the proxy's answer is not the server's
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(ex));
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(ex));
  return rc;
}

// Sorts a failed transfer. A system call that timed out (a TCP connection
// attempt, for one) counts as a time-out whatever step it failed.
HttpsFailure classify(CURLcode rc, long proxy_connect_status, long os_errno) {
  if (os_errno == ETIMEDOUT) return HttpsFailure::timed_out;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpsFailure::timed_out;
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
      return HttpsFailure::unreachable;
    // libcurl could not set itself up or lacks a needed part: a fault of this
    // computer, not of the server.
    case CURLE_FAILED_INIT:
    case CURLE_NOT_BUILT_IN:
      return HttpsFailure::no_client;
    default:
      break;
  }
  // A proxy that refused to open the tunnel.
  if (proxy_connect_status != 0 && (proxy_connect_status < 200 || proxy_connect_status > 299)) {
    return HttpsFailure::unreachable;
  }
  return HttpsFailure::other;
}

HttpsCause cause_of(CURLcode rc, long proxy_connect_status) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return HttpsCause::name;
    case CURLE_COULDNT_CONNECT:
      return HttpsCause::connection;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return HttpsCause::proxy;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CLIENTCERT:
      return HttpsCause::tls;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpsCause::certificate;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpsCause::redirects;
    // The request's own address is an https one: only a redirect leads to
    // another scheme.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpsCause::redirect_scheme;
    default:
      break;
  }
  if (proxy_connect_status != 0 && (proxy_connect_status < 200 || proxy_connect_status > 299))
    return HttpsCause::proxy;
  return HttpsCause::other;
}

HttpsResult setup_failure(HttpsFailure failure, CURLcode rc) {
  HttpsResult result;
  result.failure = failure;
  result.error = curl_easy_strerror(rc);
  return result;
}

}  // namespace

HttpsResult https_get(const HttpsGet& request) {
  if (!curl_ready()) return setup_failure(HttpsFailure::no_client, CURLE_FAILED_INIT);
  const std::string accept = "Accept: " + request.accept;
  Handle handle(curl_easy_init());
  HeaderList headers(curl_slist_append(nullptr, accept.c_str()));
  if (!handle || !headers) return setup_failure(HttpsFailure::no_client, CURLE_OUT_OF_MEMORY);
  CURL* h = handle.get();

  Exchange ex;
  ex.handle = h;
  ex.request = &request;
  char error[CURL_ERROR_SIZE] = {};
  if (const CURLcode rc = configure(h, request, headers.get(), choose_proxy(), error, &ex); rc != CURLE_OK) {
    return setup_failure(HttpsFailure::no_client, rc);
  }
  if (const CURLcode rc = curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()); rc != CURLE_OK) {
    return setup_failure(HttpsFailure::bad_address, rc);
  }

  ex.start = Clock::now();
  const CURLcode rc = curl_easy_perform(h);

  HttpsResult result;
  // A redirect being followed is no answer, even when what followed it failed.
  result.answered = ex.answered && ex.final_answer;
  if (result.answered) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    result.reason = std::move(ex.reason);
    result.latency_ms = ex.latency_ms;
  }
  result.body = std::move(ex.body);
  if (rc == CURLE_OK) return result;

  long connect_status = 0;
  long os_errno = 0;
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_status);
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
  result.failure = ex.too_large ? HttpsFailure::too_large : classify(rc, connect_status, os_errno);
  result.cause = cause_of(rc, connect_status);
  result.error = curl_easy_strerror(rc);
  if (error[0]) result.error += ": " + std::string(error);
  return result;
}

}  // namespace net

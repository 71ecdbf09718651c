/*
 * Runs one updater GET on the shared HTTPS client and turns its result into either an answer or a
 * French message for the user. http_get copies the request's fields, adds the fixed trust and
 * redirect rules, and converts its time limits. On failure it hands the failure and its cause to
 * exchange_failure_text. On success it fills a missing reason phrase from standard_reason.
 */
#include "update/http.h"

#include "net/https.h"

namespace update {
namespace {

// A limit in seconds as the client takes it; none set is 0.
std::uint64_t seconds(long value) { return value > 0 ? static_cast<std::uint64_t>(value) : 0; }

}  // namespace

// The failure kind is tried first, and only unreachable and other fall through to the cause. A
// cause of none or other then gives a generic text chosen by the failure. So (unreachable,
// certificate) gives the certificate text, (unreachable, none) the unreachable text, and
// (timed_out, tls) the time-out text.
std::string exchange_failure_text(net::HttpsFailure failure, net::HttpsCause cause, std::size_t max_body) {
  using F = net::HttpsFailure;
  using C = net::HttpsCause;
  switch (failure) {
    case F::none:
      return {};
    case F::no_client:
      return "le client HTTPS de l'application n'a pas pu démarrer";
    case F::bad_address:
      return "l'adresse n'est pas utilisable";
    case F::timed_out:
      return "le serveur n'a pas répondu à temps";
    case F::too_large:
      // max_body comes from the caller, so the message names the very limit the request used, for
      // example 1048576 octets for the default 1 << 20.
      return "la réponse dépasse " + std::to_string(max_body) + " octets";
    case F::unreachable:
    case F::other:
      break;
  }
  switch (cause) {
    case C::name:
      return "le nom du serveur est introuvable";
    case C::connection:
      return "la connexion au serveur a échoué";
    case C::proxy:
      return "le proxy n'a pas ouvert la connexion au serveur";
    case C::tls:
      return "la connexion sécurisée avec le serveur a échoué";
    case C::certificate:
      return "le certificat du serveur n'est pas reconnu";
    case C::redirects:
      return "le serveur redirige plus de " + std::to_string(MAX_REDIRECTS) + " fois";
    case C::redirect_scheme:
      return "le serveur redirige vers une adresse qui n'est pas en https";
    case C::none:
    case C::other:
      break;
  }
  return failure == F::unreachable ? "le serveur est injoignable"
                                   : "l'échange avec le serveur a été interrompu";
}

// Only the codes listed here have a phrase. Any other status, including 1xx codes or an unlisted
// one such as 418, gives the empty string.
std::string standard_reason(long status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

std::expected<HttpAnswer, std::string> http_get(const HttpGet& request) {
  net::HttpsGet get;
  get.url = request.url;
  get.accept = request.accept;
  get.user_agent = request.user_agent;
  // Trust the system's certificate store, for the server and an https proxy
  // alike.
  get.trust = net::Trust::system_store;
  // Packages and descriptions are often served through a redirect to
  // storage: up to MAX_REDIRECTS of them are followed, to https only.
  get.max_redirects = MAX_REDIRECTS;
  // A zero or negative limit becomes 0, the client's value for no limit. So low_speed_seconds = -5
  // turns the stall check off, like its default of 0.
  get.timeout_secs = seconds(request.timeout_seconds);
  get.connect_timeout_secs = seconds(request.connect_timeout_seconds);
  get.stall_secs = seconds(request.low_speed_seconds);
  get.max_body = request.max_body;

  net::HttpsResult result = net::https_get(get);
  // Only exchange failures end here. A status such as 404 is not a failure: it is returned as an
  // answer for the caller to judge.
  if (result.failure != net::HttpsFailure::none)
    return std::unexpected(exchange_failure_text(result.failure, result.cause, request.max_body));
  HttpAnswer answer;
  answer.status = result.status;
  // When the server sent no reason phrase the standard one is used. For an unknown code the reason
  // then stays empty.
  answer.reason = result.reason.empty() ? standard_reason(result.status) : std::move(result.reason);
  answer.body = std::move(result.body);
  return answer;
}

}  // namespace update

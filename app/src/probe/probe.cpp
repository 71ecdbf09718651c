#include "probe/probe.h"

#include <optional>
#include <string>

#include "module/module.h"
#include "net/https.h"
#include "text/json_string.h"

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
  out += text::json_string(d.url);
  out += ",\"address_ok\":";
  out += d.address_ok ? "true" : "false";
  out += ",\"web_ok\":";
  out += d.web_ok ? "true" : "false";
  out += ",\"backend_ok\":";
  out += d.backend_ok ? "true" : "false";
  out += ",\"latency_ms\":";
  out += std::to_string(d.latency_ms);
  out += ",\"message\":";
  out += text::json_string(d.message);
  out += '}';
  return out;
}

Diagnostic probe_url(const url::Url& address, std::uint64_t timeout_secs) {
  const std::string& text = address.href();
  const std::optional<url::Url> discovery = address.join("mobile/setup/");
  if (!discovery) return diagnostic_failure(text, kBadAddress);

  // A client of its own for this test: nothing is shared with other tests.
  net::HttpsGet request;
  request.url = discovery->href();
  request.accept = "application/json";
  request.user_agent = kUserAgent;
  request.trust = net::Trust::builtin_roots;
  request.max_redirects = 0;  // a 3xx answer is judged as it is
  request.timeout_secs = timeout_secs;
  request.max_body = kMaxBodyBytes;
  const net::HttpsResult result = net::https_get(request);

  if (!result.answered) {
    switch (result.failure) {
      case net::HttpsFailure::no_client:
        return diagnostic_failure(text, kNoClient);
      case net::HttpsFailure::bad_address:
        return diagnostic_failure(text, kBadAddress);
      default:
        break;
    }
    Diagnostic d =
        diagnostic_failure(text, result.failure == net::HttpsFailure::timed_out     ? kTimedOut
                                 : result.failure == net::HttpsFailure::unreachable ? kUnreachable
                                                                                    : kOtherFailure);
    d.address_ok = true;
    return d;
  }

  const bool http_ok = result.status >= 200 && result.status <= 299;
  // A body that could not be read whole (time limit, closed connection, too
  // large) is no document.
  std::optional<nlohmann::json> document;
  if (result.failure == net::HttpsFailure::none) document = read_document(result.body);
  return evaluate_discovery(text, http_ok, document, result.latency_ms);
}

}  // namespace probe

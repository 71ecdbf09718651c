// Server addresses: typed text to the canonical https address.
#include "settings/addresses.h"

#include "module/module.h"

namespace settings {
namespace {

constexpr std::string_view kEmpty = "Indiquez l\u2019adresse Web de votre institution.";
constexpr std::string_view kInvalid = "Adresse de serveur invalide.";
constexpr std::string_view kNotPlainHttps =
    "Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment.";
constexpr std::string_view kNoServer = "Aucun serveur n\u2019est encore configuré.";

AddressResult fail(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

}  // namespace

AddressResult normalize_server_address(std::string_view text) {
  const std::string_view trimmed = module::trim_white_space(text);
  if (trimmed.empty()) return fail(kEmpty);

  // Text naming no scheme is taken as a host (with maybe a port and a path).
  // Any "://" at all means the user wrote a scheme, even a misplaced one.
  const std::string input = trimmed.find("://") != std::string_view::npos ? std::string(trimmed)
                                                                          : "https://" + std::string(trimmed);
  auto address = url::Url::parse(input);
  if (!address) return fail(kInvalid);

  if (address->scheme() != "https" || !address->has_host() || !address->username().empty() ||
      !address->password().empty() || address->query() || address->fragment()) {
    return fail(kNotPlainHttps);
  }
  address->set_path("/");
  return std::move(*address);
}

bool is_canonical_address(std::string_view text) {
  const auto address = normalize_server_address(text);
  return address && address->href() == text;
}

std::string host_label(const url::Url& address) {
  if (!address.has_host()) return address.href();
  if (const auto port = address.port()) return address.host() + ":" + std::to_string(*port);
  return address.host();
}

AddressResult active_server_url(std::string_view active) {
  if (active.empty()) return fail(kNoServer);
  return normalize_server_address(active);
}

}  // namespace settings

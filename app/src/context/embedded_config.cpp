#include "context/embedded_config.h"

#include <stdexcept>

#include "config/build_config.h"

namespace context {

EmbeddedConfig embedded_config() {
  EmbeddedConfig c;
  c.product_name = "ORVA Meralt";
  c.version = std::string(PACKAGE_VERSION);
  c.identifier = std::string(APP_IDENTIFIER);
  c.csp = std::string(CONTENT_SECURITY_POLICY);
  c.plugins = nlohmann::ordered_json::object();
  c.plugins["deep-link"] = {{"desktop", {{"schemes", nlohmann::ordered_json::array({"orva-meralt"})}}}};
  c.plugins["updater"] = {{"endpoints", nlohmann::ordered_json::array()},
                          {"pubkey", buildcfg::updater_pubkey()}};
  return c;
}

PackageIdentity package_identity() {
  auto version = parse_semantic_version(PACKAGE_VERSION);
  if (!version)
    throw std::logic_error("la version du paquet « " + std::string(PACKAGE_VERSION) +
                           " » n’est pas une version sémantique");
  return PackageIdentity{
      .name = "ORVA Meralt",
      .version = *version,
      .authors = "ORVA",
      .description = "ORVA Meralt \u2014 meralt d'authenticit\u00e9, application desktop d\u00e9di\u00e9e",
      .package_name = "orva-meralt-desktop",
  };
}

}  // namespace context

// The configuration fixed at build time and the package identity.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/semantic_version.h"

namespace context {

// The policy sent with every HTML page of the local origin; the hash sources
// of the built-in scripts are appended to its script-src when a page is served.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self' "
    "'unsafe-inline'";

inline constexpr std::string_view PACKAGE_VERSION = "1.1.0";
inline constexpr std::string_view APP_IDENTIFIER = "org.orva.meralt.desktop";

struct EmbeddedConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> csp;  // one policy for every build
  // Plug-in name -> settings, in this order: "deep-link", "updater".
  nlohmann::ordered_json plugins;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The configuration as built into the program. The updater's public key is
// the build value buildcfg::updater_pubkey().
EmbeddedConfig embedded_config();

// The package identity; the version is parsed from PACKAGE_VERSION
// (std::logic_error if it does not parse).
PackageIdentity package_identity();

}  // namespace context

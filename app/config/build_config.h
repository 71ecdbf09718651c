// Values fixed when the program is built: the built-in public server, the
// public key that signs update packages, and the root certificates that the
// server test trusts. The shipped program and the test program link different
// definitions of these functions; nothing else differs between them.
#pragma once

#include <string>

namespace buildcfg {

// The built-in public server as set at build time (may be empty or blank:
// then the application has no public server).
const std::string& open_server();

// Base64 of the Minisign public-key file of the update packages.
const std::string& updater_pubkey();

// The trusted root certificates, PEM, concatenated.
const std::string& root_certificates_pem();

}  // namespace buildcfg

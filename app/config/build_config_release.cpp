#include "config/build_config.h"
#include "config/generated_build_values.h"

namespace buildcfg {

const std::string& open_server() {
  static const std::string value = ORVA_OPEN_SERVER_VALUE;
  return value;
}

const std::string& updater_pubkey() {
  static const std::string value = ORVA_UPDATER_PUBKEY_VALUE;
  return value;
}

const std::string& root_certificates_pem() {
  static const std::string value(orva_generated::root_certificates, orva_generated::root_certificates_size);
  return value;
}

}  // namespace buildcfg

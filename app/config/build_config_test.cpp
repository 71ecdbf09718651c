// Build values of the test program. The end-to-end harness starts fixture
// servers with certificates and keys made at test time, so this program takes
// them from its environment; the shipped program has no such switch.
#include "config/build_config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/generated_build_values.h"

namespace buildcfg {
namespace {

const char* env(const char* name) { return std::getenv(name); }

}  // namespace

const std::string& open_server() {
  static const std::string value = [] {
    const char* v = env("ORVA_TEST_OPEN_SERVER");
    return std::string(v ? v : ORVA_OPEN_SERVER_VALUE);
  }();
  return value;
}

const std::string& updater_pubkey() {
  static const std::string value = [] {
    const char* v = env("ORVA_TEST_UPDATER_PUBKEY");
    return std::string(v ? v : ORVA_UPDATER_PUBKEY_VALUE);
  }();
  return value;
}

const std::string& root_certificates_pem() {
  // The public roots, plus the test authority named by ORVA_TEST_CA_FILE.
  static const std::string value = [] {
    std::string pem(orva_generated::root_certificates, orva_generated::root_certificates_size);
    if (const char* path = env("ORVA_TEST_CA_FILE")) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream extra;
      extra << in.rdbuf();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // GCC 12 false positive (its bug 105651) in "literal" + std::string
      pem += "\n" + extra.str();
#pragma GCC diagnostic pop
    }
    return pem;
  }();
  return value;
}

}  // namespace buildcfg

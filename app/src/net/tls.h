// The TLS rules of the application's HTTPS client (net/https.h): libcurl set
// up once per process and TLS 1.2 or later with the peer's chain and host name
// verified. The server test trusts only the roots the program carries; the
// updater trusts the certificate store of the system.
#pragma once

#include <curl/curl.h>
#include <openssl/x509.h>

#include <memory>
#include <string_view>

namespace net {

// curl_global_init, once per process; false when it failed.
bool curl_ready();

struct RootStoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using RootStore = std::unique_ptr<X509_STORE, RootStoreFree>;

// The certificates of a PEM text as a trust store; null when none parses.
RootStore parse_root_store(std::string_view pem);

// The built-in roots, parsed once for the life of the program and shared,
// read-only, by every request. Null when the set holds no certificate.
X509_STORE* builtin_roots();

// Requires TLS 1.2 or later with peer and host-name verification, for the
// server and for an https proxy alike, trusting `roots` and nothing else:
// libcurl reads no certificate bundle or folder of the system, and each TLS
// context gets `roots`, which must outlive the transfer. False when libcurl
// refuses any of it.
bool require_verified_tls(CURL* handle, X509_STORE* roots);

// The same rules, trusting the system's certificate store instead, as OpenSSL
// finds it: the file named by SSL_CERT_FILE and the folder named by
// SSL_CERT_DIR, else the system bundle and folder. The store is read afresh
// for each TLS context. False when libcurl refuses any of it.
bool require_system_trusted_tls(CURL* handle);

}  // namespace net

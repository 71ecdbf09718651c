#include "net/tls.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <string>

#include "config/build_config.h"

namespace net {
namespace {

// Gives each TLS context (the server's and an https proxy's) the store as its
// only trust anchors.
CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

// Gives each TLS context a store of this system's certificates, read where
// OpenSSL reads them: the file named by SSL_CERT_FILE and the folder named by
// SSL_CERT_DIR, or the system bundle and folder when they are not set.
CURLcode on_ssl_context_system(CURL*, void* ssl_ctx, void*) {
  X509_STORE* store = X509_STORE_new();
  if (!store || X509_STORE_set_default_paths(store) != 1) {
    X509_STORE_free(store);
    return CURLE_SSL_CACERT_BADFILE;
  }
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);  // the context owns it now
  return CURLE_OK;
}

// TLS 1.2 or later with peer and host-name verification for the server and an
// https proxy, no certificate file or folder of libcurl's own, and `on_context`
// to set the trust anchors of each TLS context.
bool require_tls(CURL* h, curl_ssl_ctx_callback on_context, void* data) {
  bool ok = true;
  auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(h, opt, value) == CURLE_OK; };
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_SSL_CTX_FUNCTION, on_context);
  set(CURLOPT_SSL_CTX_DATA, data);
  set(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  return ok;
}

}  // namespace

bool curl_ready() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

RootStore parse_root_store(std::string_view pem) {
  RootStore store(X509_STORE_new());
  if (!store) return nullptr;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
  int added = 0;
  for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 && X509_STORE_add_cert(store.get(), info->x509) == 1) ++added;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  BIO_free(bio);
  if (added == 0) return nullptr;
  return store;
}

X509_STORE* builtin_roots() {
  // Parsing the whole set costs far more than a connection on a fast network,
  // so it happens once, outside any measured request.
  static X509_STORE* const store = parse_root_store(buildcfg::root_certificates_pem()).release();
  return store;
}

bool require_verified_tls(CURL* h, X509_STORE* roots) {
  if (!roots) return false;
  return require_tls(h, &on_ssl_context, static_cast<void*>(roots));
}

bool require_system_trusted_tls(CURL* h) { return require_tls(h, &on_ssl_context_system, nullptr); }

}  // namespace net

#include <windows.h>
// After windows.h, which it needs.
#include <openssl/err.h>
#include <openssl/x509.h>
#include <wincrypt.h>

#include "client/system_trust.hpp"

void load_system_trust(SSL_CTX* context) {
  // The certificates of the Windows ROOT store, copied into OpenSSL's: the same checks of
  // the peer and its name as everywhere else, against the authorities Windows trusts.
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return;
  X509_STORE* trusted = SSL_CTX_get_cert_store(context);
  const CERT_CONTEXT* entry = nullptr;
  while ((entry = CertEnumCertificatesInStore(store, entry)) != nullptr) {
    const unsigned char* bytes = entry->pbCertEncoded;
    X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(entry->cbCertEncoded));
    if (certificate == nullptr) continue;
    X509_STORE_add_cert(trusted, certificate);
    X509_free(certificate);
  }
  CertCloseStore(store, 0);
  // A certificate the store holds twice leaves an error behind that is not the handshake's.
  ERR_clear_error();
}

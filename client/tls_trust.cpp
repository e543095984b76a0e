#include "client/tls_trust.hpp"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstdint>

#include "client/certificate_folders.hpp"
#include "client/system_trust.hpp"
#include "support/environment.hpp"

namespace {

bool is_ip_literal(const std::string& host) {
  ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
  ASN1_OCTET_STRING_free(address);
  ERR_clear_error();  // a name leaves the reason it is no address behind
  return address != nullptr;
}

}  // namespace

void prepare_tls_library() {
  // The table of cipher names kept for the old by-name look-ups is left out: the TLS code
  // fetches its ciphers from the provider, and the table would only be copied into the
  // provider's name map (2.3 M instructions). Digest names stay: the check of a
  // certificate's signature looks its digest up by them.
  constexpr std::uint64_t for_a_short_run = OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT;
  OPENSSL_init_crypto(for_a_short_run | OPENSSL_INIT_NO_ADD_ALL_CIPHERS, nullptr);
  OPENSSL_init_ssl(for_a_short_run, nullptr);
}

void configure_trust(SSL_CTX* context) {
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);

  std::string file = environment_variable(X509_get_default_cert_file_env()).value_or("");
  std::string directory = environment_variable(X509_get_default_cert_dir_env()).value_or("");
  if (file.empty() && directory.empty()) {
    load_system_trust(context);
    return;
  }
  // Each is loaded on its own: a file that cannot be read must not hide a good directory.
  if (!file.empty()) SSL_CTX_load_verify_locations(context, file.c_str(), nullptr);
  if (!directory.empty()) trust_certificate_folders(context, directory);
  // What a failed load left behind is not the handshake's error.
  ERR_clear_error();
}

bool expect_host(SSL* connection, const std::string& host) {
  if (is_ip_literal(host)) {
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection), host.c_str()) == 1;
  }
  // "localhost." is "localhost" written as a fully qualified name: certificates and SNI
  // never carry the root's dot.
  std::string name = host;
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  SSL_set_hostflags(connection, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set1_host(connection, name.c_str()) == 1 &&
         SSL_set_tlsext_host_name(connection, name.c_str()) == 1;
}

std::string verification_failure(const SSL* connection) {
  long result = SSL_get_verify_result(connection);
  if (result == X509_V_OK) return {};
  return X509_verify_cert_error_string(result);
}

#include "client/tls_trust.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

/// Whether `name` looks like "5ad8a5d6.0", the hashed link OpenSSL looks up lazily.
bool is_hash_link(const char* name) {
  for (int i = 0; i < 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return name[8] == '.' && std::isdigit(static_cast<unsigned char>(name[9]));
}

bool has_hash_links(const char* directory) {
  DIR* listing = ::opendir(directory);
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_hash_link(entry->d_name)) {
      found = true;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

bool is_ip_literal(const std::string& host) {
  unsigned char address[16];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), address) == 1;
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

  const char* file = std::getenv(X509_get_default_cert_file_env());
  const char* directory = std::getenv(X509_get_default_cert_dir_env());
  bool file_set = file != nullptr && *file != '\0';
  bool directory_set = directory != nullptr && *directory != '\0';
  if (file_set || directory_set) {
    // Each is loaded on its own: a file that cannot be read must not hide a good directory.
    if (file_set) SSL_CTX_load_verify_locations(context, file, nullptr);
    if (directory_set) SSL_CTX_load_verify_locations(context, nullptr, directory);
    // What a failed load left behind is not the handshake's error.
    ERR_clear_error();
    return;
  }
  // A hashed directory is read one certificate at a time as a handshake needs it;
  // parsing a whole bundle instead costs tens of milliseconds on every call. The
  // compiled-in places are those of the distribution the tool was built on; the others
  // are where the rest keep their store, so one static file finds it everywhere.
  const char* directories[] = {X509_get_default_cert_dir(), "/etc/ssl/certs"};
  for (const char* directory : directories) {
    if (has_hash_links(directory)) {
      SSL_CTX_load_verify_locations(context, nullptr, directory);
      return;
    }
  }
  const char* bundles[] = {X509_get_default_cert_file(),
                           "/etc/ssl/certs/ca-certificates.crt",
                           "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
                           "/etc/pki/tls/certs/ca-bundle.crt",
                           "/etc/ssl/ca-bundle.pem",
                           "/etc/pki/tls/cacert.pem",
                           "/etc/ssl/cert.pem"};
  for (const char* bundle : bundles) {
    if (SSL_CTX_load_verify_locations(context, bundle, nullptr) == 1) return;
  }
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

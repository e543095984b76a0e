#include <dirent.h>

#include <cctype>

#include "client/system_trust.hpp"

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

}  // namespace

void load_system_trust(SSL_CTX* context) {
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

/*
 * Hands the whole list to OpenSSL, which splits it itself.
 */
#include "client/certificate_folders.hpp"

void trust_certificate_folders(SSL_CTX* context, const std::string& list) {
  SSL_CTX_load_verify_locations(context, nullptr, list.c_str());
}

#pragma once
#include <openssl/ssl.h>

#include <string>

/// Starts OpenSSL for one short run: no configuration file (it sets nothing a client
/// of ours uses) and no clean-up at exit (the process ends anyway).
void prepare_tls_library();

/// Turns on peer verification and loads the certificate authorities to trust: those of
/// SSL_CERT_FILE and of SSL_CERT_DIR, each that is set and can be read, else the system's
/// store.
void configure_trust(SSL_CTX* context);

/// Makes the handshake check the certificate against `host` (a name or an IP literal)
/// and sends the name as SNI, both without a trailing dot. Returns false when OpenSSL
/// refuses the host.
bool expect_host(SSL* connection, const std::string& host);

/// Why the peer's certificate was rejected, or an empty text when it was not.
std::string verification_failure(const SSL* connection);

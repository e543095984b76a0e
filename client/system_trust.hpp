#pragma once
// The system's store of trusted certificate authorities, where each system keeps it.

#include <openssl/ssl.h>

/// Makes `context` trust the authorities of the system's store.
void load_system_trust(SSL_CTX* context);

#pragma once
// Folders of trusted certificate authorities, each file named by the hash of its subject.

#include <openssl/ssl.h>

#include <string>

/// Makes `context` trust the authorities in the folders of `list` (separated by the system's
/// path list separator), each read only when a handshake looks its subject up.
void trust_certificate_folders(SSL_CTX* context, const std::string& list);

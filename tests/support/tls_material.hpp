#pragma once
// Throwaway TLS certificates for loopback tests, written as PEM files.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_server.hpp"

namespace test_support {

struct TlsMaterial {
  std::string ca_certificate;           // the test CA; trust it with SSL_CERT_FILE
  std::string ca_directory;             // the test CA alone, hashed; trust it with SSL_CERT_DIR
  std::string server_certificate;       // for the requested names, signed by the CA
  std::string wrong_host_certificate;   // for "wrong-host.invalid" only, signed by the CA
  std::string self_signed_certificate;  // for the requested names, signed by itself
  std::string private_key;              // the key of all three server certificates

  TlsFiles server() const { return {server_certificate, private_key}; }
  TlsFiles wrong_host() const { return {wrong_host_certificate, private_key}; }
  TlsFiles self_signed() const { return {self_signed_certificate, private_key}; }
};

/// Makes a fresh CA and the server certificates above in `directory`.
/// Each name is a host name or an IP literal (without brackets). Throws on failure.
TlsMaterial make_tls_material(const std::filesystem::path& directory,
                              const std::vector<std::string>& names = {"127.0.0.1", "::1",
                                                                       "localhost"});

}  // namespace test_support

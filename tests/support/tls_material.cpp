/*
 * Builds a test CA and three server certificates with OpenSSL and writes them as PEM files for a
 * TLS server and its clients. make_tls_material() creates the CA first, because its certificate
 * and key sign two of the others; the third signs itself. One function makes both kinds of
 * certificate, and an empty name list is what selects a CA. Failures from OpenSSL calls end in
 * fail(), which throws, and owning pointers release the keys and certificates made so far.
 */
#include "tests/support/tls_material.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace test_support {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Reports the oldest queued OpenSSL error and clears the rest, so they do not show up in a later,
// unrelated message.
[[noreturn]] void fail(const std::string& what) {
  char reason[256] = "";
  ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
  ERR_clear_error();
  throw std::runtime_error("TLS material: " + what + ": " + reason);
}

// 16 bytes hold an IPv6 address, and an IPv4 address needs 4. Only the parse result matters.
// "[::1]" fails both parses and would count as a host name.
bool is_ip_literal(const std::string& name) {
  unsigned char address[16];
  return inet_pton(AF_INET, name.c_str(), address) == 1 ||
         inet_pton(AF_INET6, name.c_str(), address) == 1;
}

std::string subject_alt_names(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& name : names) {
    if (!list.empty()) list += ',';
    list += is_ip_literal(name) ? "IP:" : "DNS:";
    list += name;
  }
  return list;
}

// The context gives OpenSSL both certificates: "hash" is computed from the subject's public key
// and "keyid" is taken from the issuer's key identifier. The public key must therefore be set
// before this is called. X509_add_ext stores a copy, so the extension is freed here.
void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (!extension || X509_add_ext(certificate, extension, -1) != 1) fail("extension " + value);
  X509_EXTENSION_free(extension);
}

// Borrowed pointers; the owners must outlive the make_certificate() call.
struct Signer {
  X509* certificate;  // null: the certificate signs itself
  EVP_PKEY* key;
};

// An empty names list makes a CA that may sign certificates; otherwise the result is a server
// certificate valid for those names.
Certificate make_certificate(EVP_PKEY* key, const std::string& common_name, Signer signer,
                             long serial, const std::vector<std::string>& names) {
  Certificate certificate(X509_new(), X509_free);
  X509* x = certificate.get();
  X509_NAME* subject = X509_get_subject_name(x);
  // Valid from an hour ago, which tolerates a slightly slow clock, until 30 days from now. The
  // subject is filled in before the issuer because a self-signed certificate copies it.
  if (X509_set_version(x, X509_VERSION_3) != 1 ||
      ASN1_INTEGER_set(X509_get_serialNumber(x), serial) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(x), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(x), 30L * 86400) || X509_set_pubkey(x, key) != 1 ||
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                                 -1, 0) != 1 ||
      X509_set_issuer_name(
          x, signer.certificate ? X509_get_subject_name(signer.certificate) : subject) != 1)
    fail("certificate fields");

  X509* issuer = signer.certificate ? signer.certificate : x;
  add_extension(x, issuer, NID_subject_key_identifier, "hash");
  if (names.empty()) {
    add_extension(x, issuer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(x, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(x, issuer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(x, issuer, NID_key_usage, "critical,digitalSignature");
    add_extension(x, issuer, NID_ext_key_usage, "serverAuth");
    add_extension(x, issuer, NID_subject_alt_name, subject_alt_names(names));
  }
  if (signer.certificate) add_extension(x, issuer, NID_authority_key_identifier, "keyid");
  // Signing comes last because the signature covers the fields and extensions set above.
  if (X509_sign(x, signer.key, EVP_sha256()) == 0) fail("signing " + common_name);
  return certificate;
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) fail("key generation");
  return key;
}

// Writes the certificate if there is one, otherwise the key. The key is stored unencrypted, so
// loading it needs no passphrase.
std::string write_pem(const std::filesystem::path& file, X509* certificate, EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(file.c_str(), "w"), BIO_free);
  bool written = out && (certificate ? PEM_write_bio_X509(out.get(), certificate)
                                     : PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0,
                                                                nullptr, nullptr));
  if (!written) fail("writing " + file.string());
  return file.string();
}

}  // namespace

TlsMaterial make_tls_material(const std::filesystem::path& directory,
                              const std::vector<std::string>& names) {
  // An empty list would make make_certificate() produce CAs in place of server certificates.
  if (names.empty()) throw std::invalid_argument("TLS material needs at least one name");
  std::filesystem::create_directories(directory);

  Key ca_key = make_key();
  Certificate ca = make_certificate(ca_key.get(), "dulma test CA", {nullptr, ca_key.get()}, 1, {});
  Key server_key = make_key();
  Signer by_ca{ca.get(), ca_key.get()};
  // Serials 1 to 3 share the CA as issuer, and an issuer must not use a serial twice. The server
  // certificates share one key, so they differ in name or signer only.
  Certificate server = make_certificate(server_key.get(), names.front(), by_ca, 2, names);
  Certificate wrong_host =
      make_certificate(server_key.get(), "wrong-host.invalid", by_ca, 3, {"wrong-host.invalid"});
  Certificate self_signed =
      make_certificate(server_key.get(), names.front(), {nullptr, server_key.get()}, 4, names);

  TlsMaterial material;
  material.ca_certificate = write_pem(directory / "ca.pem", ca.get(), nullptr);
  material.ca_directory = (directory / "ca-hashed").string();
  std::filesystem::create_directories(material.ca_directory);
  char hashed_name[16];
  // OpenSSL looks up a CA in a directory by subject hash: eight hex digits, a dot and a counter
  // for equal hashes. A hash of 0x1a2b3c gives "001a2b3c.0", 10 characters plus the terminator.
  std::snprintf(hashed_name, sizeof hashed_name, "%08lx.0", X509_subject_name_hash(ca.get()));
  write_pem(std::filesystem::path(material.ca_directory) / hashed_name, ca.get(), nullptr);
  material.server_certificate = write_pem(directory / "server.pem", server.get(), nullptr);
  material.wrong_host_certificate =
      write_pem(directory / "wrong-host.pem", wrong_host.get(), nullptr);
  material.self_signed_certificate =
      write_pem(directory / "self-signed.pem", self_signed.get(), nullptr);
  material.private_key = write_pem(directory / "server-key.pem", nullptr, server_key.get());
  return material;
}

}  // namespace test_support

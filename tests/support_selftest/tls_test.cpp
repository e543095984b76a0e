/*
 * Starts a TLS test server from certificate files made for the test and checks both what a client
 * sees and what the server recorded. The fixture gives each test its own directory and key
 * material; a test picks one set of files from it, starts a server on them and drives it with
 * tls_exchange or a raw socket. Request and connection counts are compared exactly, so one more
 * client in a test changes its expected numbers.
 */
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include "tests/support/raw_client.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"
#include "tests/support/tls_material.hpp"

namespace test_support {
namespace {

// Content-Length must stay equal to the two bytes of "{}".
const std::string request = "POST /api/files/read HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}";

ServerOptions tls_options(const TlsFiles& files) {
  ServerOptions options;
  options.tls = files;
  return options;
}

class TlsServer : public ::testing::Test {
 protected:
  TempDir dir;
  // Must stay below dir: members are initialised in declaration order, and this one needs
  // dir.path().
  TlsMaterial material = make_tls_material(dir.path());
};

TEST_F(TlsServer, ServesClientsThatTrustTheTestCa) {
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "::1" : "127.0.0.1");
    ServerOptions options;
    options.ipv6 = ipv6;
    options.tls = material.server();
    TestServer server(options);
    EXPECT_EQ(server.base_url().rfind("https://", 0), 0u);
    auto exchange =
        tls_exchange(server.port(), material.ca_certificate, ipv6 ? "::1" : "127.0.0.1", request);
    EXPECT_TRUE(exchange.handshake_ok);
    EXPECT_EQ(exchange.answer, json_reply("{}").bytes);
    auto requests = server.requests();
    // Stops the test here, so requests[0] is never read from an empty list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw(), request);
  }
}

TEST_F(TlsServer, CertificatesMeantToBeRefusedAreRefused) {
  struct Case {
    std::string name;
    TlsFiles files;
    std::string host;
    // The OpenSSL code the client should end with; X509_V_OK also means that the handshake
    // succeeds and one request arrives.
    long verify_result;
  };
  const Case cases[] = {
      {"self-signed", material.self_signed(), "127.0.0.1", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
      {"other host name", material.wrong_host(), "localhost", X509_V_ERR_HOSTNAME_MISMATCH},
      {"other address", material.wrong_host(), "127.0.0.1", X509_V_ERR_IP_ADDRESS_MISMATCH},
      {"name not in the certificate", material.server(), "elsewhere.test",
       X509_V_ERR_HOSTNAME_MISMATCH},
      {"right name", material.server(), "localhost", X509_V_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(tls_options(c.files));
    auto exchange = tls_exchange(server.port(), material.ca_certificate, c.host, request);
    EXPECT_EQ(exchange.verify_result, c.verify_result);
    EXPECT_EQ(exchange.handshake_ok, c.verify_result == X509_V_OK);
    EXPECT_EQ(server.requests().size(), c.verify_result == X509_V_OK ? 1u : 0u);
    // A refused handshake has still connected, so this is 1 in every row while the request count
    // is 0 or 1.
    EXPECT_EQ(server.connections(), 1u);
  }
}

TEST_F(TlsServer, SurvivesPlainHttpAndSilentClients) {
  TestServer server(tls_options(material.server()));
  {
    RawClient plain(server.port());
    ASSERT_TRUE(plain.send(request));
    plain.receive();
    EXPECT_TRUE(plain.closed_by_server());
  }
  // Stays open without sending a byte during the next exchange, so a server that waited for this
  // client first could not answer the other.
  RawClient silent(server.port());
  auto exchange = tls_exchange(server.port(), material.ca_certificate, "127.0.0.1", request);
  EXPECT_TRUE(exchange.handshake_ok);
  EXPECT_EQ(exchange.answer, json_reply("{}").bytes);
  EXPECT_EQ(server.requests().size(), 1u);
  // The plain, the silent and the TLS client make three connections, but only the last delivers a
  // request.
  EXPECT_EQ(server.connections(), 3u);
}

}  // namespace
}  // namespace test_support

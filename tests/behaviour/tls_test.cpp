/*
 * Runs the tool against loopback servers that speak TLS and checks which certificates it accepts,
 * what it prints when it refuses one, and that a refused server receives no request. The
 * certificates are made once for the suite and shared through static pointers. A test puts one of
 * them on a server with serve, hands the trusted authorities to the tool as environment variables
 * in RunOptions, and then compares output, status and the server's record of requests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "tests/behaviour/tool_case.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_material.hpp"

namespace {

using behaviour::answer;
using behaviour::run_at;
using test_support::RunOptions;
using test_support::ServerOptions;
using test_support::TestServer;
using test_support::TlsFiles;

class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory must exist first because the certificates are made from its path. Teardown
    // deletes in the reverse order, so the material goes while its directory is still there.
    directory_ = new test_support::TempDir;
    material_ = new test_support::TlsMaterial(test_support::make_tls_material(directory_->path()));
  }
  static void TearDownTestSuite() {
    delete material_;
    delete directory_;
  }

  // The single reply set here has to serve a whole test: some tests run the tool several times
  // against one server and expect the same text each time.
  static std::unique_ptr<TestServer> serve(const TlsFiles& files) {
    ServerOptions options;
    options.tls = files;
    auto server = std::make_unique<TestServer>(options);
    server->reply(answer(R"({"content": "secret plan"})"));
    return server;
  }

  /// Runs "read x" at `url`, trusting the test CA.
  static test_support::RunResult read_at(const std::string& url) {
    RunOptions options;
    options.args = {"read", "x"};
    options.env["SSL_CERT_FILE"] = material_->ca_certificate;
    return run_at(url, options);
  }

  static inline test_support::TempDir* directory_ = nullptr;
  static inline test_support::TlsMaterial* material_ = nullptr;
};

TEST_F(Tls, TrustedCertificateForTheAddressWorks) {
  auto server = serve(material_->server());
  auto result = read_at(server->base_url());
  EXPECT_EQ(result.out, "secret plan");
  EXPECT_EQ(result.status, 0) << result.err;
  // ASSERT ends the test on a wrong count, which keeps the next line from indexing an empty list.
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].header("Authorization"), "Bearer " + behaviour::token);

  // The same by name, which also goes out as SNI; a trailing dot is the same name.
  for (std::string name : {"localhost", "localhost."}) {
    auto by_name = read_at("https://" + name + ":" + std::to_string(server->port()));
    EXPECT_EQ(by_name.status, 0) << name << ": " << by_name.err;
  }
}

TEST_F(Tls, TheCertificateFileAndDirectoryEachCountOnTheirOwn) {
  auto server = serve(material_->server());
  // Each case pairs a usable source with an unusable one, either a path that does not exist or an
  // empty value. Success with empty standard error means the bad source neither blocks the good
  // one nor causes a warning.
  struct Case {
    std::string file;
    std::string directory;
  } cases[] = {
      {"/nonexistent/ca.pem", material_->ca_directory},
      {material_->ca_certificate, "/nonexistent"},
      {"", material_->ca_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.directory);
    RunOptions options;
    options.args = {"read", "x"};
    options.env["SSL_CERT_FILE"] = c.file;
    options.env["SSL_CERT_DIR"] = c.directory;
    auto result = run_at(server->base_url(), options);
    EXPECT_EQ(result.out, "secret plan");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

// The hash is taken from a file name in the CA directory: stem() drops the last extension, so
// "<hash>.0" yields "<hash>". The test therefore needs no hash calculation of its own, but it
// relies on the first directory entry having such a name.
TEST_F(Tls, AFolderOfAuthoritiesIsSearchedByHashWhateverTheFolderIsCalled) {
  // The authority is looked up under the hash of its subject: <hash>.0, then .1, and so on.
  std::string hash =
      std::filesystem::directory_iterator(material_->ca_directory)->path().stem().string();
  const std::string& ca = material_->ca_certificate;
  const std::string& other = material_->self_signed_certificate;
  // The search counts up from .0 and stops at the first gap. With another certificate at .0 it
  // goes on to .1 and finds the authority; with .1 alone it stops at the missing .0, so the same
  // certificate is not trusted. A file called ca.pem is not a name the lookup asks for.
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;  // name in the folder: the certificate copied there
    bool trusted;
  } cases[] = {
      {"as .0", {{hash + ".0", ca}}, true},
      {"as .1 behind another certificate", {{hash + ".0", other}, {hash + ".1", ca}}, true},
      {"as .1 alone", {{hash + ".1", ca}}, false},
      {"under another name", {{"ca.pem", ca}}, false},
  };
  auto server = serve(material_->server());
  // Windows paths have a colon after the drive letter, so lists of folders are separated by a
  // semicolon there.
  const char separator = test_support::tool_is_for_windows() ? ';' : ':';
  for (const auto& c : cases) {
    test_support::TempDir temp;
    // The letter f of the folder name is written as \x66 because a plain f after \xbc would be
    // read as another hex digit of that escape.
    auto folder = temp.path() / "Daten" / "Pr\xc3\xbc\x66ung \xce\xa9" / "certs";  // Prüfung Ω
    std::filesystem::create_directories(folder);
    for (const auto& [name, certificate] : c.files)
      std::filesystem::copy_file(certificate, folder / name);
    std::string shown = test_support::path_as_tool_shows(folder);
    std::string missing = test_support::path_as_tool_shows(temp.path() / "missing");
    // The second list starts with a folder that does not exist, so the lookup has to pass over it
    // and try the next entry.
    std::vector<std::string> lists = {shown, missing + separator + shown};
    if (test_support::tool_is_for_windows())
      lists.push_back("\\\\?\\" + shown);  // long folders' form
    for (const std::string& directories : lists) {
      SCOPED_TRACE(c.name + ": " + directories);
      RunOptions options;
      options.args = {"read", "x"};
      options.env["SSL_CERT_DIR"] = directories;
      auto result = run_at(server->base_url(), options);
      if (c.trusted) {
        EXPECT_EQ(result.out, "secret plan");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
      } else {
        // Both untrusted cases end in the same message: the authority is not found, so the chain
        // stops at the server's own certificate.
        EXPECT_EQ(result.err,
                  "Connection error: certificate verification failed for 127.0.0.1: unable to "
                  "get local issuer certificate\nIs DULMA running?\n");
        EXPECT_EQ(result.status, 1);
      }
    }
  }
}

TEST_F(Tls, UntrustedOrMisnamedCertificatesAreRefusedBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    TlsFiles files;
    std::string err;
  } cases[] = {
      {"self-signed", material_->self_signed(),
       "Connection error: certificate verification failed for 127.0.0.1: self-signed certificate\n"
       "Is DULMA running?\n"},
      {"another host", material_->wrong_host(),
       "Connection error: certificate verification failed for 127.0.0.1: IP address mismatch\n"
       "Is DULMA running?\n"},
  };
  // A server gets its certificate when it is constructed, so each case starts a new one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = serve(c.files);
    // read_at trusts the test CA, so the second case fails on the address in the certificate and
    // not on its issuer.
    auto result = read_at(server->base_url());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    // An empty record shows that the bearer token was not handed to a server that failed
    // verification.
    EXPECT_EQ(server->requests().size(), 0u);
  }

  // Without the test CA, the system store does not know the issuer.
  auto server = serve(material_->server());
  // The options are built here because read_at would set SSL_CERT_FILE and make the issuer known.
  RunOptions options;
  options.args = {"read", "x"};
  auto result = run_at(server->base_url(), options);
  EXPECT_EQ(result.err,
            "Connection error: certificate verification failed for 127.0.0.1: unable to get local "
            "issuer certificate\nIs DULMA running?\n");
  EXPECT_EQ(server->requests().size(), 0u);
}

TEST_F(Tls, OnWindowsTheAuthoritiesOfTheRootStoreAreTrusted) {
  // GTEST_SKIP returns from the test body, so nothing below it runs for other builds.
  if (!test_support::tool_is_for_windows()) GTEST_SKIP() << "the ROOT store is Windows'";
  auto server = serve(material_->server());
  RunOptions options;
  options.args = {"read", "x"};
  options.env["DULMA_TEST_TRUST_ROOT"] = material_->ca_certificate;  // the launcher adds it
  auto result = run_at(server->base_url(), options);
  EXPECT_EQ(result.out, "secret plan");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(Tls, MismatchedProtocolsFailCleanly) {
  // A plain server answers the TLS greeting with an HTTP error, as real ones do.
  ServerOptions plain_options;
  // A TLS greeting is not an HTTP request, so the server is told not to read one before it
  // replies.
  plain_options.read_request = false;
  TestServer plain(plain_options);
  plain.reply(test_support::http_reply(400, "Bad Request", ""));
  std::string https_to_plain = "https://127.0.0.1:" + std::to_string(plain.port());
  auto result = read_at(https_to_plain);
  // rfind with position 0 tests for a prefix. The detail after it is left open and is printed if
  // the check fails.
  EXPECT_EQ(result.err.rfind("Connection error: TLS handshake failed: ", 0), 0u) << result.err;
  EXPECT_EQ(result.status, 1);

  auto tls = serve(material_->server());
  std::string http_to_tls = "http://127.0.0.1:" + std::to_string(tls->port());
  result = read_at(http_to_tls);
  EXPECT_EQ(result.status, 1);
  // Only the presence of an error is required here, since its wording depends on how the TLS side
  // reacts to plain text.
  EXPECT_NE(result.err, "");
  EXPECT_EQ(tls->requests().size(), 0u);
}

}  // namespace

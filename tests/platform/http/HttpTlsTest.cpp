// Which servers the client trusts, and how it shows who it is.

#include <filesystem>
#include <string>

#include "tests/platform/http/ExchangeFixture.h"
#include "tests/platform/http/TlsServer.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using namespace sqm::tests;
using sqm::platform::HttpOutcome;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::SizeIs;

class HttpTls : public ExchangeFixture {
 protected:
  std::string file(const std::string& name, const std::string& content) const {
    putContent(folder / name, content);
    return folder / name;
  }

  /// The client, which trusts the authority.
  HttpOptions trusting() const { return {.tls = {.caFile = file("ca.pem", authority.pem())}}; }

  /// Expects that a request fails for a reason that contains `part`, and that the server, which works, does not have
  /// it.
  void expectRefused(const TlsServer& server, const HttpOptions& options, const std::string& part) {
    watchClient(options);
    const Exchange exchange = exchangeAt(server.url(), "confidential");
    EXPECT_EQ(exchange.outcome, HttpOutcome::failed);
    EXPECT_THAT(exchange.reason, HasSubstr(part));
    EXPECT_EQ(exchange.bytesSent, 0U);
    server.statusWithoutChecks();
    for (const std::string& request : server.requests()) EXPECT_THAT(request, Not(HasSubstr("confidential")));
  }

  void expectAccepted(const TlsServer& server, const HttpOptions& options) {
    watchClient(options);
    const Exchange exchange = exchangeAt(server.url());
    EXPECT_EQ(exchange.status, 200) << exchange.reason;
  }

  const TemporaryFolder folder;
  const Certificate authority = Certificate::authority();
  const Certificate other = Certificate::authority();
  const Certificate certificate = authority.issue();
};

TEST_F(HttpTls, AnUntrustedCertificateIsAnErrorBeforeAnythingIsSent) {
  const TlsServer server(certificate);
  expectRefused(server, {}, "certificate");
  EXPECT_THAT(logs.lines("SQMHttp.log"), ElementsAre(HasSubstr("POST https://"), HasSubstr("error: SSL certificate")));
  EXPECT_EQ(server.statusWithoutChecks(), 200) << "the server works";
}

TEST_F(HttpTls, TheFileOfAuthoritiesTakesThePlaceOfTheSystems) {
  const TlsServer server(certificate);
  expectAccepted(server, trusting());
  expectRefused(server, {.tls = {.caFile = file("other.pem", other.pem())}}, "certificate");
}

TEST_F(HttpTls, ACertificateForAnotherAddressOrOfAnotherTimeIsRefused) {
  expectRefused(TlsServer(authority.issue("IP:127.0.0.2")), trusting(),
                "no alternative certificate subject name matches");
  expectRefused(TlsServer(authority.issue("DNS:localhost")), trusting(),
                "no alternative certificate subject name matches");
  expectRefused(TlsServer(authority.issue("IP:127.0.0.1", -60)), trusting(), "expired");
  expectRefused(TlsServer(certificate.issue()), trusting(), "certificate");  // its issuer is no authority
}

TEST_F(HttpTls, TheFolderOfAuthoritiesTakesThePlaceOfTheSystems) {
  const TlsServer server(certificate);
  const std::string authorities = folder / "authorities";
  std::filesystem::create_directory(authorities);
  expectRefused(server, {.tls = {.caFolder = authorities}}, "certificate");
  putContent(authorities + "/" + authority.fileNameInFolder(), authority.pem());
  expectAccepted(server, {.tls = {.caFolder = authorities}});
}

TEST_F(HttpTls, AReplacedFileOfAuthoritiesTakesEffect) {
  const TlsServer server(certificate);
  const HttpOptions options = {.tls = {.caFile = file("ca.pem", other.pem())}};
  watchClient(options);
  EXPECT_EQ(exchangeAt(server.url()).outcome, HttpOutcome::failed);
  putContent(options.tls.caFile, authority.pem());
  EXPECT_EQ(exchangeAt(server.url()).status, 200);
}

TEST_F(HttpTls, OnlyAPinnedKeyIsAccepted) {
  const TlsServer server(certificate);
  HttpOptions options = trusting();
  options.tls.pinnedKeys = certificate.pin();
  expectAccepted(server, options);
  options.tls.pinnedKeys = other.pin() + ";" + certificate.pin();
  expectAccepted(server, options);
  options.tls.pinnedKeys = other.pin();
  expectRefused(server, options, "pinned");
}

TEST_F(HttpTls, APinDoesNotReplaceTheCheckOfTheCertificate) {
  const TlsServer server(certificate);
  expectRefused(server, {.tls = {.pinnedKeys = certificate.pin()}}, "certificate");
}

TEST_F(HttpTls, AVersionBefore12IsRefused) {
  const TlsServer old(certificate, {.newestVersion = TLS1_1_VERSION});
  expectRefused(old, trusting(), "");
  EXPECT_EQ(old.statusWithoutChecks(), 200) << "the server speaks TLS 1.1";
  const TlsServer server(certificate, {.newestVersion = TLS1_2_VERSION});
  expectAccepted(server, trusting());
}

TEST_F(HttpTls, AServerThatRequiresACertificateGetsTheClients) {
  const TlsServer server(certificate, {.clientAuthority = authority});
  const Certificate own = authority.issue();
  HttpOptions options = trusting();
  watchClient(options);
  EXPECT_EQ(exchangeAt(server.url()).outcome, HttpOutcome::failed) << "without a certificate";

  options.tls.certificateFile = file("both.pem", own.pem() + own.keyPem());
  expectAccepted(server, options);
  options.tls.certificateFile = file("own.pem", own.pem());
  options.tls.keyFile = file("key.pem", own.keyPem());
  expectAccepted(server, options);
  options.tls.keyFile = file("locked.pem", own.keyPem("open sesame"));
  options.tls.keyPassword = "open sesame";
  expectAccepted(server, options);
  EXPECT_THAT(server.requests(), SizeIs(3));
}

TEST_F(HttpTls, AKeyThatCannotBeOpenedIsAnErrorAndNobodyIsAsked) {
  const TlsServer server(certificate);
  const Certificate own = authority.issue();
  HttpOptions options = trusting();
  options.tls.certificateFile = file("own.pem", own.pem());
  options.tls.keyFile = file("locked.pem", own.keyPem("open sesame"));
  testing::internal::CaptureStderr();  // OpenSSL would ask there
  for (const char* password : {"", "guess"}) {
    options.tls.keyPassword = password;
    expectRefused(server, options, "private key");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  options.tls.keyFile = file("strange.pem", other.keyPem());
  expectRefused(server, options, "key");
  options.tls.keyFile = file("noise.pem", "noise");
  expectRefused(server, options, "key");
}

TEST_F(HttpTls, AnOptionThatCannotBeUsedIsAnErrorAndNothingIsSent) {
  const std::string pin = certificate.pin();
  const std::string missing = folder / "missing";
  const std::string readable = file("readable.pem", authority.pem());
  const struct {
    HttpOptions options;
    std::string reason;
  } kCases[] = {
      {{.tls = {.caFile = missing}}, "tls.caFile " + missing + " cannot be read: No such file or directory"},
      {{.tls = {.caFolder = missing}}, "tls.caFolder " + missing + "/ cannot be read: No such file or directory"},
      {{.tls = {.caFolder = readable}}, "tls.caFolder " + readable + "/ cannot be read: Not a directory"},
      {{.tls = {.certificateFile = missing}},
       "tls.certificateFile " + missing + " cannot be read: No such file or directory"},
      {{.tls = {.certificateFile = readable, .keyFile = missing}},
       "tls.keyFile " + missing + " cannot be read: No such file or directory"},
      {{.tls = {.keyFile = readable}}, "tls.keyFile has no tls.certificateFile"},
      {{.tls = {.keyPassword = "a\nb"}}, "tls.keyPassword has a control character"},
      {{.tls = {.caFile = std::string("a\0b", 3)}}, "tls.caFile has a control character"},
      {{.tls = {.pinnedKeys = readable}}, "tls.pinnedKeys is not of the form sha256//BASE64"},
      {{.tls = {.pinnedKeys = pin + ";"}}, "tls.pinnedKeys is not of the form sha256//BASE64"},
      {{.tls = {.pinnedKeys = pin.substr(0, pin.size() - 2) + "="}},
       "tls.pinnedKeys is not of the form sha256//BASE64"},
      {{.tls = {.pinnedKeys = "sha256//" + std::string(43, '*') + "="}},
       "tls.pinnedKeys is not of the form sha256//BASE64"},
      {{.proxy = {.address = "proxy:8080"}}, "proxy.address is not of the form http://HOST:PORT"},
      {{.proxy = {.address = "http://proxy"}}, "proxy.address is not of the form http://HOST:PORT"},
      {{.proxy = {.address = "http://[::1]"}}, "proxy.address is not of the form http://HOST:PORT"},
      {{.proxy = {.address = "https://proxy:8080"}}, "proxy.address is not of the form http://HOST:PORT"},
      {{.proxy = {.address = "http://user:pass@proxy:8080"}}, "proxy.address is not of the form http://HOST:PORT"},
      {{.proxy = {.user = "ada"}}, "proxy.user has no proxy.address"},
      {{.proxy = {.address = "http://proxy:8080", .user = "ada\r"}}, "proxy.user has a control character"},
      {{.proxy = {.address = "http://proxy:8080", .user = "ada:love"}}, "proxy.user has a colon"},
      {{.userAgent = "Client/1\r\nX-Injected: 1"}, "userAgent has a control character"},
  };
  const LoopbackServer server(response("200 OK"));
  for (const auto& [options, reason] : kCases) {
    watchClient(options);
    EXPECT_EQ(textOf(exchangeAt(server.url())), "error: " + reason);
  }
  watchClient();
  EXPECT_EQ(exchangeAt(server.url()).status, 200);
  EXPECT_EQ(server.connections(), 1U);
}

}  // namespace

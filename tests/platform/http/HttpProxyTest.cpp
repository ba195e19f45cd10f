// Requests through a proxy that the host names.

#include <cstdlib>
#include <string>

#include "tests/platform/http/ExchangeFixture.h"
#include "tests/platform/http/LoopbackProxy.h"
#include "tests/platform/http/LoopbackSocket.h"
#include "tests/platform/http/TlsServer.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using namespace sqm::tests;
using sqm::platform::HttpHeader;
using sqm::platform::HttpOutcome;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;
using testing::StartsWith;

constexpr const char* kCredentials = "YWRhOmxvdmU6bGFjZQ==";  // ada:love:lace

class HttpProxy : public ExchangeFixture {
 protected:
  HttpOptions through(const LoopbackProxy& proxy, const std::string& password = "love:lace") const {
    return {.proxy = {.address = proxy.address(), .user = "ada", .password = password}};
  }
};

TEST_F(HttpProxy, APlainRequestIsSentToItWithTheUserAndPassword) {
  const LoopbackProxy proxy(kCredentials);
  const LoopbackServer server(response("200 OK"));
  watchClient(through(proxy));
  const std::string host = "collector.invalid:" + std::to_string(server.port());
  EXPECT_EQ(exchangeAt("http://" + host + "/sqm", "12345").status, 200);
  EXPECT_THAT(proxy.heads(), ElementsAre(AllOf(StartsWith("POST http://" + host + "/sqm HTTP/1.1\r\n"),
                                               HasSubstr("\r\nProxy-Authorization: Basic YWRhOmxvdmU6bGFjZQ==\r\n"))));
  ASSERT_THAT(server.requests(), SizeIs(1));
  EXPECT_EQ(server.requests()[0].body, "12345");
}

TEST_F(HttpProxy, ATlsRequestPassesItInATunnelThatItCannotRead) {
  const TemporaryFolder folder;
  const Certificate authority = Certificate::authority();
  putContent(folder / "ca.pem", authority.pem());
  const TlsServer server(authority.issue());
  const LoopbackProxy proxy(kCredentials);
  HttpOptions options = through(proxy);
  options.tls.caFile = folder / "ca.pem";
  options.headers = [](std::string_view) { return std::vector<HttpHeader>{{"Authorization", "Bearer token"}}; };
  options.userAgent = "Client/1";
  watchClient(options);
  EXPECT_EQ(exchangeAt(server.url(), "12345").status, 200);
  EXPECT_THAT(proxy.heads(),
              ElementsAre(AllOf(StartsWith("CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1\r\n"),
                                HasSubstr("\r\nProxy-Authorization: Basic YWRhOmxvdmU6bGFjZQ==\r\n"),
                                Not(HasSubstr("token")), Not(HasSubstr("Content-")))));
  EXPECT_THAT(server.requests(), ElementsAre(AllOf(HasSubstr("Bearer token"), Not(HasSubstr("Proxy-Authorization")))));
}

TEST_F(HttpProxy, ItsRefusalIsAnErrorAndTheServerHasNothing) {
  const LoopbackProxy proxy(kCredentials);
  const LoopbackServer server(response("200 OK"));
  for (const std::string scheme : {"http", "https"}) {
    watchClient(through(proxy, "wrong"));
    const Exchange exchange = exchangeAt(scheme + "://127.0.0.1:" + std::to_string(server.port()) + "/");
    EXPECT_EQ(exchange.outcome, HttpOutcome::failed) << scheme;
    EXPECT_THAT(exchange.reason, HasSubstr(scheme == "http" ? "the proxy requires" : "407"));
    EXPECT_EQ(exchange.status, 0);
  }
  EXPECT_THAT(proxy.heads(), SizeIs(2));
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(HttpProxy, WithoutOneOfTheHostA407IsAResponse) {
  watchClient();
  const LoopbackServer server(response("407 Proxy Authentication Required"));
  EXPECT_EQ(exchangeAt(server.url()).status, 407);
}

TEST_F(HttpProxy, OneThatCannotBeReachedIsAnError) {
  const Descriptor socket = boundSocket();  // does not listen
  const LoopbackServer server(response("200 OK"));
  watchClient({.proxy = {.address = "http://127.0.0.1:" + std::to_string(portOf(socket))}});
  EXPECT_EQ(exchangeAt(server.url()).outcome, HttpOutcome::failed);
  EXPECT_EQ(server.connections(), 0U);
}

TEST_F(HttpProxy, TheEnvironmentNamesNeitherAnotherNorAnException) {
  const LoopbackProxy proxy(kCredentials);
  const LoopbackServer server(response("200 OK"));
  const LoopbackServer environment(response("500 Wrong proxy"));
  ::setenv("http_proxy", environment.url("").c_str(), 1);  // NOLINT(concurrency-mt-unsafe): no request runs
  ::setenv("no_proxy", "127.0.0.1", 1);                    // NOLINT(concurrency-mt-unsafe): no request runs
  watchClient(through(proxy));
  EXPECT_EQ(exchangeAt(server.url()).status, 200);
  EXPECT_THAT(proxy.heads(), SizeIs(1));
  forgetProxies();
}

}  // namespace

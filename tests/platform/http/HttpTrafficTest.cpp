// Requests on the wire, and their lines in the log.

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/platform/http/HttpFixture.h"
#include "tests/platform/http/LoopbackSocket.h"

namespace {

using namespace sqm::tests;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Not;
using testing::StartsWith;

class HttpTraffic : public HttpFixture {
 protected:
  ReceivedRequest received(std::string body, std::string_view path = "/collect") {
    const LoopbackServer server(response("200 OK"));
    const auto caller = newCaller();
    caller->send(server.url(path), std::move(body));
    runUntilOutcomes(*caller, 1);
    const auto requests = server.requests();
    EXPECT_EQ(requests.size(), 1U);
    return requests.empty() ? ReceivedRequest{} : requests.front();
  }
};

TEST_F(HttpTraffic, ARequestIsAPostOfTheBodyAsItIs) {
  const std::string body("caf\xC3\xA9 \xFF\0 end", 12);
  const ReceivedRequest request = received(body, "/a/b?c=d");
  EXPECT_THAT(request.head, StartsWith("POST /a/b?c=d HTTP/1.1\r\nHost: 127.0.0.1:"));
  EXPECT_THAT(request.head, HasSubstr("\r\nContent-Length: 12\r\n"));
  EXPECT_EQ(request.body, body);
}

TEST_F(HttpTraffic, NoEncodingChangesTheBody) {
  const LoopbackServer server(response("200 OK"));
  const auto caller = newCaller();
  for (const int encoding : {0, 1, -1}) {
    caller->transaction->setEncoding(encoding);
    caller->send(server.url(), "caf\xC3\xA9");
    runUntilOutcomes(*caller, caller->outcomes.size() + 1);
  }
  for (const ReceivedRequest& request : server.requests()) EXPECT_EQ(request.body, "caf\xC3\xA9");
}

TEST_F(HttpTraffic, AnEmptyBodyIsAPostOfLengthZero) {
  const ReceivedRequest request = received("");
  EXPECT_THAT(request.head, StartsWith("POST "));
  EXPECT_THAT(request.head, HasSubstr("\r\nContent-Length: 0\r\n"));
}

TEST_F(HttpTraffic, TheContentTypeDistinguishesXmlDocumentsFromOtherText) {
  const struct {
    const char* body;
    const char* type;
  } kCases[] = {
      {"<?xml version=\"1.0\"?><a/>", "text/xml"},
      {"<?xml", "text/xml"},
      {"<a/>", "text/plain"},
      {" <?xml version=\"1.0\"?><a/>", "text/plain"},
      {"<?XML?>", "text/plain"},
      {"{}", "text/plain"},
      {"", "text/plain"},
  };
  for (const auto& expected : kCases) {
    EXPECT_THAT(received(expected.body).head,
                HasSubstr(std::string("\r\nContent-Type: ") + expected.type + "; charset=utf-8\r\n"))
        << expected.body;
  }
}

TEST_F(HttpTraffic, ALargeBodyArrivesByteForByteAndUnasked) {
  std::mt19937 random(1);
  std::string body(16 * 1024 * 1024, '\0');
  for (char& byte : body) byte = static_cast<char>(random());
  const ReceivedRequest request = received(body);
  EXPECT_THAT(request.head, Not(HasSubstr("Expect")));
  EXPECT_TRUE(request.body == body);
}

TEST_F(HttpTraffic, CredentialsOfAnAddressAreSentWithItAlone) {
  const LoopbackServer server(response("200 OK"));
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const auto caller = newCaller();
  caller->send("http://user:secret@" + host + "/");
  runUntilOutcomes(*caller, 1);
  caller->send("http://" + host + "/");
  runUntilOutcomes(*caller, 2);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_THAT(requests[0].head, HasSubstr("\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n"));
  EXPECT_THAT(requests[1].head, Not(HasSubstr("Authorization")));
}

TEST_F(HttpTraffic, TheProxyOfTheEnvironmentIsUsed) {
  const LoopbackServer proxy(response("200 OK", "by proxy"));
  ::setenv("http_proxy", proxy.url("").c_str(), 1);  // NOLINT(concurrency-mt-unsafe): no request runs
  const auto caller = newCaller();
  caller->send("http://collector.invalid/sqm");
  runUntilOutcomes(*caller, 1);
  ::unsetenv("http_proxy");  // NOLINT(concurrency-mt-unsafe): no request runs
  EXPECT_THAT(caller->outcomes, ElementsAre(Outcome{std::string(kCompleted), 200, "by proxy"}));
  ASSERT_EQ(proxy.requests().size(), 1U);
  EXPECT_THAT(proxy.requests()[0].head, StartsWith("POST http://collector.invalid/sqm HTTP/1.1\r\n"));
}

/// The sockets of this process that are connected to `port` of 127.0.0.1.
std::vector<int> socketsTo(int port) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename());
    if (peerPortOf(fd) == port) found.push_back(fd);
  }
  return found;
}

TEST_F(HttpTraffic, ConnectionsAreNotInheritedByOtherPrograms) {
  const LoopbackServer server(response("200 OK"));
  const auto caller = newCaller();
  caller->send(server.url());
  runUntilOutcomes(*caller, 1);
  const auto sockets = socketsTo(server.port());
  ASSERT_EQ(sockets.size(), 1U);  // kept alive
  EXPECT_NE(::fcntl(sockets[0], F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(HttpTraffic, TheLogHasRequestsAndOutcomes) {
  const LoopbackServer server({response("200 OK", "stored"), {"", Answer::Then::close}});
  const auto caller = newCaller();
  caller->transaction->startSession("TrelkConnect", "SQMHttp.log");
  caller->send(server.url("/collect?a=b"), "12345");
  runUntilOutcomes(*caller, 1);
  caller->send("http://unknown.invalid/", "1");
  runUntilOutcomes(*caller, 2);
  EXPECT_THAT(logs.lines("SQMHttp.log"),
              ElementsAre("DEBUG 2 TrelkConnect***request 1: POST " + server.url("/collect?a=b") + ", 5 bytes",
                          MatchesRegex("DEBUG 2 TrelkConnect\\*\\*\\*request 1: status 200, [0-9]+ ms, 6 bytes"),
                          "DEBUG 2 TrelkConnect***request 2: POST http://unknown.invalid/, 1 bytes",
                          MatchesRegex("DEBUG 2 TrelkConnect\\*\\*\\*request 2: error: Could not resolve host: "
                                       "unknown.invalid, [0-9]+ ms, 0 bytes")));
}

TEST_F(HttpTraffic, TheLogNamesTheReasonWhyARequestWasNotSent) {
  const auto caller = newCaller();
  caller->transaction->startSession("", "SQMHttp.log");
  caller->send(std::nullopt);
  caller->send("http://user:secret@127.0.0.1:1/a\r\nb", "body");
  caller->send("http://127.0.0.1:1/", "body", 2);
  runUntilOutcomes(*caller, 3);
  EXPECT_THAT(
      logs.lines("SQMHttp.log"),
      ElementsAre("DEBUG 2 ***request 1: POST (no usable address), 4 bytes",
                  "DEBUG 2 ***request 2: POST (no usable address), 4 bytes",
                  "DEBUG 2 ***request 3: method 2 http://127.0.0.1:1/, 4 bytes",
                  MatchesRegex("DEBUG 2 \\*\\*\\*request 1: error: there is no address, [0-9]+ ms, 0 bytes"),
                  MatchesRegex("DEBUG 2 \\*\\*\\*request 2: error: the address is malformed, or not of http or https, "
                               "[0-9]+ ms, 0 bytes"),
                  MatchesRegex("DEBUG 2 \\*\\*\\*request 3: error: the method is not POST, [0-9]+ ms, 0 bytes")));
}

TEST_F(HttpTraffic, TheLogHasTimeOutsAndAborts) {
  startClient({.totalLimit = std::chrono::milliseconds(500)});
  const LoopbackServer server(Answer{""});
  const auto caller = newCaller();
  caller->transaction->startSession("s", "SQMHttp.log");
  caller->send(server.url());
  runUntilOutcomes(*caller, 1);
  caller->send(server.url());
  caller->transaction->abortTransaction();
  runUntilOutcomes(*caller, 2);
  const auto lines = logs.lines("SQMHttp.log");
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_THAT(lines[1], StartsWith("DEBUG 2 s***request 1: time-out: "));
  EXPECT_THAT(lines[3], MatchesRegex("DEBUG 2 s\\*\\*\\*request 2: aborted, [0-9]+ ms, 0 bytes"));
}

TEST_F(HttpTraffic, TheLogNeverShowsCredentials) {
  const LoopbackServer server(response("200 OK"));
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const auto caller = newCaller();
  caller->transaction->startSession("s", "SQMHttp.log");
  std::size_t sent = 0;
  const std::vector<std::string> urls = {"http://user:secret@" + host + "/",
                                         "http://user:secret@unknown.invalid/",
                                         "http://user:secret@" + host + "/a b",
                                         "ftp://user:secret@" + host + "/",
                                         "http://user:secret@[::1/",
                                         "http://user:se@cret@" + host + "/",
                                         "user:secret@" + host,
                                         "http://user:secret@"};
  for (const std::string& url : urls) {
    caller->send(url);
    runUntilOutcomes(*caller, ++sent);
  }
  ASSERT_EQ(logs.lines("SQMHttp.log").size(), 2 * sent);
  EXPECT_EQ(logs.lines("SQMHttp.log")[0], "DEBUG 2 s***request 1: POST http://" + host + "/, 4 bytes");
  for (const std::string& line : logs.lines("SQMHttp.log")) {
    EXPECT_THAT(line, Not(HasSubstr("user")));
    EXPECT_THAT(line, Not(HasSubstr("cret")));
  }
}

TEST_F(HttpTraffic, RequestsAreSentWithoutALogThatCannotBeOpened) {
  logs.refuse("SQMHttp.log");
  const LoopbackServer server(response("200 OK"));
  const auto caller = newCaller();
  caller->transaction->startSession("s", "SQMHttp.log");
  caller->send(server.url());
  runUntilOutcomes(*caller, 1);
  EXPECT_EQ(caller->outcomes.front().status, 200);
  EXPECT_THAT(logs.lines("SQMHttp.log"), IsEmpty());
}

TEST_F(HttpTraffic, ALaterSessionReplacesTheLog) {
  const auto caller = newCaller();
  caller->transaction->startSession("first", "First.log");
  caller->send(std::nullopt);
  runUntilOutcomes(*caller, 1);
  caller->transaction->startSession("second", "Second.log");
  caller->send(std::nullopt);
  runUntilOutcomes(*caller, 2);
  EXPECT_EQ(logs.lines("First.log").size(), 2U);
  ASSERT_EQ(logs.lines("Second.log").size(), 2U);
  EXPECT_THAT(logs.lines("Second.log")[0], StartsWith("DEBUG 2 second***request 2: "));
}

}  // namespace

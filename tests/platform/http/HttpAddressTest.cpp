#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "sqm/platform/http/internal/HttpAddress.h"

namespace {

using sqm::platform::parseHttpAddress;
using namespace std::string_view_literals;

TEST(HttpAddress, ValidAddressesAreAcceptedAndShownWithoutUserAndPassword) {
  struct {
    std::string_view text, url, shownAs;
  } const kCases[] = {
      {"http://sqm.example/collect", "http://sqm.example/collect", "http://sqm.example/collect"},
      {"HTTPS://sqm.example", "https://sqm.example/", "https://sqm.example/"},
      {"http://sqm.example:8080/a?b=c&d", "http://sqm.example:8080/a?b=c&d", "http://sqm.example:8080/a?b=c&d"},
      {"http://[::1]:80/", "http://[::1]:80/", "http://[::1]:80/"},
      {"http://user:secret@sqm.example/x", "http://user:secret@sqm.example/x", "http://sqm.example/x"},
      {"http://user@sqm.example/x", "http://user@sqm.example/x", "http://sqm.example/x"},
      {"http://:secret@sqm.example/x", "http://:secret@sqm.example/x", "http://sqm.example/x"},
      {"http://sqm.example/m\xC3\xBCnchen?q=\xC3\xBC", "http://sqm.example/m%c3%bcnchen?q=%c3%bc",
       "http://sqm.example/m%c3%bcnchen?q=%c3%bc"},
      {"http://sqm.example/a%20b", "http://sqm.example/a%20b", "http://sqm.example/a%20b"},
  };
  for (const auto& expected : kCases) {
    const auto address = parseHttpAddress(expected.text);
    ASSERT_TRUE(address) << expected.text;
    EXPECT_EQ(address->url, expected.url);
    EXPECT_EQ(address->shownAs, expected.shownAs);
  }
}

TEST(HttpAddress, EverythingElseIsRefused) {
  constexpr std::string_view kTexts[] = {
      "",
      "http",
      "http:",
      "http://",
      "http:///collect",
      "http:/sqm.example/",
      "sqm.example/collect",
      "//sqm.example/collect",
      "ftp://sqm.example/collect",
      "file:///etc/hostname",
      "javascript:alert(1)",
      "httpx://sqm.example/",
      "http://sqm.example:port/",
      "http://sqm.example:99999/",
      "http://sqm.example:-1/",
      "http://[::1/",
      "http://user:secret@/",
      " http://sqm.example/",
      "http://sqm.example/ ",
      "http://sqm.example/a b",
      "http://sqm.example/a\r\nX-Smuggled: 1",
      "http://sqm.example/a\nb",
      "http://sqm.example/a\tb",
      "http://sqm.example/a\x7F",
      "http://sqm.example/\0/b"sv,
      "http://sqm\0.example/"sv,
      "http://sqm .example/",
      "http://us er@sqm.example/",
      "http://user:se@cret@sqm.example/",
  };
  for (const std::string_view text : kTexts) {
    EXPECT_FALSE(parseHttpAddress(text)) << text;
  }
}

TEST(HttpAddress, AnEndlessAddressIsRefused) {
  std::string text = "http://sqm.example/";
  text.resize(16'000'000, 'a');
  EXPECT_FALSE(parseHttpAddress(text));
}

}  // namespace

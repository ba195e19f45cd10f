// The folder of refused bodies, in memory.

#include <chrono>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sqm/delivery/RefusedBodies.h"
#include "sqm/testing/FakeHost.h"

#include "tests/support/StoreFiles.h"

namespace {

using namespace sqm::delivery;
using Operation = sqm::testing::MemoryFiles::Operation;
using Names = std::vector<std::string>;

const std::string kFolder = std::string(kSQMFolder) + "/Refused";

class Refused : public ::testing::Test {
 protected:
  Refused() {
    using namespace std::chrono_literals;
    fakes.clock.set(std::chrono::sys_days(std::chrono::year(2026) / 11 / 21) + 10h);
  }

  RefusedBodies bodiesWith(const RefusedLimits& limits) {
    return RefusedBodies(fakes.host, limits, [this](const RefusedFile& file, DropReason reason, std::uint64_t count) {
      dropped.emplace_back(file.number, count);
      reasons.push_back(reason);
    });
  }

  Names names() const { return fakes.files.names(kFolder); }

  sqm::testing::FakeHost fakes;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> dropped;
  std::vector<DropReason> reasons;
};

TEST_F(Refused, AFileHoldsTheAddressTheStatusTheTimeAndTheBody) {
  RefusedBodies bodies = bodiesWith({});
  ASSERT_FALSE(bodies.keep("http://ada:secret@collect/client", 404, "<a>\n"));
  EXPECT_EQ(fakes.files.content(kFolder + "/0000000001.refused"),
            "SQM refused body 1\n"
            "address: http://ada:secret@collect/client\n"
            "status: 404\n"
            "time: 2026-11-21T10:00:00Z\n"
            "bytes: 4\n"
            "\n"
            "<a>\n");
}

TEST_F(Refused, WhatWasWrittenIsRead) {
  RefusedBodies bodies = bodiesWith({});
  for (const std::string& body : {std::string(), std::string("a\n\nb"), std::string("\0\xFF", 2)}) {
    ASSERT_FALSE(bodies.keep("http://collect", 400, body));
    const std::string text = fakes.files.content(kFolder + "/" + names().back()).value();
    const auto read = refusedBodyOf(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->address, "http://collect");
    EXPECT_EQ(read->status, 400);
    EXPECT_EQ(read->time, "2026-11-21T10:00:00Z");
    EXPECT_EQ(read->body, body);
  }
}

TEST_F(Refused, AnyOtherTextIsNotRead) {
  const std::string whole = "SQM refused body 1\naddress: http://a\nstatus: 404\ntime: t\nbytes: 4\n\nbody";
  ASSERT_TRUE(refusedBodyOf(whole));
  for (std::size_t length = 0; length < whole.size(); ++length) {
    EXPECT_FALSE(refusedBodyOf(std::string_view(whole).substr(0, length))) << length;
  }
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"body 1", "body 2"},
                                                                                 {"status: 404", "status: 4x4"},
                                                                                 {"status: 404", "status:"},
                                                                                 {"bytes: 4", "bytes: -4"},
                                                                                 {"bytes: 4", "bytes: 5"},
                                                                                 {"time: t", "bytes: 4"},
                                                                                 {"\n\nbody", "\nmore: x\nbody"}}) {
    std::string other = whole;
    other.replace(other.find(from), from.size(), to);
    EXPECT_FALSE(refusedBodyOf(other)) << other;
  }
}

TEST_F(Refused, FilesAreNumberedInOrderWhateverTheClockSays) {
  fakes.files.put(kFolder + "/0000000041.refused", "older");
  fakes.files.put(kFolder + "/notes.txt", "not of the library");
  fakes.files.makeFolder(kFolder + "/99.refused");
  RefusedBodies bodies = bodiesWith({});
  ASSERT_FALSE(bodies.keep("http://collect", 400, "one"));
  fakes.clock.advance(-std::chrono::hours(24));
  ASSERT_FALSE(bodies.keep("http://collect", 400, "two"));
  std::vector<RefusedFile> files;
  ASSERT_FALSE(listRefused(fakes.files, kFolder, files));
  ASSERT_EQ(files.size(), 3U);
  EXPECT_EQ(files[0].number, 41U);
  EXPECT_EQ(files[0].bytes, 5U);
  EXPECT_EQ(files[1].path, kFolder + "/0000000042.refused");
  EXPECT_EQ(files[2].number, 43U);
}

TEST_F(Refused, BehindTheLastNumberNoFileIsReplaced) {
  fakes.files.put(kFolder + "/18446744073709551615.refused", "of another program");
  RefusedBodies bodies = bodiesWith({});
  EXPECT_EQ(bodies.keep("http://collect", 404, "body"), std::errc::value_too_large);
  EXPECT_EQ(names(), Names{"18446744073709551615.refused"});
}

TEST_F(Refused, AMissingFolderHoldsNothing) {
  std::vector<RefusedFile> files(1);
  EXPECT_FALSE(listRefused(fakes.files, kFolder, files));
  EXPECT_TRUE(files.empty());
}

TEST_F(Refused, BeyondTheMostFilesTheOldestIsDropped) {
  RefusedBodies bodies = bodiesWith({.files = 2});
  for (int body = 0; body < 4; ++body) ASSERT_FALSE(bodies.keep("http://collect", 400, "body"));
  EXPECT_EQ(names(), (Names{"0000000003.refused", "0000000004.refused"}));
  EXPECT_EQ(dropped, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 1}, {2, 2}}));
}

TEST_F(Refused, BeyondTheMostBytesTheOldestAreDropped) {
  RefusedBodies bodies = bodiesWith({.bytes = 400});
  for (int body = 0; body < 3; ++body) ASSERT_FALSE(bodies.keep("http://collect", 400, std::string(30, 'x')));
  EXPECT_EQ(names().size(), 3U);
  ASSERT_FALSE(bodies.keep("http://collect", 400, std::string(160, 'x')));
  EXPECT_EQ(names(), (Names{"0000000003.refused", "0000000004.refused"}));
}

TEST_F(Refused, BodiesThatAreTooOldAreDroppedForANewOne) {
  using namespace std::chrono_literals;
  RefusedBodies bodies = bodiesWith({.age = 60s});
  ASSERT_FALSE(bodies.keep("http://collect", 400, "a"));
  ASSERT_FALSE(bodies.keep("http://collect", 400, "b"));
  fakes.clock.advance(60s);
  ASSERT_FALSE(bodies.keep("http://collect", 400, "c"));
  EXPECT_EQ(names().size(), 3U);
  fakes.clock.advance(1s);
  ASSERT_FALSE(bodies.keep("http://collect", 400, "d"));
  EXPECT_EQ(names(), (Names{"0000000003.refused", "0000000004.refused"}));
  EXPECT_EQ(reasons, (std::vector{DropReason::age, DropReason::age}));
}

TEST_F(Refused, AnAgeBeyondAllTimesIsNoLimit) {
  RefusedBodies bodies = bodiesWith({.age = std::chrono::seconds::max()});
  for (const char* body : {"a", "b"}) ASSERT_FALSE(bodies.keep("http://collect", 400, body));
  EXPECT_EQ(names().size(), 2U);
}

TEST_F(Refused, ABodyThatExceedsTheLimitsAloneIsNotKept) {
  EXPECT_EQ(bodiesWith({.bytes = 400}).keep("http://collect", 413, std::string(400, 'x')), std::errc::file_too_large);
  EXPECT_EQ(bodiesWith({.files = 0}).keep("http://collect", 413, "x"), std::errc::file_too_large);
  EXPECT_TRUE(names().empty());
}

TEST_F(Refused, AnAddressThatWouldBreakTheFormatIsNotKept) {
  RefusedBodies bodies = bodiesWith({});
  EXPECT_EQ(bodies.keep("", 400, "body"), std::errc::invalid_argument);
  EXPECT_EQ(bodies.keep("http://a\nstatus: 200", 400, "body"), std::errc::invalid_argument);
  EXPECT_TRUE(names().empty());
}

TEST_F(Refused, AFolderThatCannotBeListedOrWrittenIsAFailure) {
  RefusedBodies bodies = bodiesWith({.files = 1});
  fakes.files.refuse(Operation::write, kFolder + "/0000000001.refused");
  EXPECT_TRUE(bodies.keep("http://collect", 400, "body"));
  fakes.files.put(kFolder + "/0000000005.refused", "older");
  fakes.files.refuse(Operation::remove, kFolder + "/0000000005.refused");
  EXPECT_FALSE(bodies.keep("http://collect", 400, "body")) << "the new body is kept although the oldest stays";
  EXPECT_TRUE(dropped.empty());
  fakes.files.refuse(Operation::list, kFolder);
  EXPECT_TRUE(bodies.keep("http://collect", 400, "body"));
}

}  // namespace

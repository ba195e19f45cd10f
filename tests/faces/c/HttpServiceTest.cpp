#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faces/c/Face.h"

namespace face {
namespace {

/// What was delivered, as "OUTCOME STATUS ADDRESS REASON".
class CHttpService : public CFace {
 protected:
  CHttpService() {
    sqm_options_on_delivery(
        options.get(),
        [](void* context, const sqm_delivery* delivery) {
          static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(delivery->outcome) + " " +
                                                                     std::to_string(delivery->status) + " " +
                                                                     delivery->address + " " + delivery->reason);
        },
        &deliveries);
  }

  /// A manager whose upload has begun, and counts as delivered with a status 2xx and the header X-Server.
  Manager uploadThatNeedsAProof() {
    sqm_options_set_number(options.get(), SQM_OPTION_ACCEPT, SQM_ACCEPT_ONLY_2XX);
    sqm_options_set_text(options.get(), SQM_TEXT_PROOF_HEADER, "X-Server");
    makeHost();
    Manager manager = makeManager();
    recordConnection(manager.get(), "Net");
    sqm_manager_upload(manager.get());
    return manager;
  }

  std::vector<std::string> deliveries;
};

TEST_F(CHttpService, OutcomesAreReportedByALaterTask) {
  makeHost();
  const Manager manager = makeManager();
  recordConnection(manager.get(), "Net");
  sqm_manager_upload(manager.get());
  http.end(SQM_HTTP_FAILED, "no route");
  EXPECT_TRUE(deliveries.empty());
  runPending();
  EXPECT_EQ(deliveries, std::vector<std::string>{"1 0 http://server/connection no route"});
  sqm_manager_upload(manager.get());
  http.complete(200, "thanks");
  runPending();
  EXPECT_EQ(deliveries.back(), "0 200 http://server/connection ");
}

TEST_F(CHttpService, ARequestMayBeEndedInsideSend) {
  sqm_http_service service = http.service();
  service.send = [](void*, sqm_http_request* request, const char*, const char*, size_t) {
    sqm_http_response response{};
    response.size = sizeof response;
    response.outcome = SQM_HTTP_COMPLETED;
    response.status = 200;
    sqm_http_request_end(request, &response);
  };
  sqm_options_set_http(options.get(), &service);
  host.reset(sqm_host_create(options.get()));
  sqm_host_make_folders(host.get());
  const Manager manager = makeManager();
  recordConnection(manager.get(), "Net");
  sqm_manager_upload(manager.get());
  EXPECT_EQ(sqm_manager_upload_state(manager.get()), SQM_RECORD_CONNECTION);
  EXPECT_TRUE(deliveries.empty());
  runPending();
  EXPECT_EQ(deliveries.size(), 1U);
}

TEST_F(CHttpService, AbsentAddressesFailWithoutTheService) {
  makeHost();
  const Manager manager = makeManager();
  sqm_manager_set_url(manager.get(), SQM_RECORD_CONNECTION, nullptr);
  sqm_manager_upload(manager.get());
  runPending();
  EXPECT_TRUE(http.posts.empty());
  EXPECT_EQ(deliveries, std::vector<std::string>{"1 0  there is no address"});
}

TEST_F(CHttpService, UserNamesAndPasswordsAreNotShown) {
  makeHost();
  const Manager manager = makeManager();
  sqm_manager_set_url(manager.get(), SQM_RECORD_CONNECTION, "http://ada:secret@server/");
  sqm_manager_upload(manager.get());
  EXPECT_EQ(http.posts.back().url, "http://ada:secret@server/");
  http.complete(200);
  runPending();
  EXPECT_EQ(deliveries, std::vector<std::string>{"0 200  "});
}

TEST_F(CHttpService, RefusedBodiesAndProofsWorkAsWithTheStandardService) {
  const Manager manager = uploadThatNeedsAProof();
  http.complete(200, "<html>a portal</html>");
  runPending();
  EXPECT_EQ(deliveries.back().substr(0, 5), "1 200") << "there is no proof";
  sqm_manager_upload(manager.get());
  http.complete(413, "", {{"X-Server", "yes"}});
  runPending();
  EXPECT_EQ(deliveries.back().substr(0, 5), "2 413");
  EXPECT_TRUE(std::filesystem::exists(folder() + "/Refused"));
  sqm_manager_upload(manager.get());
  http.complete(204, "", {{"X-Server", "yes"}});
  runPending();
  EXPECT_EQ(deliveries.back().substr(0, 5), "0 204");
}

TEST_F(CHttpService, DroppedBodiesAreCounted) {
  sqm_options_set_number(options.get(), SQM_OPTION_ACCEPT, SQM_ACCEPT_ONLY_2XX);
  sqm_options_set_number(options.get(), SQM_OPTION_COUNTING, SQM_COUNTING_IN_MEMORY);
  sqm_options_set_number(options.get(), SQM_OPTION_REFUSED_FILES, 1);
  makeHost();
  const Manager manager = makeManager();
  for (int upload = 0; upload < 2; ++upload) {
    recordConnection(manager.get(), "Net");
    sqm_manager_upload(manager.get());
    http.complete(404);
    runPending();
  }
  std::uint64_t counts[SQM_COUNTS];
  EXPECT_EQ(sqm_host_statistics(host.get(), SQM_LIST_REFUSED, counts, SQM_COUNTS), SQM_OK);
  EXPECT_EQ(counts[SQM_COUNT_DROPPED + SQM_DROP_RECORDS], 1U);
  EXPECT_EQ(counts[SQM_COUNT_ACCEPTED], 0U);
  EXPECT_EQ(sqm_host_statistics(host.get(), SQM_LIST_REFUSED + 1, counts, 1), SQM_INVALID_ARGUMENT);
}

TEST_F(CHttpService, AnAbortIsReportedAndTheRequestIsStillToBeEnded) {
  makeHost();
  std::filesystem::create_directories(home / "sessions");
  const Uploader uploader(sqm_uploader_create(host.get()));
  sqm_uploader_set_url(uploader.get(), "http://server/sqm");
  sqm_uploader_set_folder(uploader.get(), (home / "sessions").c_str());
  sqm_uploader_start(uploader.get());
  EXPECT_EQ(sqm_uploader_abort(uploader.get()), SQM_OK);
  ASSERT_EQ(http.aborted.size(), 1U);
  EXPECT_EQ(http.aborted[0], http.posts[0].handle);
  EXPECT_EQ(sqm_uploader_abort(uploader.get()), SQM_OK) << "it is told once";
  EXPECT_EQ(http.aborted.size(), 1U);
  runPending();
  EXPECT_EQ(sqm_host_requests_under_way(host.get()), 0U);
  EXPECT_EQ(deliveries.size(), 1U);
  http.complete(200);
  runPending();
  EXPECT_EQ(deliveries.size(), 1U) << "nobody waits for it any more";
}

TEST_F(CHttpService, ARequestMayOutliveItsTransactionAndItsHost) {
  makeHost();
  Manager manager = makeManager();
  recordConnection(manager.get(), "Net");
  sqm_manager_upload(manager.get());
  manager.reset();
  EXPECT_EQ(http.aborted.size(), 1U);
  EXPECT_EQ(sqm_host_requests_under_way(host.get()), 0U);
  host.reset();
  http.complete(200);
}

TEST_F(CHttpService, ARejectedResponseLeavesNothing) {
  const Manager manager = uploadThatNeedsAProof();
  const sqm_http_header headers[] = {{"X-Server", "yes"}, {"X-A", nullptr}};
  sqm_http_response rejected{};
  rejected.size = sizeof rejected;
  rejected.outcome = SQM_HTTP_COMPLETED;
  rejected.reason = "rejected";
  rejected.retry_after_seconds = 60;
  rejected.headers = headers;
  rejected.header_count = 2;
  EXPECT_EQ(sqm_http_request_end(http.posts.back().handle, &rejected), SQM_INVALID_ARGUMENT);
  http.complete(200);
  runPending();
  ASSERT_EQ(deliveries.size(), 1U);
  EXPECT_EQ(deliveries[0].substr(0, 5), "1 200") << "the proof was in the rejected response alone";
  EXPECT_EQ(deliveries[0].find("rejected"), std::string::npos) << deliveries[0];
}

TEST_F(CHttpService, WrongResponsesAndTablesAreInvalid) {
  makeHost();
  const Manager manager = makeManager();
  recordConnection(manager.get(), "Net");
  sqm_manager_upload(manager.get());
  sqm_http_request* const request = http.posts.back().handle;
  sqm_http_response response{};
  EXPECT_EQ(sqm_http_request_end(request, nullptr), SQM_INVALID_ARGUMENT);
  EXPECT_EQ(sqm_http_request_end(request, &response), SQM_INVALID_ARGUMENT);
  EXPECT_STREQ(sqm_last_error(), "the table's `size` is not its size");
  response.size = sizeof response;
  response.outcome = SQM_HTTP_ABORTED;
  EXPECT_EQ(sqm_http_request_end(request, &response), SQM_INVALID_ARGUMENT);
  response.outcome = SQM_HTTP_COMPLETED;
  response.body_size = 1;
  EXPECT_EQ(sqm_http_request_end(request, &response), SQM_INVALID_ARGUMENT);
  response.body_size = 0;
  response.header_count = 1;
  EXPECT_EQ(sqm_http_request_end(request, &response), SQM_INVALID_ARGUMENT);
  const sqm_http_header header = {"X-A", nullptr};
  response.headers = &header;
  EXPECT_EQ(sqm_http_request_end(request, &response), SQM_INVALID_ARGUMENT);
  EXPECT_EQ(sqm_http_request_end(nullptr, &response), SQM_INVALID_ARGUMENT);
  http.complete(200);

  sqm_http_service service = http.service();
  service.send = nullptr;
  EXPECT_EQ(sqm_options_set_http(options.get(), &service), SQM_INVALID_ARGUMENT);
  service.size = 8;
  EXPECT_EQ(sqm_options_set_http(options.get(), &service), SQM_INVALID_ARGUMENT);
  EXPECT_EQ(sqm_options_set_http(options.get(), nullptr), SQM_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace face

// HttpGetThroughDataTransfer over a stand-in data-transfer module.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "FakeDataTransfer.h"
#include "datatransfer/internet/HttpRequests.h"
#include "results/result_container.h"

namespace {

TEST(HttpGet, NoModuleOrNoUrlGivesNothing) {
  EXPECT_EQ(HttpGetThroughDataTransfer("https://example.invalid/a"), nullptr);
  fake_datatransfer::Install({1, 2, 3});
  EXPECT_EQ(HttpGetThroughDataTransfer(""), nullptr);
  EXPECT_TRUE(fake_datatransfer::Requests().empty()) << "an empty URL sends nothing";
  fake_datatransfer::Remove();
}

TEST(HttpGet, RequestAndAnswer) {
  fake_datatransfer::Install({1, 2, 3});
  const TResultContainer* c = HttpGetThroughDataTransfer("https://pki.example/p.pfx");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->result_type, 64u);
  EXPECT_EQ(c->buf_length, 3u);
  ASSERT_EQ(fake_datatransfer::Requests().size(), 1u);
  const auto request = nlohmann::json::parse(fake_datatransfer::Requests()[0]);
  EXPECT_EQ(request["url"], "https://pki.example/p.pfx");
  EXPECT_EQ(request["method"], "GET");
  EXPECT_EQ(request["follow_location"], 1);
  EXPECT_FALSE(request.contains("ssl_verifypeer")) << "the server certificate stays verified";
  fake_datatransfer::Remove();
}

TEST(HttpGet, FailureOrEmptyBodyGivesNothing) {
  fake_datatransfer::Install({1}, 7);
  EXPECT_EQ(HttpGetThroughDataTransfer("https://pki.example/x"), nullptr);
  fake_datatransfer::Remove();
  fake_datatransfer::Install({});
  EXPECT_EQ(HttpGetThroughDataTransfer("https://pki.example/x"), nullptr);
  fake_datatransfer::Remove();
}

}  // namespace

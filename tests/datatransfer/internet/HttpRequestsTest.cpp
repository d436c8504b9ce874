// HttpGetThroughDataTransfer over a stand-in data-transfer module, and the
// libcurl downloads (with their limits) against a local server.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "FakeDataTransfer.h"
#include "LocalHttpServer.h"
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

// Without a data-transfer module the GET goes over libcurl: web addresses
// only, redirects only to web addresses, and within the size and time limits.
TEST(HttpGet, DirectDownloadKeepsToItsLimits) {
  using testhttp::LocalHttpServer;
  const std::string big(4096, 'x');
  LocalHttpServer server([&big](const std::string& path) {
    if (path == "/ok") return LocalHttpServer::Answer(200, "revocation list");
    if (path == "/big") return LocalHttpServer::Answer(200, big);
    if (path == "/missing") return LocalHttpServer::Answer(404, "not here");
    if (path == "/slow") {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      return LocalHttpServer::Answer(200, "late");
    }
    if (path == "/to-ok") return LocalHttpServer::Answer(302, "", "Location: /ok\r\n");
    if (path == "/to-file") return LocalHttpServer::Answer(302, "", "Location: file:///etc/hostname\r\n");
    if (path == "/to-ftp") return LocalHttpServer::Answer(302, "", "Location: ftp://127.0.0.1/x\r\n");
    return LocalHttpServer::Answer(500, "");
  });
  HttpGetLimits limits;
  limits.maxBytes = 1024;
  limits.timeoutSeconds = 1;
  limits.connectTimeoutSeconds = 1;
  const struct {
    std::string url;
    bool ok;
    std::string body;
  } cases[] = {
      {server.Url("/ok"), true, "revocation list"},
      {server.Url("/to-ok"), true, "revocation list"},
      {server.Url("/big"), false, ""},
      {server.Url("/missing"), false, ""},
      {server.Url("/to-file"), false, ""},
      {server.Url("/to-ftp"), false, ""},
      {"file:///etc/hostname", false, ""},
      {"ftp://127.0.0.1/x", false, ""},
      {"ldap://127.0.0.1/cn=UT", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::vector<uint8_t> body{1, 2, 3};
    EXPECT_EQ(HttpGetDirect(c.url, limits, body), c.ok);
    EXPECT_EQ(std::string(body.begin(), body.end()), c.body);
  }
  // A body at the limit passes.
  limits.maxBytes = big.size();
  std::vector<uint8_t> body;
  EXPECT_TRUE(HttpGetDirect(server.Url("/big"), limits, body));
  EXPECT_EQ(body.size(), big.size());
  // The container form and the limited form take the same road while no
  // module answers.
  const TResultContainer* c = HttpGetThroughDataTransfer(server.Url("/ok"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->result_type, 64u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->buffer), c->buf_length), "revocation list");
  EXPECT_EQ(HttpGetThroughDataTransfer(server.Url("/missing")), nullptr);
  limits.maxBytes = 8;
  EXPECT_FALSE(HttpGetWithLimits(server.Url("/ok"), limits, body));
  EXPECT_TRUE(body.empty());
  // An answer later than the time limit (the server's last request: it
  // answers nothing else while it waits).
  limits.maxBytes = 1024;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(HttpGetDirect(server.Url("/slow"), limits, body));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
}

// With a module the limited GET goes through it and checks the length of
// what came back.
TEST(HttpGet, LimitedGetThroughTheModule) {
  fake_datatransfer::Install({1, 2, 3, 4});
  HttpGetLimits limits;
  std::vector<uint8_t> body;
  EXPECT_TRUE(HttpGetWithLimits("http://127.0.0.1:1/never", limits, body));
  EXPECT_EQ(body, (std::vector<uint8_t>{1, 2, 3, 4}));
  limits.maxBytes = 3;
  EXPECT_FALSE(HttpGetWithLimits("http://127.0.0.1:1/never", limits, body));
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(fake_datatransfer::Requests().size(), 2u);
  fake_datatransfer::Remove();
}

}  // namespace

// HttpGetThroughDataTransfer over a stand-in data-transfer module, and the
// libcurl downloads (with their limits) against a local server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "FakeDataTransfer.h"
#include "LocalHttpServer.h"
#include "datatransfer/DataTransferProcess.h"
#include "datatransfer/internet/HttpRequests.h"
#include "modularity/ModuleRegistration.h"
#include "results/result_container.h"
#include "support/LocalServers.h"

namespace {

TEST(HttpGet, NoModuleOrNoUrlGivesNothing) {
  EXPECT_EQ(HttpGetThroughDataTransfer("https://example.invalid/a"), nullptr);
  fake_datatransfer::Install({1, 2, 3});
  // The installed module would hand back three bytes for any request, so a null result here shows
  // the empty URL was stopped before the module.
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
  // The count is asserted, not just expected, because the next line indexes the first request.
  ASSERT_EQ(fake_datatransfer::Requests().size(), 1u);
  const auto request = nlohmann::json::parse(fake_datatransfer::Requests()[0]);
  EXPECT_EQ(request["url"], "https://pki.example/p.pfx");
  EXPECT_EQ(request["method"], "GET");
  EXPECT_EQ(request["follow_location"], 1);
  EXPECT_FALSE(request.contains("ssl_verifypeer")) << "the server certificate stays verified";
  fake_datatransfer::Remove();
}

TEST(HttpGet, FailureOrEmptyBodyGivesNothing) {
  // The module fails with 7 but still lists its one-byte container, so the null result must come
  // from checking the answer and not from a lack of data.
  fake_datatransfer::Install({1}, 7);
  EXPECT_EQ(HttpGetThroughDataTransfer("https://pki.example/x"), nullptr);
  fake_datatransfer::Remove();
  // Here the module succeeds with 0 but lists no container, the opposite case to the one above.
  fake_datatransfer::Install({});
  EXPECT_EQ(HttpGetThroughDataTransfer("https://pki.example/x"), nullptr);
  fake_datatransfer::Remove();
}

// Without a data-transfer module the GET goes over libcurl: web addresses
// only, redirects only to web addresses, and within the size and time limits.
TEST(HttpGet, DirectDownloadKeepsToItsLimits) {
  using testhttp::LocalHttpServer;
  // 4096 bytes is four times the 1024-byte limit set below, and later serves as a limit that the
  // same body meets exactly.
  const std::string big(4096, 'x');
  LocalHttpServer server([&big](const std::string& path) {
    if (path == "/ok") return LocalHttpServer::Answer(200, "revocation list");
    if (path == "/big") return LocalHttpServer::Answer(200, big);
    if (path == "/missing") return LocalHttpServer::Answer(404, "not here");
    if (path == "/slow") {
      // The delay lies well beyond the one-second time limit, so a client that keeps the limit
      // gives up before the answer is sent.
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      return LocalHttpServer::Answer(200, "late");
    }
    if (path == "/to-ok") return LocalHttpServer::Answer(302, "", "Location: /ok\r\n");
    // The redirect targets use schemes that are also tried directly in the table below, so a
    // refusal is needed both for the first address and after a redirect.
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
    // The body starts with three bytes so that the failing cases, which expect an empty string,
    // also prove that old content is cleared.
    std::vector<uint8_t> body{1, 2, 3};
    EXPECT_EQ(HttpGetDirect(c.url, limits, body), c.ok);
    EXPECT_EQ(std::string(body.begin(), body.end()), c.body);
  }
  // A body at the limit passes.
  limits.maxBytes = big.size();
  std::vector<uint8_t> body;
  // The limit is inclusive: 4096 bytes pass under a limit of 4096.
  EXPECT_TRUE(HttpGetDirect(server.Url("/big"), limits, body));
  EXPECT_EQ(body.size(), big.size());
  // The container form and the limited form take the same road while no
  // module answers.
  const TResultContainer* c = HttpGetThroughDataTransfer(server.Url("/ok"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->result_type, 64u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->buffer), c->buf_length), "revocation list");
  // A 404 counts as a failure even though the server sends a body with it.
  EXPECT_EQ(HttpGetThroughDataTransfer(server.Url("/missing")), nullptr);
  // "revocation list" has 15 bytes, so a limit of 8 refuses an answer that passed above.
  limits.maxBytes = 8;
  EXPECT_FALSE(HttpGetWithLimits(server.Url("/ok"), limits, body));
  EXPECT_TRUE(body.empty());
  // An answer later than the time limit (the server's last request: it
  // answers nothing else while it waits).
  limits.maxBytes = 1024;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(HttpGetDirect(server.Url("/slow"), limits, body));
  // 2400 ms is less than the server's 2500 ms sleep, so passing means the client stopped waiting
  // by itself. The gap above the one-second limit leaves room for a slow machine.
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
  // The same four-byte answer now exceeds the limit of 3, and the bytes left in the body by the
  // previous call must go.
  EXPECT_FALSE(HttpGetWithLimits("http://127.0.0.1:1/never", limits, body));
  EXPECT_TRUE(body.empty());
  // Both calls reached the module: the length is judged on the answer, so the refused call sent
  // its request too.
  EXPECT_EQ(fake_datatransfer::Requests().size(), 2u);
  // Both time limits travel in milliseconds: the whole transfer and the
  // connection apart.
  limits = HttpGetLimits();
  // The limits were reset just above because the old maximum of 3 would refuse the four-byte
  // answer. The seconds are multiplied by 1000 on the way: 30 becomes 30000 and 10 becomes 10000.
  limits.timeoutSeconds = 30;
  limits.connectTimeoutSeconds = 10;
  EXPECT_TRUE(HttpGetWithLimits("http://127.0.0.1:1/never", limits, body));
  const nlohmann::json sent = nlohmann::json::parse(fake_datatransfer::Requests().back());
  // The default of 0 turns a missing key into a failed comparison instead of an exception.
  EXPECT_EQ(sent.value("timeout", 0), 30000);
  EXPECT_EQ(sent.value("connect_timeout", 0), 10000);
  fake_datatransfer::Remove();
}

// With the data-transfer module registered, the requests go through it: the
// limits travel with the request.
class ThroughTheModule : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the registration lasts for one test and ends
  // with the registrar member.
  void SetUp() override { registrar_.Add<datatransfer::DataTransferProcess>(49); }
  common::modularity::ModuleRegistrar registrar_;
};

TEST_F(ThroughTheModule, LimitedGetKeepsItsLimits) {
  using testhttp::LocalHttpServer;
  const std::string big(4096, 'x');
  LocalHttpServer server([&big](const std::string& path) {
    if (path == "/big") return LocalHttpServer::Answer(200, big);
    if (path == "/slow") {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      return LocalHttpServer::Answer(200, "late");
    }
    return LocalHttpServer::Answer(200, "small");
  });
  HttpGetLimits limits;
  limits.maxBytes = 1024;
  limits.timeoutSeconds = 1;
  std::vector<uint8_t> body{1};
  EXPECT_TRUE(HttpGetWithLimits(server.Url("/small"), limits, body));
  EXPECT_EQ(std::string(body.begin(), body.end()), "small");
  // The 4096-byte answer breaks the 1024-byte limit, and the body still holds "small" from the
  // call before, so the next check shows it was emptied.
  EXPECT_FALSE(HttpGetWithLimits(server.Url("/big"), limits, body));
  EXPECT_TRUE(body.empty());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(HttpGetWithLimits(server.Url("/slow"), limits, body));
  // As in the direct download, the bound sits below the server's 2500 ms sleep, so the one-second
  // limit must have ended the transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
  // This also shows that the server and the module still serve a request after one that timed out;
  // the server takes it up once its sleep is over.
  const TResultContainer* c = HttpGetThroughDataTransfer(server.Url("/small"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->buffer), c->buf_length), "small");
}

constexpr char kSecureDigest[] = "6a934b45144e3758911efa29ed68fb2d420fa7bd568739cdcda9251fa9609b1e";  // "secure"

std::string ReadAll(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are. A file that can't be opened reads as an empty string,
  // which differs from each content expected below.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// What a download is refused for before anything is sent: nothing reaches
// the data-transfer module and nothing is written.
TEST(Download, RefusedBeforeAnythingIsSent) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time apart, and the removal below clears
  // what an earlier run with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("tavrin-download-refused-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "own");
  fs::create_directories(dir / "shared");
  // Permissions are set outright because the umask shapes those of new folders: a umask of 022
  // would take away the group write bit that the "shared" case depends on.
  fs::permissions(dir / "own", fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(dir / "shared", fs::perms::owner_all | fs::perms::group_all, fs::perm_options::replace);
  // The link leads to the folder that is otherwise acceptable, so the link itself is the only
  // reason for refusal.
  fs::create_directory_symlink(dir / "own", dir / "link");
  fake_datatransfer::Install({'d', 'b'});
  const std::string target = (dir / "own" / "db.dat").string();
  const std::string url = "https://db.example/db.dat";
  const std::string digest = kSecureDigest;
  struct Case {
    const char* what;
    std::string url, path, digest;
  } cases[] = {
      {"empty path", url, "", digest},
      {"empty url", "", target, digest},
      {"a path climbing out", url, (dir / "own" / ".." / "x.dat").string(), digest},
      {"a relative path", url, "own/db.dat", digest},
      {"a plain http address", "http://db.example/db.dat", target, digest},
      {"an ftp address", "ftp://db.example/db.dat", target, digest},
      {"no digest", url, target, ""},
      {"a digest too short", url, target, digest.substr(2)},
      {"a digest that is not hexadecimal", url, target, "z" + digest.substr(1)},
      {"a folder reached through a link", url, (dir / "link" / "db.dat").string(), digest},
      {"a folder the group may write to", url, (dir / "shared" / "db.dat").string(), digest},
      {"a missing folder", url, (dir / "missing" / "db.dat").string(), digest},
  };
  // Each case spoils one argument and keeps the other two valid, so the 12 can be put down to that
  // argument. The short digest has 62 digits instead of 64, and the one starting with "z" keeps
  // the length but breaks the alphabet.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(downLoadFileFromInternet(c.url, c.path, c.digest), 12);
  }
  EXPECT_TRUE(fake_datatransfer::Requests().empty());
  EXPECT_TRUE(fs::is_empty(dir / "own"));
  EXPECT_TRUE(fs::is_empty(dir / "shared"));
  // A missing folder is refused, not created on the way.
  EXPECT_FALSE(fs::exists(dir / "missing"));
  // The request that is sent asks for https alone with both checks on.
  EXPECT_NE(downLoadFileFromInternet(url, target, std::string(64, '0')), 0);
  // A well-formed digest passes the checks made beforehand, so exactly one request goes out; the
  // mismatch can only show once the body is there.
  ASSERT_EQ(fake_datatransfer::Requests().size(), 1u);
  const auto request = nlohmann::json::parse(fake_datatransfer::Requests()[0]);
  EXPECT_EQ(request["https_only"], 1);
  EXPECT_EQ(request["ssl_verifypeer"], 1);
  // 2 is libcurl's value for checking that the certificate matches the host name.
  EXPECT_EQ(request["ssl_verifyhost"], 2);
  EXPECT_TRUE(fs::is_empty(dir / "own")) << "a digest that differs writes nothing";
  fake_datatransfer::Remove();
  fs::remove_all(dir);
}

// Over https from a local server whose certificate the system store (the
// test CA through SSL_CERT_FILE) vouches for: the file is replaced only by
// a download with the expected digest, never through a plain redirect.
TEST_F(ThroughTheModule, DownloadReplacesTheFileOnlyWhenVerified) {
  namespace fs = std::filesystem;
  testservers::TlsFixtures tls;
  ASSERT_TRUE(tls.ok());
  testservers::LocalServer server({"https", tls.Path("server.pem"), tls.Path("server.key")});
  // The port stays 0 when the child process reported none, for example because it could not start.
  ASSERT_NE(server.Port(), 0);
  // The plain server offers the very content the digest stands for, so following the redirect
  // would pass the digest check; only refusing the http address gives the expected failure.
  testhttp::LocalHttpServer plain(
      [](const std::string&) { return testhttp::LocalHttpServer::Answer(200, "secure"); });
  ::setenv("SSL_CERT_FILE", tls.Path("ca.pem").c_str(), 1);
  const fs::path dir = fs::temp_directory_path() / ("tavrin-download-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "db");
  fs::permissions(dir / "db", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path target = dir / "db" / "db.dat";
  { std::ofstream(target) << "old"; }
  struct Case {
    const char* what;
    std::string url, digest;
    int answer;
    const char* content;
  } cases[] = {
      {"a digest that differs", server.Url("https", "/db.dat"), std::string(64, 'a'), 83, "old"},
      {"a redirect to a plain address", server.Url("https", "/redirect?to=") + plain.Url("/db.dat"), kSecureDigest,
       83, "old"},
      {"verified, upper-case digest", server.Url("https", "/db.dat"),
       "6A934B45144E3758911EFA29ED68FB2D420FA7BD568739CDCDA9251FA9609B1E", 0, "secure"},
  };
  // The order matters: the two failing cases expect "old" and must run before the verified one,
  // which replaces the file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(downLoadFileFromInternet(c.url, target.string(), c.digest), c.answer);
    EXPECT_EQ(ReadAll(target), c.content);
    // One entry means that only db.dat is in the folder, after failed and successful downloads
    // alike.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "db"), fs::directory_iterator()), 1) << "no partial file";
  }
  EXPECT_EQ(plain.Requests(), 0);
  // The new file is readable and writable by its owner alone, whatever permissions the umask gave
  // the old one.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // A link in the file's place is replaced, not written through.
  { std::ofstream(dir / "elsewhere") << "theirs"; }
  fs::remove(target);
  // The link points to a file outside the target folder, so writing through it would show as a
  // change to "theirs".
  fs::create_symlink(dir / "elsewhere", target);
  EXPECT_EQ(downLoadFileFromInternet(server.Url("https", "/db.dat"), target.string(), kSecureDigest), 0);
  // symlink_status looks at the entry itself; status would follow a link and could not tell the
  // two apart.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
  EXPECT_EQ(ReadAll(target), "secure");
  EXPECT_EQ(ReadAll(dir / "elsewhere"), "theirs");
  ::unsetenv("SSL_CERT_FILE");
  fs::remove_all(dir);
}

TEST_F(ThroughTheModule, SendRequestAddsItsContentType) {
  testservers::LocalServer server({"raw"});
  ASSERT_NE(server.Port(), 0);
  const std::string url = server.Url("http", "/api");
  struct Case {
    const char* what;
    std::string parameters;
    std::string body;
    std::vector<uint8_t> upload;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"JSON body", "{}", R"({"a":1})", {}, {"POST /api", "Content-Type: application/json", R"({"a":1})"}, {}},
      {"own content type kept", R"({"http_headers":["Content-Type: text/plain"]})", "hi", {},
       {"Content-Type: text/plain"}, {"application/json"}},
      {"lower-case name does not count", R"({"http_headers":["content-type: text/plain"]})", "hi", {},
       {"Content-Type: application/json"}, {}},
      {"upload", "{}", R"({"user_id":5})", {0xFF, 0xD8}, {"multipart/form-data; boundary=", R"(name="image")"}, {}},
      {"empty body", "{}", "", {}, {"Content-Length: 0"}, {}},
  };
  // The checks read the sent request back out of the response. A content type given by the caller
  // suppresses the JSON one only if the name is spelled "Content-Type"; in lower case, the JSON
  // header is added all the same. Upload bytes switch the request to multipart with a part named
  // "image".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The starting text contains none of the expected strings, so a response that was not filled
    // in fails the checks.
    std::string response = "unchanged";
    EXPECT_EQ(SendRequestThroughDataTransfer(url, c.body, c.parameters, "post", response, c.upload), 0);
    for (const std::string& p : c.present) EXPECT_NE(response.find(p), std::string::npos) << p << "\n" << response;
    for (const std::string& a : c.absent) EXPECT_EQ(response.find(a), std::string::npos) << a;
  }
  std::string response;
  EXPECT_EQ(PostThroughDataTransfer(url, "x", "{}", response), 0);
  // rfind with position 0 tests for a prefix: the request must begin with the method, sent in
  // upper case though "delete" below is passed in lower case.
  EXPECT_EQ(response.rfind("POST /api", 0), 0u);
  EXPECT_EQ(HttpRequestThroughDataTransfer(url, "", "{}", "delete", response), 0);
  EXPECT_EQ(response.rfind("DELETE /api", 0), 0u);
  // Headers given as a string instead of an array raise an exception, so callers can't rely on the
  // return code for malformed parameters.
  EXPECT_THROW(SendRequestThroughDataTransfer(url, "", R"({"http_headers":"x"})", "GET", response), std::exception);
}

}  // namespace

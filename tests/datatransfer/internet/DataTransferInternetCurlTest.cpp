// The libcurl transport against local servers: httpbin, a server echoing the
// raw request, and an HTTPS server under a test CA.
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <filesystem>
#include <json/json.h>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "LocalHttpServer.h"
#include "common/LogCapture.h"
#include "common/threads/RequestScope.h"
#include "datatransfer/internet/DataTransferInternetCurl.h"
#include "datatransfer/internet/RequestLog.h"
#include "support/LocalServers.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"

namespace {

using datatransfer::internet::DataTransferInternetCurl;

// Copies of what one request handed out. They outlive the transport and the thread's next request,
// which the handed-out pointers do not.
struct Answer {
  int code = 0;
  bool hasOutput = false;
  std::string body;
  std::string text;
};

// Runs one request on a new transport. The outputs belong to the calling thread until its next
// request, so they are copied before returning and a test may call this repeatedly and still
// compare earlier answers.
Answer Send(const Json::Value& parameters, const TResultContainerList* input = nullptr) {
  std::string json;
  rclhelp::jsonToString(parameters, json, true);
  DataTransferInternetCurl transport;
  TResultContainerList* output = nullptr;
  char* text = nullptr;
  Answer a;
  a.code = transport.process(12900, input, json.c_str(), &output, &text);
  // The list may be absent or empty; both count as no output. The body is copied by its length, as
  // it need not end with a zero byte.
  if (output != nullptr && output->Count != 0) {
    a.hasOutput = true;
    a.body.assign(reinterpret_cast<const char*>(output->List[0].buffer), output->List[0].buf_length);
  }
  if (text != nullptr) a.text = text;
  return a;
}

Json::Value Params(const std::string& url, const std::string& method = "GET") {
  Json::Value p(Json::objectValue);
  p["url"] = url;
  p["method"] = method;
  return p;
}

// One httpbin server serves all tests of this suite: it is started before the first and stopped
// after the last, which saves a start per test.
class Httpbin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testservers::LocalServer({"httpbin"}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static std::string Url(const std::string& path) { return server_->Url("http", path); }
  static testservers::LocalServer* server_;
};
testservers::LocalServer* Httpbin::server_ = nullptr;

// The answers follow one scheme: 0 for a 2xx status, the status itself for others such as 302 or
// 404, and 4 when the transfer fails or is refused. A body goes out along with an error status
// too, so output and answer are checked apart.
TEST_F(Httpbin, StatusRedirectsAndTimeouts) {
  // Port 0 means the server did not come up. Going on would make each case fail for the wrong
  // reason.
  ASSERT_NE(server_->Port(), 0);
  struct Case {
    const char* what;
    std::string path;
    const char* extraKey;
    int extraValue;
    int answer;
    bool output;
  } cases[] = {
      {"201 is success", "/status/201", nullptr, 0, 0, false},
      {"empty 200 hands out nothing", "/status/200", nullptr, 0, 0, false},
      {"an error status is the answer", "/status/404", nullptr, 0, 404, false},
      {"redirect not followed", "/redirect/1", nullptr, 0, 302, true},
      {"redirect followed", "/redirect/1", "follow_location", 1, 0, true},
      {"redirect to a file address", "/redirect-to?url=file:///etc/hostname", "follow_location", 1, 4, false},
      {"later than the time-out", "/delay/5", "timeout", 3000, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value p = Params(Url(c.path));
    // The key is left out when the case has none, so the transport's default applies.
    if (c.extraKey != nullptr) p[c.extraKey] = c.extraValue;
    const auto start = std::chrono::steady_clock::now();
    const Answer a = Send(p);
    EXPECT_EQ(a.code, c.answer);
    EXPECT_EQ(a.hasOutput, c.output);
    // The address of the peer is reported for any completed exchange, an error status included.
    // Answer 4 is left out here, as its text differs.
    if (c.answer != 4) EXPECT_EQ(a.text, R"({"IP":"127.0.0.1"})");
    // The time-out is in milliseconds: 3000 must end the request to /delay/5 before the server
    // answers after 5 s. The limit shows that the wait was really cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

TEST_F(Httpbin, MethodHeadersAndBody) {
  // The method is given in lower case here and must reach the server in capitals, as must "put"
  // below.
  Json::Value p = Params(Url("/anything"), "get");
  p["http_headers"].append("X-Tavrin-Test: one");
  p["http_headers"].append(7);  // not a text: skipped
  Answer a = Send(p);
  ASSERT_EQ(a.code, 0);
  Json::Value echo = rclhelp::jsonFromStdString(a.body);
  EXPECT_EQ(echo["method"].asString(), "GET");
  EXPECT_EQ(echo["headers"]["X-Tavrin-Test"].asString(), "one");

  const std::string body = R"({"a":1})";
  common::container::RclHolder input;
  // The container of type 64 goes out as the request body; the echo returns it unchanged under
  // "data".
  input.AddContainer(64, const_cast<char*>(body.data()), static_cast<uint32_t>(body.size()));
  p = Params(Url("/anything"), "put");
  p["http_headers"].append("Content-Type: application/json");
  a = Send(p, &input.list());
  ASSERT_EQ(a.code, 0);
  echo = rclhelp::jsonFromStdString(a.body);
  EXPECT_EQ(echo["method"].asString(), "PUT");
  EXPECT_EQ(echo["data"].asString(), body);
}

// Eight threads at once: each one's outputs stay its own until its next
// request.
TEST_F(Httpbin, OutputsBelongToTheCallingThread) {
  constexpr int kThreads = 8;
  // Holds every thread back until all have finished their requests. If the outputs were shared, a
  // later request would by then have replaced an earlier thread's body, and the check on n would
  // fail.
  std::barrier sync(kThreads);
  std::vector<std::string> bodies(kThreads);
  // No request is expected to answer -2, so a thread that failed to store its answer would be
  // noticed.
  std::vector<int> answers(kThreads, -2);
  std::vector<std::thread> threads;
  // Each thread writes just the elements at its own index, so the two vectors need no lock; they
  // are read after the joins.
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each request carries its own number, which httpbin returns under "args". That ties a body
      // to the thread that asked for it.
      const std::string json = R"({"url":")" + Url("/anything?n=" + std::to_string(i)) + R"(","method":"GET"})";
      DataTransferInternetCurl transport;
      TResultContainerList* output = nullptr;
      char* text = nullptr;
      answers[i] = transport.process(12900, nullptr, json.c_str(), &output, &text);
      sync.arrive_and_wait();  // every thread has made its request
      if (output != nullptr && output->Count == 1)
        bodies[i].assign(reinterpret_cast<const char*>(output->List[0].buffer), output->List[0].buf_length);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(answers[i], 0);
    EXPECT_EQ(rclhelp::jsonFromStdString(bodies[i])["args"]["n"].asString(), std::to_string(i)) << i;
  }
}

// With a multipart content type the members of the JSON body become form parts of their own. The
// image part comes first, then the members by name, check_hash before user_id although the body
// lists them the other way round, and at last file_type with the value 0.
TEST(CurlTransport, MultipartFormPartsInOrder) {
  testservers::LocalServer server({"raw"});
  ASSERT_NE(server.Port(), 0);
  const std::string body = R"({"user_id": 5, "check_hash": "x"})";
  const std::vector<uint8_t> image{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  common::container::RclHolder input;
  input.AddContainer(64, const_cast<char*>(body.data()), static_cast<uint32_t>(body.size()));
  input.AddContainer(112, const_cast<uint8_t*>(image.data()), static_cast<uint32_t>(image.size()));
  Json::Value p = Params(server.Url("http", "/upload"), "POST");
  p["http_headers"].append("Content-Type: multipart/form-data");
  const Answer a = Send(p, &input.list());
  ASSERT_EQ(a.code, 0);
  size_t at = 0;
  for (const char* part : {R"(name="image"; filename="image")", "Content-Type: image/jpeg", R"(name="check_hash")",
                           "\r\n\r\nx\r\n", R"(name="user_id")", "\r\n\r\n5\r\n", R"(name="file_type")",
                           "\r\n\r\n0\r\n"}) {
    // Each search starts where the previous part was found, so a part that is present but out of
    // order fails as well.
    const size_t found = a.body.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n" << a.body;
    at = found;
  }
  EXPECT_EQ(a.body.find(R"({"user_id")"), std::string::npos) << "the JSON body itself is not sent";
}

TEST(CurlTransport, BadInputAnswersItsCode) {
  const int unusedPort = [] {
    testhttp::LocalHttpServer s([](const std::string&) { return std::string(); });
    return s.Port();
  }();  // listened on, then closed: nothing answers there now
  // Gives the empty image a valid address, so the case is about the length of 0 and not about a
  // null buffer.
  const uint8_t none = 0;
  TResultContainer emptyImage{};
  emptyImage.result_type = 112;
  emptyImage.buffer = const_cast<uint8_t*>(&none);
  emptyImage.buf_length = 0;
  TResultContainerList withEmptyImage{1, &emptyImage};
  // An image container without bytes answers -1; everything else here, from unreadable parameters
  // to a refused connection, answers 4.
  struct Case {
    const char* what;
    std::string json;
    const TResultContainerList* input;
    int answer;
  } cases[] = {
      {"not JSON", "this is not JSON", nullptr, 4},
      {"no url", R"({"method":"GET"})", nullptr, 4},
      {"a file address", R"({"url":"file:///etc/hostname","method":"GET"})", nullptr, 4},
      {"another scheme", R"({"url":"ftp://127.0.0.1/x","method":"GET"})", nullptr, 4},
      {"an image without bytes", R"({"url":"http://127.0.0.1:1/","method":"POST"})", &withEmptyImage, -1},
      {"nothing listens", R"({"url":"http://127.0.0.1:)" + std::to_string(unusedPort) + R"(/","method":"GET"})",
       nullptr, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataTransferInternetCurl transport;
    TResultContainerList* output = nullptr;
    char* text = nullptr;
    EXPECT_EQ(transport.process(12900, c.input, c.json.c_str(), &output, &text), c.answer);
    // A failed request must leave the caller's list pointer null, so that a caller can test the
    // pointer alone.
    EXPECT_EQ(output, nullptr);
    // On answer 4 the text is the JSON value null as a string, not a null pointer.
    if (c.answer == 4) EXPECT_STREQ(text, "null");
  }
  DataTransferInternetCurl transport;
  // With null for both output addresses the transport has nowhere to store results. It must still
  // return its code without writing through them.
  EXPECT_EQ(transport.process(12900, nullptr, nullptr, nullptr, nullptr), 4) << "no parameters at all";
}

// A listening local socket at `path` that counts the connections made to it
// and closes each at once.
class LocalSocket {
 public:
  // A leftover file at the path would make bind fail, so it is removed first.
  explicit LocalSocket(const std::string& path) : path_(path) {
    ::unlink(path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds. The structure was zeroed, so the name
    // stays terminated.
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    // Set before the thread starts and not changed after, so Bound can read it without a lock.
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0;
    thread_ = std::thread([this] {
      while (!stop_) {
        // Waits at most 20 ms at a time, so the loop sees stop_ soon after it is set. A plain
        // blocking accept would leave the destructor's join waiting for a connection.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        // Counted before the close: a client that notices the closed connection can rely on the
        // count being up to date.
        ++connections_;
        ::close(c);
      }
    });
  }
  // The order matters: the thread is stopped and joined before its descriptor is closed, or it
  // might poll a number that already belongs to another file.
  ~LocalSocket() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool Bound() const { return bound_; }
  int Connections() const { return connections_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  // Atomic, like the counter below, because the test's thread and the accepting thread both use
  // it.
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A proxy with a path after its host is a local socket of that name (in
// every spelling libcurl reads so): within a host's custom request it is
// refused with 4 before anything connects. Proxies without a path still
// serve such a request, and the host's own requests reach the socket.
TEST(CurlTransport, ACustomRequestTakesNoProxyWithAPath) {
  // A writable array and not a literal, because mkdtemp replaces the six X in place.
  char folder[] = "/tmp/curl-proxy-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string socket = std::string(folder) + "/proxy.sock";
  LocalSocket listener(socket);
  ASSERT_TRUE(listener.Bound());
  using testhttp::LocalHttpServer;
  LocalHttpServer server([](const std::string&) { return LocalHttpServer::Answer(200, "served"); });
  const std::string proxyPort = std::to_string(server.Port());
  // The path with each slash as %2F, so /tmp/a becomes %2Ftmp%2Fa. The case using it puts a plain
  // slash in front, which decodes to //tmp/a and names the same file.
  const std::string encoded = [&] {
    std::string e;
    for (char c : socket) e += c == '/' ? std::string("%2F") : std::string(1, c);
    return e;
  }();
  struct Case {
    std::string proxy;
    int proxyType;  // CURLOPT_PROXYTYPE, -1 not given
    bool socket;    // libcurl connects to the socket
  } cases[] = {
      {"socks5h://localhost" + socket, -1, true},
      {"socks5h://localhost/" + socket, -1, true},
      {"SOCKS5H://LOCALHOST" + socket, -1, true},
      {"socks5h://user:pw@localhost:1080" + socket + "?x", -1, true},
      {"socks5h://localhost/" + encoded, -1, true},
      {"socks4a://localhost" + socket, -1, true},
      {"localhost" + socket, 7, true},  // the host name and the socks type apart
      {"", -1, false},
      {"http://127.0.0.1:" + proxyPort, -1, false},
      {"http://127.0.0.1:" + proxyPort + "/", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    for (const bool request : {true, false}) {
      SCOPED_TRACE(request ? "within a custom request" : "the host's request");
      // With the plain HTTP proxies the target is a name under the reserved domain "test", which
      // does not resolve, so "served" can come just through the proxy. The other cases name the
      // local server itself.
      Json::Value p = Params(c.proxy.empty() || c.socket ? server.Url("/direct") : "http://tavrin-target.test/");
      p["proxy"] = c.proxy;
      if (c.proxyType >= 0) p["proxy_type"] = c.proxyType;
      p["timeout"] = 5000;
      const int before = listener.Connections();
      // A new capture for each run, so that the count below covers this request alone.
      tavrin_test::LogCapture log;
      Answer a;
      {
        // The scope marks this thread as being within a custom request for as long as it lives.
        // The optional lets the same code run with and without it, and the block ends it before
        // the checks.
        std::optional<common::threads::RequestScope> scope;
        if (request) scope.emplace();
        a = Send(p);
      }
      const bool refused = request && c.socket;
      EXPECT_EQ(log.count("a proxy with a path is not taken from a custom request"), refused ? 1u : 0u);
      // The refusal has to come before any connection, so the socket may see one just in the
      // host's own request. The count is compared with the one taken before, since the listener
      // serves all cases.
      EXPECT_EQ(listener.Connections() - before, c.socket && !request ? 1 : 0);
      // The host's request through the socket falls in neither branch: the listener closes the
      // connection at once, so that the connection was made is all there is to check.
      if (refused) {
        EXPECT_EQ(a.code, 4);
        EXPECT_EQ(a.text, "null");
        EXPECT_FALSE(a.hasOutput);
      } else if (!c.socket) {
        EXPECT_EQ(a.code, 0);
        EXPECT_EQ(a.body, "served");
      }
    }
  }
  std::filesystem::remove_all(folder);
}

// An error status is no failure of the transfer: its body is handed out.
TEST(CurlTransport, StatusAndBody) {
  using testhttp::LocalHttpServer;
  LocalHttpServer server([](const std::string& path) {
    if (path == "/missing") return LocalHttpServer::Answer(404, "not here");
    if (path == "/empty") return LocalHttpServer::Answer(200, "");
    return LocalHttpServer::Answer(201, "made");
  });
  struct Case {
    std::string path;
    int answer;
    bool output;
    // An empty 200 gives no container at all rather than one of length 0, hence output false and
    // an empty body.
    std::string body;
  } cases[] = {{"/missing", 404, true, "not here"}, {"/empty", 0, false, ""}, {"/made", 0, true, "made"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer a = Send(Params(server.Url(c.path)));
    EXPECT_EQ(a.code, c.answer);
    EXPECT_EQ(a.hasOutput, c.output);
    EXPECT_EQ(a.body, c.body);
  }
}

// The limit is inclusive: the body of 4096 bytes passes with max_size 4096 and fails with 4 at
// 4095.
TEST(CurlTransport, LimitsOfTheBody) {
  const std::string big(4096, 'x');
  testhttp::LocalHttpServer server([&big](const std::string&) { return testhttp::LocalHttpServer::Answer(200, big); });
  for (const auto& [limit, answer] : std::vector<std::pair<int, int>>{{4095, 4}, {4096, 0}}) {
    Json::Value p = Params(server.Url("/big"));
    p["max_size"] = limit;
    EXPECT_EQ(Send(p).code, answer) << limit;
  }
}

TEST(RequestLog, SecretsAreMasked) {
  // The header names come in mixed case and as variants, such as "proxy-authorization" and
  // "x-client-secret", so that matching the exact common spellings would not be enough.
  const std::string request =
      R"({"url":"https://user:pw@host/a","proxy_userpwd":"me:secret","http_headers":["Authorization: Bearer abc",)"
      R"("proxy-authorization: Basic x","Cookie: s=1","Set-Cookie: s=2","X-Api-Key: k1","X-Auth-Token: t",)"
      R"("x-client-secret: c","Accept: */*"]})";
  const std::string masked = datatransfer::internet::MaskedRequestForLog(request);
  // Values of one letter are searched together with the colon before and the quote after them,
  // because a bare t or c also occurs in harmless parts of the text.
  for (const char* secret : {"pw@", "me:secret", "abc", "Basic x", "s=1", "s=2", "k1", ": t\"", ": c\""})
    EXPECT_EQ(masked.find(secret), std::string::npos) << secret << " in " << masked;
  EXPECT_NE(masked.find("Accept: */*"), std::string::npos);
  EXPECT_NE(masked.find("https://***@host/a"), std::string::npos);
  // Text that is no JSON object cannot be masked by field, so just its length is given:
  // "Authorization: x" has 16 bytes.
  EXPECT_EQ(datatransfer::internet::MaskedRequestForLog("Authorization: x"), "<16 bytes, not a JSON object>");
}

// What the transport logs of a request: no secret and no body, only lengths.
TEST(RequestLog, TheTransportLogsNoSecretAndNoBody) {
  testhttp::LocalHttpServer server(
      [](const std::string&) { return testhttp::LocalHttpServer::Answer(200, "holder's personal data"); });
  tavrin_test::LogCapture capture;
  Json::Value p = Params(server.Url("/"));
  p["http_headers"].append("Authorization: Bearer abc123");
  p["http_headers"].append("Cookie: session=s3cr3t");
  p["proxy_userpwd"] = "me:pa55";
  p["proxy"] = "";
  EXPECT_EQ(Send(p).code, 0);
  bool lengthLogged = false;
  for (const auto& line : capture.take()) {
    for (const char* secret : {"abc123", "s3cr3t", "pa55", "personal data"})
      EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
    // The body "holder's personal data" is 22 bytes long. Finding that length proves that the
    // response was logged at all, without which the checks for absent secrets would pass on an
    // empty log.
    lengthLogged |= line.message.find("response: 22 bytes") != std::string::npos;
  }
  EXPECT_TRUE(lengthLogged);
}

class Https : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tls_ = new testservers::TlsFixtures();
    // The server reads its certificate and key from the fixtures, so those are created first and
    // deleted last.
    server_ = new testservers::LocalServer({"https", tls_->Path("server.pem"), tls_->Path("server.key")});
  }
  static void TearDownTestSuite() {
    delete server_;
    delete tls_;
  }
  static testservers::TlsFixtures* tls_;
  static testservers::LocalServer* server_;
};
testservers::TlsFixtures* Https::tls_ = nullptr;
testservers::LocalServer* Https::server_ = nullptr;

// Trust comes from the system store or from the texts in "cainfos", which may hold several
// certificates and revocation lists together. A list takes effect when it comes from the server's
// issuer: naming the server it refuses the connection, otherwise it does no harm. One text that is
// not PEM fails the request even if a good CA follows.
TEST_F(Https, TrustFromCainfosWithRevocation) {
  ASSERT_TRUE(tls_->ok());
  ASSERT_NE(server_->Port(), 0);
  const std::string ca = tls_->Text("ca.pem"), other = tls_->Text("other_ca.pem");
  struct Case {
    const char* what;
    std::vector<std::string> cainfos;
    const char* verifyKey;
    // The type counts here: the number 0 switches verification off, while the boolean false leaves
    // it on.
    Json::Value verifyValue;
    int answer;
  } cases[] = {
      {"system store only", {}, nullptr, {}, 4},
      {"a boolean false does not switch verification off", {}, "ssl_verifypeer", false, 4},
      {"verification off", {}, "ssl_verifypeer", 0, 0},
      {"the test CA", {ca}, nullptr, {}, 0},
      {"two certificates in one text", {other + ca}, nullptr, {}, 0},
      {"another CA only", {other}, nullptr, {}, 4},
      {"first text not PEM", {"not PEM", ca}, nullptr, {}, 4},
      {"a list revoking the server", {ca + tls_->Text("crl_revoked.pem")}, nullptr, {}, 4},
      {"a list not revoking it", {ca + tls_->Text("crl_empty.pem")}, nullptr, {}, 0},
      {"only another issuer's list: no error", {ca + tls_->Text("crl_other.pem")}, nullptr, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value p = Params(server_->Url("https", "/"));
    for (const std::string& pem : c.cainfos) p["cainfos"].append(pem);
    if (c.verifyKey != nullptr) p[c.verifyKey] = c.verifyValue;
    const Answer a = Send(p);
    EXPECT_EQ(a.code, c.answer);
    // A refused certificate ends the connection before any answer, so the body must be empty
    // whenever the code is not 0.
    EXPECT_EQ(a.body, c.answer == 0 ? "secure" : "");
  }
}

// The system store is the one OpenSSL finds: SSL_CERT_FILE names it here.
TEST_F(Https, SystemStoreHonoursTheCertificateFile) {
  ASSERT_TRUE(tls_->ok());
  ::setenv("SSL_CERT_FILE", tls_->Path("ca.pem").c_str(), 1);
  // No "cainfos" are given, so trust can come just from the variable. It is set around this one
  // request because it holds for the whole process and would change what the "system store only"
  // case expects.
  const Answer a = Send(Params(server_->Url("https", "/")));
  ::unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.body, "secure");
}

}  // namespace

namespace {

// With "https_only" neither a plain address nor a redirect to one is
// fetched; without it the same redirect is followed.
TEST_F(Https, HttpsOnlyRefusesPlainAddressesAndRedirects) {
  ASSERT_TRUE(tls_->ok());
  ASSERT_NE(server_->Port(), 0);
  // This server counts its requests, which tells an address that was refused beforehand from one
  // that was contacted and its answer dropped.
  testhttp::LocalHttpServer plain(
      [](const std::string&) { return testhttp::LocalHttpServer::Answer(200, "in the clear"); });
  // The HTTPS server redirects to whatever address follows "to=", here the plain server.
  const std::string toPlain = server_->Url("https", "/redirect?to=") + plain.Url("/x");
  struct Case {
    const char* what;
    std::string url;
    bool httpsOnly;
    int answer;
    const char* body;
    int plainRequests;
  } cases[] = {
      {"https", server_->Url("https", "/"), true, 0, "secure", 0},
      {"a plain address", plain.Url("/x"), true, 4, "", 0},
      {"a plain address in capitals", "HTTP://127.0.0.1:" + std::to_string(plain.Port()) + "/x", true, 4, "", 0},
      {"a redirect to a plain address", toPlain, true, 4, "", 0},
      {"the same redirect without the option", toPlain, false, 0, "in the clear", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = plain.Requests();
    Json::Value p = Params(c.url);
    // Every case trusts the test CA, so an answer of 4 cannot stem from the certificate.
    p["cainfos"].append(tls_->Text("ca.pem"));
    // Redirects are followed in all cases, so the two cases with the same redirect differ in
    // "https_only" alone.
    p["follow_location"] = 1;
    if (c.httpsOnly) p["https_only"] = 1;
    const Answer a = Send(p);
    EXPECT_EQ(a.code, c.answer);
    EXPECT_EQ(a.body, c.body);
    // Compared with the count before the request, as the plain server lives through all cases.
    // Just the redirect without the option may reach it, once.
    EXPECT_EQ(plain.Requests() - before, c.plainRequests);
  }
}

}  // namespace

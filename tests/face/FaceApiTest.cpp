// The face service module against a local HTTP server, through the
// data-transfer module (command 12900) registered as when the library loads.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "datatransfer/DataTransferProcess.h"
#include "datatransfer/internet/LocalHttpServer.h"
#include "face/FaceApi.h"
#include "modularity/ModuleRegistration.h"

namespace {

// An HTTP/1.0 server on 127.0.0.1 that reads each request with its body and
// answers with the text the test chose for the path.
class FaceService {
 public:
  // The body is cut to the announced Content-Length and stays empty if the headers never ended.
  struct Request {
    std::string method, path, body;
  };
  FaceService() {
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns; url() needs the port set here.
    fd_ = testhttp::ListenOnLoopback(8, port_);
    thread_ = std::thread([this] { run(); });
  }
  ~FaceService() {
    // Joining comes before closing, so run() never polls a closed descriptor. The flag is read
    // again after at most one 50 ms wait, or once the current client is served.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Request> requests() {
    // A copy is returned because the server thread may append while the test reads.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Answer bodies by path; other paths get 404.
  void answer(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Entries are added, not replaced: for a path given twice, run() lets the later text win.
    answers_.emplace_back(path, body);
  }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string data;
      char buffer[4096];
      size_t headerEnd = std::string::npos, length = 0;
      for (;;) {
        // All the data is searched after every read, since the blank line can be split between two
        // of them.
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
          const size_t at = data.find("Content-Length: ");
          // The text "Content-Length: " is 16 characters long. The test against headerEnd keeps
          // the same words inside a body from being taken for the header; without the header,
          // length stays 0.
          if (at != std::string::npos && at < headerEnd) length = std::stoul(data.substr(at + 16));
        }
        // The 4 is the blank line itself: headers ending at 100 with a body of 12 bytes need 116
        // bytes in all.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + length) break;
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
      }
      Request r;
      r.method = data.substr(0, data.find(' '));
      // For "POST /api/persons HTTP/1.1" the first space is at 4 and the second at 17, so the path
      // is the 12 characters from 5. A connection closed without data gives npos + 1 = 0 and an
      // empty path, and is still recorded.
      const size_t start = data.find(' ') + 1;
      r.path = data.substr(start, data.find(' ', start) - start);
      if (headerEnd != std::string::npos) r.body = data.substr(headerEnd + 4, length);
      std::string body;
      int status = 404;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the reply goes out, so a client that has its answer finds its request in
        // requests().
        requests_.push_back(r);
        for (const auto& [path, text] : answers_)
          if (path == r.path) {
            body = text;
            status = 200;
          }
      }
      // An unknown path gets 404 with an empty body. MSG_NOSIGNAL keeps a client that has hung up
      // from ending the test with SIGPIPE.
      const std::string reply = "HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards requests_ and answers_, which the test and the server thread both touch.
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<std::pair<std::string, std::string>> answers_;
};

class FaceApiModule : public ::testing::Test {
 protected:
  void SetUp() override {
    registrar_ = std::make_unique<common::modularity::ModuleRegistrar>();
    registrar_->Add<datatransfer::DataTransferProcess>(49);
  }
  void TearDown() override { registrar_.reset(); }
  // The result list is dropped: these tests judge only the return code and, where asked for, the
  // text.
  int run(int command, const std::string& json, char** text = nullptr) {
    TResultContainerList* out = nullptr;
    return module_.process(command, nullptr, json.c_str(), &out, text);
  }
  std::unique_ptr<common::modularity::ModuleRegistrar> registrar_;
  faceapi::FaceApi module_;
};

TEST(FaceApiPaths, PersonIdentifiersStayInTheirSegment) {
  // An empty expected path means the identifier is refused. Accepted ones are escaped byte by byte
  // in UTF-8, so "ü" becomes the two escapes %C3%BC, while dot, tilde, underscore and hyphen stay
  // as they are.
  struct Case {
    const char* id;
    const char* path;
  } cases[] = {{"p1", "/api/persons/p1/images/sdk"},     {"a b", "/api/persons/a%20b/images/sdk"},
               {"x.y~z_-", "/api/persons/x.y~z_-/images/sdk"}, {"ü", "/api/persons/%C3%BC/images/sdk"},
               {"../admin", ""}, {"a/b", ""}, {"a?b", ""}, {"a#b", ""}, {"..", ""}, {"a\nb", ""}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(faceapi::personImagesPath(c.id), c.path) << c.id;
}

TEST_F(FaceApiModule, PersonRequestsThroughTheService) {
  FaceService service;
  service.answer("/api/persons", R"({"id": "n7"})");
  service.answer("/api/persons/n7/images/sdk", R"({"added": 0})");
  service.answer("/api/persons/p1/images/sdk", R"({"added": 1})");
  // An existing person: the images only.
  char* text = nullptr;
  EXPECT_EQ(run(15505, R"({"url": ")" + service.url() + R"(", "person": {"id": "p1"}})", &text), 0);
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].method, "POST");
  EXPECT_EQ(service.requests()[0].path, "/api/persons/p1/images/sdk");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), R"({"added": 1})");
  // A new person: created with the "create" body, then the images.
  EXPECT_EQ(run(15505, R"({"url": ")" + service.url() + R"(", "create": {"name": "A"}})"), 0);
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, "/api/persons");
  // The space after the colon is gone: the "create" value is parsed and written anew, not passed
  // on as text.
  EXPECT_EQ(requests[1].body, R"({"name":"A"})");
  EXPECT_EQ(requests[2].path, "/api/persons/n7/images/sdk");
  // 15502 with an address does nothing; without one it is refused.
  EXPECT_EQ(run(15502, R"({"url": ")" + service.url() + R"("})"), 1);
  EXPECT_EQ(run(15502, R"({"person": {}})"), 2);
  EXPECT_EQ(run(15505, R"({"create": {}})"), 2);
  EXPECT_EQ(run(205, ""), 0);
  // Still the three from before: none of the last four calls reached the service.
  EXPECT_EQ(service.requests().size(), 3u);
}

TEST_F(FaceApiModule, UnusableIdentifiersAndEmptyAnswers) {
  FaceService service;
  service.answer("/api/persons", R"({"id": "../../admin"})");
  // The created identifier would leave its segment: no upload.
  EXPECT_EQ(run(15505, R"({"url": ")" + service.url() + R"("})"), 2);
  EXPECT_EQ(service.requests().size(), 1u);
  // Without "create" in the command the creation request is still sent, with an empty body.
  EXPECT_EQ(service.requests()[0].body, "");
  // A given identifier is checked before anything is sent, so the count stays at 1.
  EXPECT_EQ(run(15505, R"({"url": ")" + service.url() + R"(", "person": {"id": "a/../b"}})"), 2);
  EXPECT_EQ(service.requests().size(), 1u);
  // No answer to the upload (the service does not know the path).
  EXPECT_EQ(run(15505, R"({"url": ")" + service.url() + R"(", "person": {"id": "gone"}})"), 2);
  EXPECT_EQ(service.requests().size(), 2u);
  // An answer without an identifier stops after the creation.
  FaceService other;
  other.answer("/api/persons", R"({"error": "no"})");
  // The result is 0 here, unlike the 2 for an unusable identifier above, though no images were
  // sent.
  EXPECT_EQ(run(15505, R"({"url": ")" + other.url() + R"(", "create": {"a": 1}})"), 0);
  EXPECT_EQ(other.requests().size(), 1u);
}

}  // namespace

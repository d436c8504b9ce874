// Requests per second of module command 12900 (the libcurl transport behind
// the data-transfer module) against a local server, on 1 and 8 threads, and
// the same GET on bare libcurl: the difference is the module's overhead a
// request. Goal: under 1 ms a request.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "datatransfer/DataTransferProcess.h"
#include "modularity/ModuleRegistration.h"

namespace {

// An HTTP/1.0 server on a free loopback port, eight workers accepting.
class Server {
 public:
  Server() {
    // `fd_` and the calls below build on each other: the socket is bound, its address read back,
    // and listening started before a worker touches it.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays zero from the braces, which makes bind pick a free one; getsockname then
    // writes the chosen port into the same struct, and `Url()` uses it.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 128);
    // Started last, because each worker polls and accepts on `fd_` as soon as it runs.
    for (int i = 0; i < 8; ++i) workers_.emplace_back([this] { Serve(); });
  }
  // The flag goes up first, then the joins, then the close: a worker may still be using `fd_`
  // until it is joined. An idle worker sees the flag after at most about 50 ms.
  ~Server() {
    stop_ = true;
    for (auto& w : workers_) w.join();
    ::close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ok"; }

 private:
  void Serve() {
    // The declared length, 16, is that of the body after the blank line, and `BM_BareCurl` checks
    // for the same number.
    static const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 16\r\n\r\n0123456789abcdef";
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // A timeout gives 0 and an error a negative value; both go round again, so that `stop_` is
      // looked at even when no request comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buffer[2048];
      // A request may arrive in several pieces, so they are gathered until the blank line that
      // ends the headers. A GET has no body to wait for.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

// Built on the first call and shared by the benchmark threads; initialisation of a local static is
// thread-safe, so there is one port and one set of workers.
Server& TheServer() {
  static Server server;
  return server;
}

common::modularity::ModuleRegistrar& Registered() {
  static common::modularity::ModuleRegistrar registrar;
  // The comma expression turns the registration into a static's initialiser, so it runs once
  // however many threads and runs come through here.
  static const bool added = (registrar.Add<datatransfer::DataTransferProcess>(49), true);
  (void)added;
  return registrar;
}

void BM_Command12900(benchmark::State& state) {
  Registered();
  // Built before the loop, so that starting the server and joining the string are not timed.
  const std::string json = R"({"url":")" + TheServer().Url() + R"(","method":"GET"})";
  for (auto _ : state) {
    TResultContainerList* output = nullptr;
    char* text = nullptr;
    const int answer = common::modularity::ModuleOrchestrator::Instance().Call(12900, nullptr, json.c_str(),
                                                                                &output, &text);
    if (answer != 0 || output == nullptr || output->Count != 1) state.SkipWithError("request failed");
  }
  state.SetItemsProcessed(state.iterations());
}
// The calling thread spends much of a request waiting on the socket, which CPU time would not
// count, so the rate is taken from wall time.
BENCHMARK(BM_Command12900)->Threads(1)->Threads(8)->UseRealTime();

// libcurl may hand over a body in several calls, hence the append; returning anything but the full
// byte count would make it abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void BM_BareCurl(benchmark::State& state) {
  const std::string url = TheServer().Url();
  for (auto _ : state) {
    std::string body;
    // A handle for each request, so its setup and a new connection are part of the time.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals, which are process-wide and unsuited to the run on 8
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK || body.size() != 16) state.SkipWithError("request failed");
    curl_easy_cleanup(curl);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCurl)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

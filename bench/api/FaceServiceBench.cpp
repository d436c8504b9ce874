// One comparison of two 640x480 drawn portraits by the face-service client
// through the data-transfer module against a local server that answers at
// once: the client's wall time per comparison (request built, JPEG-encoded,
// posted, answer parsed into results), with its median and 90th percentile.
// Goal: under 20 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/PortraitFixtures.h"
#include "datatransfer/DataTransferProcess.h"
#include "datatransfer/internet/LocalHttpServer.h"
#include "modularity/ModuleRegistration.h"
#include "procmgr/face/ExtPortrait.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"

namespace {

const std::string kAnswer = R"({"results":[{"first":3,"second":1,"score":0.8,"similarity":0.93}]})";

// Reads each request whole (headers and Content-Length body) and answers
// it at once with kAnswer on a connection of its own.
class InstantServer {
 public:
  InstantServer() {
    fd_ = testhttp::ListenOnLoopback(16, port_);
    // The thread starts only once fd_ and port_ are set, since Run polls fd_ straight away.
    thread_ = std::thread([this] { Run(); });
  }
  ~InstantServer() {
    stop_ = true;
    // The join comes before the close so that Run never polls a closed descriptor. An idle Run
    // sees stop_ within one poll timeout, about 50 ms.
    thread_.join();
    ::close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The timeout keeps the loop from blocking in accept, where it could not notice stop_. A
      // timeout and a poll error both lead back to the stop_ test.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buffer[65536];
      // npos means that the end of the headers has not arrived yet, so the total size is still
      // unknown.
      size_t need = std::string::npos;
      while (need == std::string::npos || request.size() < need) {
        const ssize_t got = ::recv(c, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
        const size_t end = request.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
          size_t length = 0;
          const size_t at = request.find("Content-Length:");
          if (at != std::string::npos && at < end) length = std::stoul(request.substr(at + 15));
          // Total size of the request: headers, the four bytes of the blank-line mark, then the
          // body. With the mark at offset 180 and "Content-Length: 5000", need is 180 + 4 + 5000 =
          // 5184. Without that header the length stays 0 and the request ends at the mark.
          need = end + 4 + length;
        }
      }
      const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kAnswer.size()) +
                                 "\r\nContent-Type: application/json\r\n\r\n" + kAnswer;
      ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void CompareTwoPortraits(benchmark::State& state) {
  common::modularity::ModuleRegistrar registrar;
  registrar.Add<datatransfer::DataTransferProcess>(49);
  // Declared before the client, so it is destroyed after it and keeps listening for the client's
  // whole life.
  InstantServer server;
  TExtPortrait client;
  Json::Value settings;
  settings["url"] = server.Url();
  settings["mode"] = "service";
  if (!client.Configure(settings)) {
    state.SkipWithError("the client refused the local server");
    return;
  }
  portraittest::Portraits portraits;
  common::container::RclHolder input;
  input.add(portraits.add(6, 0, 640, 480));
  input.add(portraits.add(32, 1, 640, 480));

  std::vector<double> times;
  for (auto _ : state) {
    // A fresh holder for each pass, built outside the timed span, so a type 34 result found below
    // can only come from this comparison.
    common::container::RclHolder output;
    const auto start = std::chrono::steady_clock::now();
    const int32_t answer = client.Verify(input, output);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(answer);
    if (answer != 0 || output.findByType(34).empty()) {
      state.SkipWithError("no comparison result");
      break;
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  // A failure in the first pass leaves no times, and the indexing below needs at least one.
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  // With all 200 passes timed, the median is element 100 of the sorted times and this one is
  // element 180.
  state.counters["p90_ms"] = times[std::min(times.size() - 1, times.size() * 9 / 10)];
}
BENCHMARK(CompareTwoPortraits)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();

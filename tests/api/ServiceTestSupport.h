// Support of the service-client tests: the library's own data-transfer
// module registered for a test, and a scripted server on 127.0.0.1
// (support/recording_server.py) that records every request it gets.
#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "datatransfer/DataTransferProcess.h"
#include "modularity/ModuleRegistration.h"
#include "results/codecs/base64.h"
#include "support/LocalServers.h"

namespace servicetest {

// The data-transfer module (command 12900) for the life of the object.
class DataTransfer {
 public:
  DataTransfer() : registrar_(std::make_unique<common::modularity::ModuleRegistrar>()) {
    registrar_->Add<datatransfer::DataTransferProcess>(49);
  }
  ~DataTransfer() { registrar_.reset(); }

 private:
  std::unique_ptr<common::modularity::ModuleRegistrar> registrar_;
};

struct Request {
  std::string method;
  std::string path;
  nlohmann::json headers;
  std::string body;
};

class RecordingServer {
 public:
  // Plain HTTP, or TLS with the certificate and key files.
  explicit RecordingServer(const std::string& folder, const std::string& cert = "", const std::string& key = "")
      : log_(folder + "/requests.log"), script_(folder + "/script.json") {
    std::ofstream(log_, std::ios::trunc);
    std::vector<std::string> args{log_, script_};
    if (!cert.empty()) {
      args.push_back(cert);
      args.push_back(key);
    }
    server_ = std::make_unique<testservers::LocalServer>(
        std::string(TAVRIN_SOURCE_DIR) + "/tests/api/support/recording_server.py", args);
  }

  int Port() const { return server_->Port(); }
  std::string Url(const std::string& path = "", const std::string& scheme = "http") const {
    return server_->Url(scheme, path);
  }

  // Every request from now on gets this answer (for the path, when given).
  void Answer(int status, const std::string& body = "{}", double delaySeconds = 0, const std::string& path = "") {
    nlohmann::json entry{{"status", status}, {"body", body}, {"delay", delaySeconds}};
    script_json_[path.empty() ? "default" : path] = entry;
    std::ofstream(script_, std::ios::trunc) << script_json_.dump();
  }

  std::vector<Request> Requests() const {
    std::vector<Request> requests;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
      if (record.is_discarded()) continue;
      Base64Decoder decoder(record.value("body", std::string()));
      decoder.Decode();
      requests.push_back({record.value("method", std::string()), record.value("path", std::string()),
                          record.value("headers", nlohmann::json::object()), decoder.Result()});
    }
    return requests;
  }
  std::vector<std::string> Bodies() const {
    std::vector<std::string> bodies;
    for (const Request& r : Requests()) bodies.push_back(r.body);
    return bodies;
  }
  void Forget() const { std::ofstream(log_, std::ios::trunc); }
  // Waits until at least `count` requests were recorded; false after the
  // time-out.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Requests().size() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  std::string log_;
  std::string script_;
  nlohmann::json script_json_ = nlohmann::json::object();
  std::unique_ptr<testservers::LocalServer> server_;
};

// What Python's json.dumps(value, separators=(",", ":"), sort_keys=True)
// writes for the JSON text `value`.
inline std::string PythonCompact(const std::string& value) {
  char pattern[] = "/tmp/tavrin-json-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream(pattern) << value;
  const std::string command = std::string("/usr/bin/python3 -c 'import json,sys; "
                                          "sys.stdout.write(json.dumps(json.load(open(sys.argv[1])),"
                                          "separators=(\",\",\":\"),sort_keys=True))' ") +
                              pattern;
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  std::remove(pattern);
  return out;
}

}  // namespace servicetest

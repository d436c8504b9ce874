// The answers of the custom module request, as a host gets them from the
// loaded main library: an answer holds what its own request produced, and a
// command that did its work answers 0 with its output, whatever code of its
// own the module answered the request with.
//
// Each run below is a process of its own (tests/api/RequestHost.cpp) that
// loads the library, connects the virtual reader and sends its requests in
// order, so that what a request leaves behind meets only the requests of its
// run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Lumtar40.h"
#include "OwnInstallation.h"
#include "Scratch.h"
#include "modularity/BuiltinModuleTable.h"
#include "results/codecs/base64.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One answer of a run: the request's result and, when the output slot was
// set, the answer text.
struct Answer {
  int32_t result = 0;
  bool answered = false;
  std::string text;
  bool operator==(const Answer&) const = default;
};

// The requests of one run, and after it its answers (fewer when the host
// ended early) and how its process ended.
struct HostRun {
  std::string name;
  std::vector<std::string> requests;
  std::vector<Answer> answers;
  int status = -1;
  std::string log;
};

HostRun NewRun(std::string name, std::vector<std::string> requests = {}) {
  HostRun run;
  run.name = std::move(name);
  run.requests = std::move(requests);
  return run;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Base64Of(const fs::path& file) {
  const std::string bytes = ReadFile(file);
  EXPECT_FALSE(bytes.empty()) << file;
  return Base64Encoder(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).Result();
}

// The "images" member of a request with one page under white light.
std::string PageMember(const char* file) {
  return R"("images":[{"light":6,"pageIdx":0,"data":")" + Base64Of(fs::path(TAVRIN_TEST_DATA_DIR) / file) + "\"}]";
}

// A request of the command with the members `members` (without braces).
std::string Request(int32_t command, const std::string& members) {
  return "{\"command\":" + std::to_string(command) + (members.empty() ? "" : "," + members) + "}";
}

class RequestAnswers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = tavrin_test::RemoveAtExit(fs::temp_directory_path() /
                                      ("tavrin-request-answers-" + std::to_string(::getpid())));
    fs::create_directories(root_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    // An installation as the install step makes it, so that every module
    // starts and reads the pages beyond its first checks.
    const fs::path installation = root_ / "installation";
    ASSERT_TRUE(api_test::MakeOwnInstallation(installation.string(), [](const char* name, const std::string& value) {
      ::setenv(name, value.c_str(), 1);
    }));
    const fs::path data = fs::path(TAVRIN_SOURCE_DIR) / "data";
    fs::create_directories(installation / "auth");
    for (const auto& [folder, target] :
         {std::pair{data, installation}, std::pair{data / "auth", installation / "auth"}})
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || entry.path().filename() == "mrz_formats.json") continue;
        if (extension == ".dat" || extension == ".json" || extension == ".ini" || extension == ".dnn" ||
            extension == ".ls")
          fs::copy_file(entry.path(), target / entry.path().filename());
      }
    const std::string pack = "/usr/bin/python3 '" + std::string(TAVRIN_SOURCE_DIR) +
                             "/scripts/pack_archives.py' --folder '" + installation.string() + "' >/dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  // Runs every run, each in a process of its own, a few at a time.
  static void RunAll(std::vector<HostRun>& runs) {
    const size_t parallel = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 6);
    const std::string host = TAVRIN_REQUEST_HOST_PATH;
    const std::string library = std::string(TAVRIN_BIN_DIR) + "/libLumtar40.so";
    std::map<pid_t, size_t> running;
    size_t next = 0;
    auto stem = [](size_t i) { return root_ / ("run-" + std::to_string(i)); };
    auto wait = [&] {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, 0);
      auto it = running.find(pid);
      if (it == running.end()) return;
      HostRun& run = runs[it->second];
      run.status = status;
      run.answers = ReadAnswers(stem(it->second).string() + ".out");
      run.log = ReadFile(stem(it->second).string() + ".log");
      running.erase(it);
    };
    for (; next < runs.size(); ++next) {
      while (running.size() >= parallel) wait();
      const std::string in = stem(next).string() + ".in", out = stem(next).string() + ".out",
                        log = stem(next).string() + ".log";
      {
        std::ofstream file(in, std::ios::binary);
        for (const std::string& r : runs[next].requests) file << r << '\n';
      }
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
      char* argv[] = {const_cast<char*>(host.c_str()), const_cast<char*>(library.c_str()),
                      const_cast<char*>(in.c_str()), const_cast<char*>(out.c_str()), nullptr};
      pid_t pid = 0;
      const int spawned = ::posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, environ);
      posix_spawn_file_actions_destroy(&actions);
      ASSERT_EQ(spawned, 0) << host;
      running.emplace(pid, next);
    }
    while (!running.empty()) wait();
  }

  static std::vector<Answer> ReadAnswers(const std::string& file) {
    std::vector<Answer> answers;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      Answer a;
      long long length = -1;
      std::istringstream head(line);
      head >> a.result >> length;
      if (length >= 0) {
        a.answered = true;
        a.text.resize(static_cast<size_t>(length));
        in.read(a.text.data(), length);
        in.get();
      }
      answers.push_back(std::move(a));
    }
    return answers;
  }

  // The last lines of a run's log, for a failure message.
  static std::string Tail(const HostRun& run) {
    const size_t at = run.log.size() > 3000 ? run.log.rfind('\n', run.log.size() - 3000) : std::string::npos;
    return at == std::string::npos ? run.log : run.log.substr(at);
  }

  static fs::path root_;
};

fs::path RequestAnswers::root_;

// The passport specimen's MRZ, read by the MRZ detector through the
// request: the detector answers 8 (read confidently), and the request
// answers 0 with the MRZ the detector read.
TEST_F(RequestAnswers, PassportMrzThroughTheDetector) {
  const json truth = json::parse(ReadFile(fs::path(TAVRIN_TEST_DATA_DIR) / "mainproc/specimens/td3-passport.json"));
  std::string expected;
  for (const auto& line : truth["lines"]) expected += (expected.empty() ? "" : "^") + line.get<std::string>();
  std::vector<HostRun> runs{NewRun("2401", {Request(2401, PageMember("mainproc/specimens/td3-passport.jpg"))})};
  RunAll(runs);
  ASSERT_EQ(runs[0].status, 0) << Tail(runs[0]);
  ASSERT_EQ(runs[0].answers.size(), 1u);
  const Answer& answer = runs[0].answers[0];
  EXPECT_EQ(answer.result, 0);
  ASSERT_TRUE(answer.answered);
  const json list = json::parse(answer.text)["List"];
  std::string read;
  for (const auto& container : list) {
    if (container["result_type"] != 3) continue;
    for (const auto& field : container["DocVisualExtendedInfo"]["pArrayFields"])
      if (field["FieldType"] == 51) read = field["Buf_Text"].get<std::string>();
  }
  EXPECT_EQ(read, expected);
}

// Commands whose modules answer with a code of their own when they did
// their work: through the request each answers 0, with its output; the
// modules' other answers stay failures (54). One process sends the rows in
// order.
TEST_F(RequestAnswers, WorkDoneAnswersZero) {
  struct Case {
    int32_t command;
    std::string members;
    int32_t result;     // the request's answer
    uint32_t produced;  // a result type the answer holds, or 0
  };
  const std::string passport = PageMember("mainproc/specimens/td3-passport.jpg");
  const std::string card = PageMember("mainproc/specimens/td1-card.jpg");
  const std::vector<Case> cases = {
      {2403, passport, 0, 3},   // the MRZ read confidently: 8
      {2405, card, 0, 3},       // the ID-1 MRZ: 8
      {2410, passport, 0, 3},   // the old interface: 8
      {2411, card, 0, 0},       // a series frame read with a low score: 9
      {2406, passport, 0, 0},   // a series frame not confirmed yet: 12
      {2404, passport, 54, 0},  // no card access number: 5
      {14602, passport, 0, 1},  // the text map: 1
      {14603, passport, 0, 0},  // 1
      {657, "", 0, 0},          // the sample collection starts: 1
      {658, "", 54, 0},         // and ends with no sample collected: 2
      {314, "", 0, 0},          // the text reader's resets: 1
      {315, "", 0, 0},
      {12100, "", 0, 0},
      {12104, passport + R"(,"processParam":{"scenario":"Mrz"},"test":{"isLastFrame":true})", 0, 3},
      {12214, "", 0, 0},
  };
  std::vector<HostRun> runs{NewRun("work done")};
  for (const Case& c : cases) runs[0].requests.push_back(Request(c.command, c.members));
  RunAll(runs);
  ASSERT_EQ(runs[0].status, 0) << Tail(runs[0]);
  ASSERT_EQ(runs[0].answers.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].command);
    const Answer& answer = runs[0].answers[i];
    EXPECT_EQ(answer.result, cases[i].result);
    ASSERT_TRUE(answer.answered);
    if (cases[i].produced == 0) continue;
    const json list = json::parse(answer.text)["List"];
    EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                            [&](const json& c) { return c["result_type"] == cases[i].produced; }))
        << answer.text.substr(0, 300);
  }
}

// The chip module's settings commands answer the chip interface's no-error
// (1) when they took their settings: through the request each answers 0.
// The service settings need the chip interface started, which the first
// row does.
TEST_F(RequestAnswers, ChipSettingsTaken) {
  const std::string pfx = Base64Of(fs::path(TAVRIN_TEST_DATA_DIR) / "tcc/client.pfx");
  const std::string pass = ReadFile(fs::path(TAVRIN_TEST_DATA_DIR) / "tcc/pfx_pass.txt");
  const std::vector<std::pair<int32_t, std::string>> rows = {
      {12520, R"("rfid":{"paSensitiveCodes":[2147549440]})"},
      {12522, R"("tccParams":{"serviceUrl":"https://localhost:1/ta","pfxPassPhrase":")" + pass +
                  R"(","pfxCert":")" + pfx + "\"}"},
      {12523, R"("reprocParams":{"transID":"t1","serviceURL":"https://localhost:1/s","serverPublicKey":"a",)"
              R"("clientPrivateKey":"b","clientPublicKey":"c"})"},
  };
  std::vector<HostRun> runs{NewRun("chip settings")};
  for (const auto& [command, members] : rows) runs[0].requests.push_back(Request(command, members));
  RunAll(runs);
  ASSERT_EQ(runs[0].status, 0) << Tail(runs[0]);
  ASSERT_EQ(runs[0].answers.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(runs[0].answers[i].result, 0) << rows[i].first;
    EXPECT_TRUE(runs[0].answers[i].answered) << rows[i].first;
  }
}


}  // namespace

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

// Commands whose modules answer with a code of their own: through the
// request each answers 0 with its output where it did its work, 64 where
// it took a frame of a series that is not finished yet, and 54 with an
// empty list where it failed or made nothing. One process sends the rows
// in order.
TEST_F(RequestAnswers, WorkDoneAnswersZero) {
  struct Case {
    int32_t command;
    std::string members;
    int32_t result;     // the request's answer
    uint32_t produced;  // a result type the answer holds, or 0
  };
  const std::string passport = PageMember("mainproc/specimens/td3-passport.jpg");
  const std::string card = PageMember("mainproc/specimens/td1-card.jpg");
  const std::string description =
      R"("List":[{"result_type":68,"page_idx":0,"light":0,"list_idx":0,)"
      R"("DocumentJsonDesc":{"document":{"number":424242,"caption":"added"}}}])";
  const std::vector<Case> cases = {
      {2403, passport, 0, 3},   // the MRZ read confidently: 8
      {2405, card, 0, 3},       // the ID-1 MRZ: 8
      {2410, passport, 0, 3},   // the old interface: 8
      {2411, card, 54, 0},      // a series frame read with a low score, nothing reported: 9
      {2406, passport, 64, 0},  // a series frame not confirmed yet: 12, going on
      {2404, passport, 54, 0},  // no card access number: 5
      {14602, passport, 0, 1},  // the text map: 1
      {14603, passport, 54, 0}, // no map made: 1 all the same
      {14602, "", 54, 0},       // no image: 1 all the same
      {657, "", 0, 0},          // the sample collection starts: 1
      {658, "", 54, 0},         // and ends with no sample collected: 2
      {314, "", 0, 0},          // the text reader's resets: 1
      {315, "", 0, 0},
      {2704, description, 0, 0},  // the description stored: 1
      {2700, R"("id":424242)", 0, 64},
      {2704, "", 54, 0},          // nothing to store
      // Reads whose work is their output, on a page or a list that gives
      // them nothing: each module answers 0 all the same.
      {2281, passport, 54, 0},  // no barcode on the page
      {2251, passport, 54, 0},
      {13401, "", 54, 0},       // no page image to cut fields from
      {12508, "", 54, 0},       // no chip was read
      {12510, "", 54, 0},       // no chip session
      // A frame of the location series: -20607 while the frames have not
      // settled the position, going on.
      {523, passport, 64, 0},
      {12100, "", 0, 0},
      // The finish query's answer is its code: 0 while no time-out ran out
      // and no end was forced (going on), 1 once the last frame forced it.
      {12214, "", 64, 0},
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

// The twice-in-a-row table: every command the request serves, with the
// inputs its requests carry. Each command is sent twice in one process,
// first with the inputs of one page, then with those of another, and the
// second answer must be the one the second request gets where the first
// was never sent. A command whose purpose is to change what later requests
// get (a start-up, settings, data loaded, a state the module builds over a
// series of frames) says so in `laterEffect` and is left out of the runs.
enum class Data {
  None,           // nothing but the command
  Page,           // one page image under white light
  Results,        // the results of processing that page (its image among them)
  BarcodePage,    // one page holding a barcode: a 2D code, then a PDF417
  Barcode1D,      // one page holding a linear barcode
  Barcode2D,      // one page holding a 2D code
  Pdf417,         // one page holding a PDF417
  BarcodeJson,    // a barcode payload given as JSON
  BarcodeResult,  // the barcode container that payload gives
};

struct Row {
  int32_t command;
  Data data;
  const char* members = "";      // further members of both requests
  const char* laterEffect = nullptr;
  // The processing of a page adds to the results of its document until a
  // new document starts: each request of the row starts one first.
  bool newDocument = false;
};

const Row kRows[] = {
    // The framework: logging on and off, the session log.
    {203, Data::None}, {204, Data::None}, {207, Data::None},
    // Image quality.
    {106, Data::Page}, {107, Data::Page}, {108, Data::Page}, {109, Data::Page}, {110, Data::Page}, {112, Data::Page},
    {113, Data::Page}, {114, Data::Page}, {115, Data::Page}, {116, Data::Page},
    // Document location.
    {209, Data::Page, "", "the extra settings of later locations"},
    {511, Data::Page}, {520, Data::Page},
    {522, Data::Page, "", "the additional document groups of later locations"},
    {523, Data::Page}, {525, Data::Page}, {526, Data::Page},
    // The text reader.
    {300, Data::Results}, {303, Data::Results}, {304, Data::Results}, {306, Data::Results},
    {307, Data::Results, "", "the sub-field table of later readings, when none was loaded"},
    {308, Data::Results},
    {309, Data::Results, "", "the process parameters and field filters of later readings"},
    {311, Data::Results}, {313, Data::Results}, {314, Data::Results}, {315, Data::Results},
    {317, Data::Results, "", "the language networks of later readings"},
    {319, Data::Results},
    // Faces.
    {401, Data::Page}, {402, Data::Page},
    // Lexical analysis.
    {650, Data::Results}, {651, Data::Results},
    {652, Data::Results, "", "the sub-field table of later analyses, when none was loaded"},
    {654, Data::Results}, {656, Data::Results},
    {657, Data::Results, "", "starts the collection of the samples later colour checks give"},
    {658, Data::Results, "", "ends the collection, answering the samples of the colour checks since its start"},
    {659, Data::Results}, {660, Data::Results},
    // Authenticity checks.
    {700, Data::Results}, {701, Data::Results}, {702, Data::Results}, {800, Data::Results}, {801, Data::Results},
    {802, Data::Results}, {900, Data::Results},
    {903, Data::Results, "", "the reference statistics of later checks"},
    {904, Data::Results, "", "the references of later checks"},
    {905, Data::Results, "", "the references of later checks"},
    {907, Data::Results, "", "the references of later checks"},
    {908, Data::Results, "", "the references of later checks"},
    {911, Data::Results}, {912, Data::Results}, {913, Data::Results}, {914, Data::Results}, {936, Data::Results},
    {937, Data::Results},
    {945, Data::Results, "", "the references of later checks"},
    {1200, Data::Results},
    {1201, Data::Results, "", "the parameters of later checks"},
    {1202, Data::Results},
    {1203, Data::Results, "", "the areas later checks whiten"},
    {1630, Data::Results}, {1700, Data::Results}, {1701, Data::Results}, {1703, Data::Results}, {1705, Data::Results},
    {1800, Data::Results}, {1801, Data::Results}, {1802, Data::Results}, {1820, Data::Results}, {1821, Data::Results},
    {1822, Data::Results}, {1824, Data::Results}, {2000, Data::Results}, {2001, Data::Results}, {2002, Data::Results},
    {2650, Data::Results}, {2651, Data::Results}, {2652, Data::Results}, {2653, Data::Results}, {2654, Data::Results},
    {2655, Data::Results},
    {2656, Data::Results, "", "a frame of a series: the frames' hologram detections add up until its end"},
    {2657, Data::Results, "", "a frame of a series: the frames' hologram detections add up until its end"},
    {2658, Data::Results, "", "ends the series of frames, answering their result"},
    {2665, Data::Results}, {2666, Data::Results}, {2667, Data::Results}, {2668, Data::Results}, {2671, Data::Results},
    {13500, Data::Results, "", "the parameters of later authenticity checks"},
    {13502, Data::Results}, {13505, Data::Results}, {13550, Data::Results}, {13551, Data::Results},
    {13552, Data::Results}, {14801, Data::Results}, {14802, Data::Results}, {14803, Data::Results},
    // Payload conversion.
    {1100, Data::BarcodeResult}, {1101, Data::BarcodeResult}, {1102, Data::BarcodeResult},
    {1103, Data::BarcodeResult}, {1104, Data::BarcodeResult}, {1105, Data::BarcodeResult},
    // Binding, photo position, the document type.
    {1300, Data::Results}, {1301, Data::Results}, {1304, Data::Results}, {1500, Data::Results}, {1501, Data::Results},
    {1601, Data::Results},
    {2501, Data::Results, "", "the data files it reads from the request serve later recognitions"},
    {2502, Data::Results, "", "the database records of later recognitions"},
    {2503, Data::Results},
    {2508, Data::Results, "", "the recognition options and masks of later recognitions"},
    {2509, Data::Results, "", "frees the recognition's database and network for later recognitions"},
    {2510, Data::Results},
    {2511, Data::Results, "", "the data files it reads from the request serve later recognitions"},
    {2514, Data::Results}, {2700, Data::Results},
    {2704, Data::Results, "", "the descriptions it adds serve later requests"},
    // Colour compensation.
    {1900, Data::Page}, {1901, Data::Page}, {1902, Data::Page}, {1903, Data::Page}, {1904, Data::Page},
    {1910, Data::Page}, {1911, Data::Page},
    {1912, Data::Page, "", "starts the hologram image that later frames add to"},
    {1913, Data::Page, "", "a frame of a series: the hologram image adds the frames since its start"},
    {1914, Data::Page},
    // Barcodes.
    {2200, Data::Pdf417}, {2201, Data::Pdf417},
    {2202, Data::Pdf417, "", "a frame of a series: the frames' barcodes add up until a reset"},
    {2203, Data::Pdf417}, {2250, Data::Barcode1D}, {2251, Data::Barcode1D}, {2252, Data::Barcode1D},
    {2253, Data::Barcode1D, "", "a frame of a series: the frames' barcodes add up until a reset"},
    {2270, Data::Barcode2D}, {2271, Data::Barcode2D},
    {2272, Data::Barcode2D, "", "a frame of a series: the frames' barcodes add up until a reset"},
    {2280, Data::BarcodePage}, {2281, Data::BarcodePage},
    {2282, Data::BarcodePage, "", "a frame of a series: the frames' barcodes add up until a reset"},
    {2283, Data::BarcodeJson}, {14700, Data::BarcodePage}, {14701, Data::BarcodePage}, {14702, Data::BarcodePage},
    // The MRZ.
    {2401, Data::Page},
    {2402, Data::Page, "", "a frame of a series: the frames confirm the MRZ until a new document or page"},
    {2403, Data::Page}, {2404, Data::Page}, {2405, Data::Page},
    {2406, Data::Page, "", "a frame of a series: the frames confirm the MRZ until a new document or page"},
    {2407, Data::Results}, {2408, Data::Results}, {2409, Data::Page}, {2410, Data::Page},
    {2411, Data::Page, "", "a frame of a series: the frames confirm the MRZ until a new document or page"},
    {2412, Data::Results}, {14400, Data::Results}, {14401, Data::Results}, {14402, Data::Results},
    {14500, Data::Page}, {14501, Data::Page}, {14502, Data::Page}, {14600, Data::Page}, {14602, Data::Page},
    {14603, Data::Page}, {14604, Data::Page},
    // The processing manager and its default scenarios.
    {12100, Data::Page, "", "the start-up of every later request"},
    {12101, Data::Page, R"("processParam":{"scenario":"FullProcess"})", nullptr, true},
    {12102, Data::Page, R"("processParam":{"scenario":"FullProcess"})", nullptr, true},
    {12103, Data::Page, "", "the resources of later requests"},
    {12104, Data::Page, R"("processParam":{"scenario":"FullProcess"})", nullptr, true},
    {12105, Data::Page}, {12106, Data::Page},
    {12107, Data::Page, "", "frees every module for later requests"},
    {12108, Data::Results, "", nullptr, true},
    {12109, Data::Page}, {12110, Data::Page},
    {12111, Data::Results, "", nullptr, true},
    {12112, Data::Page},
    {12113, Data::Results, "", "the certificates it adds serve later chip readings"},
    {12114, Data::Page, "", "clears the certificates of later chip readings"},
    {12116, Data::Page, "", "the database of later recognitions"},
    {12118, Data::Page}, {12119, Data::Page}, {12120, Data::Page},
    {12122, Data::Page, "", "ends the package the requests before it filled"},
    {12125, Data::Page, "", "the backend transaction of later requests"},
    {12127, Data::Page, "", "clears the package and transaction of later requests"},
    {12128, Data::Page, "", "starts a new page for the next request"},
    {12201, Data::Page, R"("processParam":{"scenario":"FullProcess"})", nullptr, true},
    {12202, Data::Page, R"("processParam":{"scenario":"FullProcess"})", nullptr, true},
    {12203, Data::Page},
    {12204, Data::Page, R"("processParam":{"scenario":"FullProcess"})", nullptr, true},
    {12205, Data::Page}, {12206, Data::Page}, {12209, Data::Page},
    {12210, Data::Page, "", "frees the scenario steps for later requests"},
    {12212, Data::Page},
    {12213, Data::Results, "", nullptr, true},
    {12214, Data::Page},
    {12217, Data::Results, "", nullptr, true},
    {12500, Data::Results, "", nullptr, true},
    // Calibration.
    {12400, Data::Page, "", "the calibration settings of later corrections"},
    {12401, Data::Page, "", "the calibration of later corrections"},
    {12402, Data::Page},
    {12403, Data::Page, "", "the calibration data of later corrections"},
    {12404, Data::Page}, {12405, Data::Page}, {12406, Data::Page}, {12407, Data::Page},
    {12408, Data::Page, "", "the zoom data of later corrections"},
    {12409, Data::Page}, {12410, Data::Page}, {12411, Data::Page}, {12412, Data::Page}, {12413, Data::Page},
    {12414, Data::Page, "", "the calibration settings of later corrections"},
    {12415, Data::Page}, {12417, Data::Page},
    // The chip.
    {12502, Data::None, "", "frees the chip library for later chip commands"},
    {12508, Data::None}, {12510, Data::None}, {12513, Data::None}, {12514, Data::None}, {12515, Data::None},
    {12516, Data::Results, "", "the certificates it adds serve later chip readings"},
    {12517, Data::None, "", "clears the certificates of later chip readings"},
    {12519, Data::BarcodeResult},
    {12520, Data::None, "", "the chip settings of later readings"},
    {12521, Data::None, "", "frees the chip library for later chip commands"},
    {12522, Data::None, "", "the chip settings of later readings"},
    {12523, Data::None, "", "the chip settings of later readings"},
    {12527, Data::None},
    // The rest.
    {12700, Data::Page, R"("processParam":{"singleImageProcess":true})"},
    {12900, Data::None}, {12901, Data::None},
    {12902, Data::None, "", "the data-transfer settings of later requests"},
    {12905, Data::None},
    {13200, Data::Results, "", "the data file it reads from the request serves later checks"},
    {13400, Data::Results}, {13401, Data::Results}, {13700, Data::None}, {13800, Data::None}, {13801, Data::None},
    {14200, Data::None, "", "opens the database that later blacklist checks read"},
    {14201, Data::Results}, {14202, Data::Results},
    {15501, Data::Results}, {15502, Data::Results},
    {15505, Data::Results}, {15700, Data::None}, {15701, Data::None}, {15702, Data::None}, {15704, Data::None},
    {15705, Data::None},
};

// The commands the loaded library answers, the framework's among them.
std::set<int32_t> AnsweredCodes() {
  std::set<int32_t> codes{200, 201, 202, 203, 204, 205, 206, 207, 12100};
  for (const auto& row : common::modularity::BuiltinModuleTable())
    for (int32_t c : row.commands) codes.insert(c);
  return codes;
}

// The module whose rows a command's row joins: the first module of the
// library that answers it (the processing manager for its start-up, which
// its table row does not list), or the framework.
std::string ModuleOf(int32_t command) {
  for (const auto& row : common::modularity::BuiltinModuleTable())
    if (std::find(row.commands.begin(), row.commands.end(), command) != row.commands.end())
      return std::string(row.className);
  return command >= 12100 && command <= 12199 ? "procmgr::ProcMgr" : "framework";
}

// The table has a row for every command the request serves, and for no
// other: a command the request refuses answers 12 and leaves the output
// slot empty; the face service's command, served, answers 26 on the virtual
// reader before any module sees it.
TEST_F(RequestAnswers, TheTwiceTableNamesEveryServedCommand) {
  const std::set<int32_t> codes = AnsweredCodes();
  std::vector<HostRun> runs{NewRun("every command")};
  for (int32_t c : codes) runs[0].requests.push_back(Request(c, ""));
  RunAll(runs);
  ASSERT_EQ(runs[0].status, 0) << Tail(runs[0]);
  ASSERT_EQ(runs[0].answers.size(), codes.size());
  std::set<int32_t> served, rows;
  size_t i = 0;
  for (int32_t c : codes) {
    const Answer& a = runs[0].answers[i++];
    if (a.answered || a.result == ZOMA_Error_NotAvailable) served.insert(c);
  }
  for (const Row& row : kRows) EXPECT_TRUE(rows.insert(row.command).second) << row.command << " has two rows";
  for (int32_t c : served) EXPECT_TRUE(rows.count(c)) << c << " is served and has no row";
  for (int32_t c : rows) EXPECT_TRUE(served.count(c)) << c << " has a row and is not served";
}

// The number of groups the twice-in-a-row table's commands are run in.
constexpr size_t kGroups = 8;

TEST_F(RequestAnswers, EachAnswerIsItsRequestsOwn) {
  // The pages of the two requests of a row (two passports of the document
  // database, recognised, with their MRZ, text and barcodes read), what
  // processing each gives (the results a host hands on to the modules' own
  // commands), barcodes and a barcode payload (the two specimens' MRZ).
  const std::string pages[2] = {PageMember("doctype/pages/1001.jpg"),
                                PageMember("doctype/pages/personalised-td3.jpg")};
  const std::string barcodePages[2] = {PageMember("barcodes2d/public/aztec-1/7.png"),
                                       PageMember("pdf417-public/pdf417-1/01.png")};
  const std::string linear[2] = {PageMember("barcodes1d/code128-1/1.png"), PageMember("barcodes1d/code39-1/1.png")};
  const std::string twoD[2] = {PageMember("barcodes2d/public/aztec-1/7.png"),
                               PageMember("barcodes2d/public/datamatrix-1/0123456789.png")};
  const std::string pdf417[2] = {PageMember("pdf417-public/pdf417-1/01.png"),
                                 PageMember("pdf417-public/pdf417-1/02.png")};
  std::string payloads[2];
  for (int i = 0; i < 2; ++i) {
    const char* specimen = i == 0 ? "td3-passport.json" : "td1-card.json";
    const json truth = json::parse(ReadFile(fs::path(TAVRIN_TEST_DATA_DIR) / "mainproc/specimens" / specimen));
    for (const auto& line : truth["lines"]) payloads[i] += line.get<std::string>();
  }
  std::vector<HostRun> first(2);
  for (int i = 0; i < 2; ++i) {
    first[i].name = "results of page " + std::to_string(i);
    first[i].requests = {Request(12100, ""),
                         Request(12104, pages[i] + R"(,"processParam":{"scenario":"FullProcess"})"),
                         Request(2283, R"("barcodeData":{"type":"bct_PDF417","data":")" + payloads[i] + "\"}")};
  }
  RunAll(first);
  std::map<Data, std::pair<std::string, std::string>> members;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(first[i].status, 0) << Tail(first[i]);
    ASSERT_EQ(first[i].answers.size(), 3u);
    for (int a : {1, 2}) ASSERT_EQ(first[i].answers[a].result, 0) << first[i].name << ", request " << a;
    json results = json::parse(first[i].answers[1].text)["List"];
    ASSERT_FALSE(results.empty());
    const json barcode = json::parse(first[i].answers[2].text)["List"];
    ASSERT_FALSE(barcode.empty());
    auto set = [&](Data data, const std::string& text) {
      (i == 0 ? members[data].first : members[data].second) = text;
    };
    set(Data::None, "");
    set(Data::Page, pages[i]);
    set(Data::Results, "\"List\":" + results.dump());
    set(Data::BarcodePage, barcodePages[i]);
    set(Data::Barcode1D, linear[i]);
    set(Data::Barcode2D, twoD[i]);
    set(Data::Pdf417, pdf417[i]);
    set(Data::BarcodeJson, R"("barcodeData":{"type":"bct_PDF417","data":")" + payloads[i] + "\"}");
    set(Data::BarcodeResult, "\"List\":" + barcode.dump());
  }

  // Two runs for each group of commands, each starting up as a host does:
  // in one, each command's two requests follow each other in table order;
  // in the other, each command's second request alone, in the reverse
  // order. What comes before a command's second request in one run (the
  // start-up and a new document aside) is never sent before it in the
  // other, so an answer that both give alike is the request's own.
  auto request = [&](const Row& row, bool second) {
    const auto& [a, b] = members.at(row.data);
    std::string m = second ? b : a;
    if (*row.members) m += (m.empty() ? "" : ",") + std::string(row.members);
    return Request(row.command, m);
  };
  // The modules' rows go to a few groups, each module's rows together, so
  // that few processes start up.
  std::map<std::string, std::vector<const Row*>> byModule;
  std::vector<std::string> modules;
  for (const Row& row : kRows) {
    if (row.laterEffect != nullptr) continue;
    const std::string module = ModuleOf(row.command);
    if (byModule[module].empty()) modules.push_back(module);
    byModule[module].push_back(&row);
  }
  std::map<std::string, std::vector<const Row*>> groups;
  for (size_t m = 0; m < modules.size(); ++m) {
    auto& group = groups["group " + std::to_string(m % kGroups)];
    group.insert(group.end(), byModule[modules[m]].begin(), byModule[modules[m]].end());
  }
  // A group's rows, and where the answers to compare are in its two runs.
  struct Compared {
    const Row* row;
    size_t again, alone;
  };
  std::vector<HostRun> runs;
  std::vector<std::vector<Compared>> order;
  for (const auto& [group, rows] : groups) {
    HostRun twice = NewRun(group + ", twice"), once = NewRun(group + ", once");
    std::vector<Compared> compared;
    for (HostRun* run : {&twice, &once}) run->requests.push_back(Request(12100, ""));
    auto send = [&](HostRun& run, const Row& row, bool second) {
      if (row.newDocument) run.requests.push_back(Request(12105, ""));
      run.requests.push_back(request(row, second));
      return run.requests.size() - 1;
    };
    for (const Row* row : rows) {
      send(twice, *row, false);
      compared.push_back({row, send(twice, *row, true), 0});
    }
    for (size_t r = rows.size(); r-- > 0;) compared[r].alone = send(once, *rows[r], true);
    runs.push_back(std::move(twice));
    runs.push_back(std::move(once));
    order.push_back(std::move(compared));
  }
  RunAll(runs);
  size_t produced = 0, compared = 0;
  for (size_t g = 0; g < order.size(); ++g) {
    const HostRun& twice = runs[2 * g];
    const HostRun& once = runs[2 * g + 1];
    EXPECT_EQ(twice.status, 0) << twice.name << Tail(twice);
    EXPECT_EQ(once.status, 0) << once.name << Tail(once);
    if (twice.answers.size() != twice.requests.size() || once.answers.size() != once.requests.size()) {
      ADD_FAILURE() << twice.name << ": " << twice.answers.size() << " and " << once.answers.size() << " answers";
      continue;
    }
    for (const Compared& c : order[g]) {
      const Answer& again = twice.answers[c.again];
      const Answer& alone = once.answers[c.alone];
      ++compared;
      if (alone.answered && alone.text.size() > 21) ++produced;
      if (again == alone) continue;
      size_t at = 0;
      while (at < again.text.size() && at < alone.text.size() && again.text[at] == alone.text[at]) ++at;
      ADD_FAILURE() << "command " << c.row->command << ": after its first request it answers " << again.result
                    << " with " << again.text.size() << " characters, alone " << alone.result << " with "
                    << alone.text.size() << "; they differ from character " << at << ": ..."
                    << again.text.substr(at > 80 ? at - 80 : 0, 240) << " / ..."
                    << alone.text.substr(at > 80 ? at - 80 : 0, 240);
    }
  }
  std::printf("%zu commands compared, %zu of them answering with containers\n", compared, produced);
}

}  // namespace

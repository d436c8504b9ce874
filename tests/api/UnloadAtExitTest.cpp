// A host that ends with the libraries loaded. The host program (UnloadHost.cpp)
// loads the main library with dlopen, drives it to a stage and then either
// frees it (_Free, dlclose) or returns from main at once; either way the
// process must end with 0: whatever the libraries run at unload or exit
// touches no object that static destruction has already destroyed, and no
// thread of theirs is still running once their static objects are gone
// (the host checks, 4 otherwise), nor while one of their static objects is
// destroyed (5). Each case is a process of its own; under
// the sanitizers a use after free there ends it with an error.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ProgramFolder.h"
#include "Scratch.h"
#include "korvane/KorvaneTestReaders.h"

namespace {

struct Case {
  const char* stage;
  const char* ending;  // "free": _Free and dlclose; "return": main returns
  // The reader list holds a simulated own reader with live video (the
  // reader library's stand-in in a program folder of the test's own), which
  // the reader stage connects: its threads and the main library's video
  // thread run.
  bool ownReader = false;
};

constexpr Case kCases[] = {
    {"none", "free"},       {"none", "return"},   {"initialize", "free"}, {"initialize", "return"},
    {"reader", "free"},     {"reader", "return"}, {"page", "free"},       {"page", "return"},
    {"custom", "free"},     {"custom", "return"},   {"info", "free"},       {"info", "return"},
    // The travel-data connector has tried a service that is down.
    {"iata", "free"},       {"iata", "return"},
    {"reader", "free", true}, {"reader", "return", true},
};

class UnloadAtExitTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    root_ = tavrin_test::RemoveAtExit(std::filesystem::temp_directory_path() /
                                      ("tavrin-unload-test-" + std::to_string(::getpid())));
    for (const char* folder : {"registry", "data", "run"}) std::filesystem::create_directories(root_ / folder);
    api_test::MakeProgramFolder(root_ / "program", TAVRIN_BIN_DIR, TAVRIN_KORVANESIM_PATH);
    nlohmann::json reader = korvane_test::Reader("53", 0xE315, 1);
    reader["flags"] = 0x4;  // live-video reports
    korvane_test::WriteReaders(root_ / "program", nlohmann::json::array({reader}));
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }

  // Runs the host program; its wait status.
  static int RunHost(const Case& c) {
    const std::string page = std::string(TAVRIN_TEST_DATA_DIR) + "/mainproc/specimens/td3-passport.png";
    const pid_t child = ::fork();
    if (child == 0) {
      // A settings registry and data folder of the test's own.
      ::setenv("TAVRIN_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
      const std::string bin = c.ownReader ? (root_ / "program").string() : TAVRIN_BIN_DIR;
      ::execl(TAVRIN_UNLOAD_HOST_PATH, TAVRIN_UNLOAD_HOST_PATH, bin.c_str(), c.stage, c.ending, page.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (child < 0) return -1;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  static std::filesystem::path root_;
};

std::filesystem::path UnloadAtExitTest::root_;

TEST_P(UnloadAtExitTest, TheProcessEndsWithZero) {
  const Case& c = GetParam();
  const int status = RunHost(c);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // 5: a static object of the libraries was destroyed while a thread of
  // theirs still ran; 4: a library thread outlived the static objects; 3: a
  // step before the stage failed; 2: the host could not load.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(StagesAndEndings, UnloadAtExitTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.stage) + (info.param.ownReader ? "_own_" : "_") +
                                  info.param.ending;
                         });

}  // namespace

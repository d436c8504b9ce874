// Every module command of the loaded main library through the custom module
// request, as a host sends it: once with a page image and once with no
// containers. The request can hand a command only its container list, so
// the commands whose pointers carry something else (a function, one
// container, a raw image or video frame, a path, a number, a record of
// their own, a number written into the output slot) answer 12 and reach no
// module; every other command answers as its module does. Nothing crashes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Lumtar40.h"
#include "OwnInstallation.h"
#include "Scratch.h"
#include "modularity/BuiltinModuleTable.h"
#include "results/codecs/base64.h"

namespace {

// The commands whose data pointers are not container lists, with what they
// read or write instead.
struct Refused {
  int32_t command;
  const char* carries;
};
constexpr Refused kRefused[] = {
    {200, "the log function"},
    {201, "the notification function"},
    {202, "the file-path function"},
    {501, "a switch in the pointer itself"},
    {521, "a switch in the pointer itself"},
    {902, "the teach mode in the output pointer"},
    {909, "the teaching request's text through the output pointer"},
    {910, "the mask image through the output pointer"},
    {915, "a pattern data record"}, {916, "a pattern data record"}, {917, "a pattern data record"},
    {918, "a pattern data record"}, {919, "a pattern data record"}, {920, "a pattern data record"},
    {921, "a pattern data record"}, {922, "a pattern data record"}, {923, "a pattern data record"},
    {924, "a pattern data record"}, {925, "a pattern data record"}, {926, "a pattern data record"},
    {927, "a pattern data record"}, {928, "a pattern data record"}, {929, "a pattern data record"},
    {930, "a pattern data record"}, {931, "a pattern data record"}, {932, "a pattern data record"},
    {933, "a pattern data record"}, {934, "a pattern data record"}, {935, "a pattern data record"},
    {942, "a pattern data record"}, {943, "a pattern data record"}, {944, "a pattern data record"},
    {1000, "one raw image"},
    {1302, "a setting's code in the pointer, its value written as a number"},
    {1303, "a setting's code in the pointer, its value read as a number"},
    {1602, "one container"},
    {1702, "the element data as a bare block of the text pointer"},
    {1806, "the fibre description's exchange record"},
    {1823, "the settings file's path"},
    {12121, "bytes of back-end data"},
    // These two take their bytes from a byte-array container of the request,
    // of the size its parameters name; a request with neither is refused.
    {12123, "a package's bytes"},
    {12126, "a message's bytes"},
    {12525, "a block of signed parts; a result record written"},
    {12528, "a raw command record"},
    {12903, "a text written into the output slot"},
    {15703, "the scanner's data callback"},
};

// Commands left out of the run, each with its reason.
struct LeftOut {
  int32_t command;
  const char* reason;
};
constexpr LeftOut kLeftOut[] = {
    // The release of every module: the commands after it would meet
    // released modules only. Its kinds are lists; it runs last, below.
    {206, "releases every module"},
};

// Commands a module of the library answers beyond its row of the built-in
// table: the processing manager's start-up. (The reader library's video
// sensor, 1400-1406, lives on that library's own orchestrator, which the
// request does not reach.)
constexpr int32_t kBeyondTheTable[] = {12100};

class ModuleCommandsThroughTheRequest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = tavrin_test::RemoveAtExit(std::filesystem::temp_directory_path() /
                                      ("tavrin-module-commands-" + std::to_string(::getpid())));
    std::filesystem::create_directories(root_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    // An installation of its own with the MRZ formats archive, so that the
    // modules that need it start and run on the page.
    ASSERT_TRUE(api_test::MakeOwnInstallation((root_ / "installation").string(),
                                              [](const char* name, const std::string& value) {
                                                ::setenv(name, value.c_str(), 1);
                                              }));
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }

  void SetUp() override {
    handle_ = ::dlopen((std::string(TAVRIN_BIN_DIR) + "/libLumtar40.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    initialize_ = reinterpret_cast<decltype(&_Initialize)>(::dlsym(handle_, "_Initialize"));
    free_ = reinterpret_cast<decltype(&_Free)>(::dlsym(handle_, "_Free"));
    execute_ = reinterpret_cast<decltype(&_ExecuteCommand)>(::dlsym(handle_, "_ExecuteCommand"));
    ASSERT_TRUE(initialize_ && free_ && execute_);
    ASSERT_EQ(initialize_(nullptr, 0), 0);
    ASSERT_EQ(execute_(ZOMA_Command_Device_RefreshList, 0, 0), 0);
    ASSERT_EQ(execute_(ZOMA_Command_Device_Connect, 0, 0), 0);
  }
  void TearDown() override {
    if (free_) free_();
    if (handle_) ::dlclose(handle_);
  }

  int32_t Request(const std::string& request) {
    const char* answer = nullptr;
    return execute_(ZOMA_Command_CustomProcess, reinterpret_cast<intptr_t>(request.c_str()),
                    reinterpret_cast<intptr_t>(&answer));
  }

  // A small page as the request carries it.
  static std::string PageImage() {
    cv::Mat page(48, 64, CV_8UC3);
    cv::theRNG().state = 11;
    cv::randu(page, 0, 255);
    std::vector<uint8_t> png;
    EXPECT_TRUE(cv::imencode(".png", page, png));
    return R"("images":[{"light":6,"page_idx":0,"data":")" + Base64Encoder(png.data(), png.size()).Result() + "\"}]";
  }

  // Every code a module of the library answers, and the framework's own.
  static std::set<int32_t> Commands() {
    std::set<int32_t> codes{200, 201, 202, 203, 204, 205, 207};
    for (const auto& row : common::modularity::BuiltinModuleTable())
      for (int32_t c : row.commands) codes.insert(c);
    for (int32_t c : kBeyondTheTable) codes.insert(c);
    for (const LeftOut& l : kLeftOut) codes.erase(l.command);
    return codes;
  }

  static bool IsRefused(int32_t command) {
    for (const Refused& r : kRefused)
      if (r.command == command) return true;
    return false;
  }

  void* handle_ = nullptr;
  decltype(&_Initialize) initialize_ = nullptr;
  decltype(&_Free) free_ = nullptr;
  decltype(&_ExecuteCommand) execute_ = nullptr;
  static std::filesystem::path root_;
};

std::filesystem::path ModuleCommandsThroughTheRequest::root_;

TEST_F(ModuleCommandsThroughTheRequest, OnlyCommandsThatTakeListsRun) {
  const std::string page = PageImage();
  for (const std::string& containers : {"," + page, std::string()}) {
    SCOPED_TRACE(containers.empty() ? "no containers" : "a page image");
    for (int32_t command : Commands()) {
      SCOPED_TRACE(command);
      const int32_t result = Request(R"({"command":)" + std::to_string(command) + containers + "}");
      if (IsRefused(command)) {
        EXPECT_EQ(result, ZOMA_Error_InvalidParameter);
      } else {
        EXPECT_NE(result, ZOMA_Error_InvalidParameter);
      }
    }
    // Still answering after all of them.
    EXPECT_EQ(Request(R"({"command":"none"})"), 0);
  }
  // The release of the modules last, with lists as its kinds.
  EXPECT_NE(Request(R"({"command":206,)" + page + "}"), ZOMA_Error_InvalidParameter);
}

}  // namespace

// The module commands of the main library that the host's custom module
// request may call, as the tests of the loaded library review them, an
// installation in which every module starts, and a fixture that loads the
// library there.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Lumtar40.h"
#include "OwnInstallation.h"
#include "Scratch.h"
#include "modularity/BuiltinModuleTable.h"

namespace api_test {

namespace callable {

// The commands each module of the library declares callable through the
// request, by the module's class. A module that declares another one, or
// stops declaring one, fails the table below until its row here says so:
// the row is the reviewed word on what the command reads.
const std::map<std::string_view, std::set<int32_t>> kCallable = {
    {"graphics_lib::GraphicsProcess", {13400, 13401}},
    {"dbblacklist::DbBlacklist", {14200, 14201, 14202}},
    {"procmgrdefault::ProcMgrDefault",
     {12201, 12202, 12203, 12204, 12205, 12206, 12209, 12210, 12212, 12213, 12214, 12217, 12500}},
    {"procmgr::ProcMgr", {12100, 12101, 12102, 12103, 12104, 12105, 12106, 12107, 12108, 12109, 12110, 12111,
                          12112, 12113, 12114, 12116, 12118, 12119, 12120, 12122, 12125, 12127, 12128}},
    {"mdlr::MDLReaderProcess", {}},
    {"CCodes2D", {2270, 2271, 2272}},
    {"pdf417reader::CBarcodeManager", {2200, 2201, 2202, 2203}},
    {"JabcodeReader", {14700, 14701, 14702}},
    {"CBarcodes", {2280, 2281, 2282, 2283, 12205, 12209}},
    {"CCodeConvertor", {1100, 1101, 1102, 1103, 1104, 1105}},
    {"CRFID", {12502, 12508, 12510, 12513, 12514, 12515, 12516, 12517, 12519, 12520, 12521, 12522, 12523,
               12527}},
    {"imaging::Imaging", {}},
    {"faceapi::FaceApi", {15501, 15502, 15505}},
    {"CDocLiveness", {14801, 14802, 14803}},
    {"CLetterScreen", {1820, 1821, 1822, 1824}},
    {"CAuthenticityLib", {12205, 12209, 13500, 13502}},
    {"FaceDetection", {401, 402}},
    {"CLex", {650, 651, 652, 654, 656, 657, 658, 659, 660}},
    {"calibration::CCalibration",
     {12205, 12400, 12401, 12402, 12403, 12404, 12405, 12406, 12407, 12408, 12409, 12410, 12411, 12412, 12413, 12414,
      12415, 12417}},
    {"colorcompensation::CColorCompensation", {1900, 1901, 1902, 1903, 1904, 1910, 1911, 1912, 1913, 1914}},
    {"reader1D::CReader1D", {2250, 2251, 2252, 2253}},
    {"CUVDullPaper", {800, 801, 802}},
    {"CFibres", {1800, 1801, 1802}},
    {"CAxialProtection", {1200, 1201, 1202, 1203}},
    {"IRB900", {2000, 2001, 2002}},
    {"CIpiExt", {1700, 1701, 1703, 1705}},
    {"CPhotoProtRUS", {1630}},
    {"fieldposcorrector::CFieldPosCorrector", {1500, 1501, 1601}},
    {"CImageSorter", {14500, 14501, 14502}},
    {"RecPassExternal", {2501, 2502, 2503, 2508, 2509, 2510, 2511, 2514, 12205, 12209, 12210}},
    {"NN", {14600, 14602, 14603, 14604}},
    {"imseg::ImsegMultiTh", {300, 303, 304, 306, 307, 308, 309, 311, 313, 314, 315, 317, 319, 12205, 12209}},
    {"rusdocfastprocess::Process", {12205, 12700}},
    {"perforation::PerforationGl", {13200}},
    {"MrzQualityCheck", {12205, 12209, 14400, 14401, 14402}},
    {"patterns::PatternsTh", {900, 903, 904, 905, 907, 908, 911, 912, 913, 914, 936, 937, 945, 12205, 12209}},
    {"CIRVisibility", {700, 701, 702}},
    {"ImageQuality", {106, 107, 108, 109, 110, 112, 113, 114, 115, 116}},
    {"CHoloPhoto", {12205, 12209, 13505}},
    {"choloestimation::CHoloEstimation",
     {2650, 2651, 2652, 2653, 2654, 2655, 2656, 2657, 2658, 2665, 2666, 2667, 2668, 2671, 12205, 12209}},
    {"COVDKinegram", {13550, 13551, 13552}},
    {"Bounds", {209, 511, 520, 522, 523, 525, 526, 12205, 12209}},
    {"bind_lib::BindProcess", {1300, 1301, 1304}},
    {"MRZDetectorExt",
     {2401, 2402, 2403, 2404, 2405, 2406, 2407, 2408, 2409, 2410, 2411, 2412, 12205, 12209}},
    {"docdesc::DocDesc", {2700, 2704, 12205}},
    {"imageSecurity::CImageSecurity", {13800, 13801}},
    {"countriesUtils_lib::CountriesUtils", {13700}},
    {"CINOReader", {15700, 15701, 15702, 15704, 15705}},
    {"datatransfer::DataTransferProcess", {12900, 12901, 12902, 12905}},
};

// The framework's commands that read neither pointer (logging on and off,
// the session log) are callable; 200-202 (host functions), 205 and 206 (the
// modules' start and release) are not.
const std::set<int32_t> kFrameworkCallable = {203, 204, 207};

// Commands a module answers beyond its row of the built-in table: the
// processing manager's start-up. (The reader library's video sensor,
// 1400-1406, lives on that library's own orchestrator, which the request
// does not reach.)
const std::map<int32_t, std::string_view> kBeyondTheTable = {{12100, "procmgr::ProcMgr"}};

// Commands left out of the run, each with its reason.
const std::map<int32_t, const char*> kLeftOut = {
    // The release of every module: the commands after it would meet
    // released modules only. It is refused; it is sent last, below.
    {206, "releases every module"},
    // The request answers 26 itself, before any module sees it, on a
    // reader without the face service, as the virtual reader is.
    {15505, "the request refuses it on a reader without the face service"},
};

// Every code a module of the library answers, and the framework's own.
std::set<int32_t> Commands() {
  std::set<int32_t> codes{200, 201, 202, 203, 204, 205, 207};
  for (const auto& row : common::modularity::BuiltinModuleTable())
    for (int32_t c : row.commands) codes.insert(c);
  for (const auto& [c, module] : kBeyondTheTable) codes.insert(c);
  for (const auto& [c, reason] : kLeftOut) codes.erase(c);
  return codes;
}

// The commands of the run: all of them, or, while a module's commands are
// looked at by hand, those of the ranges "FIRST-LAST,..." that
// TAVRIN_TEST_COMMANDS names.
std::set<int32_t> CommandsOfTheRun() {
  std::set<int32_t> codes = Commands();
  const char* ranges = std::getenv("TAVRIN_TEST_COMMANDS");
  if (ranges == nullptr || *ranges == 0) return codes;
  std::set<int32_t> chosen;
  std::stringstream list(ranges);
  for (std::string range; std::getline(list, range, ',');) {
    const size_t dash = range.find('-');
    const int32_t first = std::stoi(range.substr(0, dash));
    const int32_t last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
    for (int32_t c : codes)
      if (c >= first && c <= last) chosen.insert(c);
  }
  return chosen;
}

// The classes of the modules that answer a command.
std::vector<std::string_view> ModulesOf(int32_t command) {
  std::vector<std::string_view> modules;
  for (const auto& row : common::modularity::BuiltinModuleTable())
    for (int32_t c : row.commands)
      if (c == command) modules.push_back(row.className);
  if (auto it = kBeyondTheTable.find(command); it != kBeyondTheTable.end()) modules.push_back(it->second);
  return modules;
}

// True when every module answering the command declares it callable.
bool IsCallable(int32_t command) {
  if (kFrameworkCallable.count(command)) return true;
  const std::vector<std::string_view> modules = ModulesOf(command);
  if (modules.empty()) return false;
  for (std::string_view module : modules) {
    auto it = kCallable.find(module);
    if (it == kCallable.end() || it->second.count(command) == 0) return false;
  }
  return true;
}

}  // namespace callable

// An installation of the test's own as the install step makes it: the data
// files of data/ and data/auth/ and both archives packed with the
// installation's key, so that every module starts.
inline ::testing::AssertionResult MakeWholeInstallation(const std::filesystem::path& installation) {
  const ::testing::AssertionResult own = MakeOwnInstallation(
      installation.string(), [](const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); });
  if (!own) return own;
  const std::filesystem::path data = std::filesystem::path(TAVRIN_SOURCE_DIR) / "data";
  std::filesystem::create_directories(installation / "auth");
  for (const auto& [folder, target] : {std::pair{data, installation}, std::pair{data / "auth", installation / "auth"}})
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || entry.path().filename() == "mrz_formats.json") continue;
      if (extension == ".dat" || extension == ".json" || extension == ".ini" || extension == ".dnn" ||
          extension == ".ls")
        std::filesystem::copy_file(entry.path(), target / entry.path().filename());
    }
  const std::string pack = "/usr/bin/python3 '" + std::string(TAVRIN_SOURCE_DIR) +
                           "/scripts/pack_archives.py' --folder '" + installation.string() + "'";
  if (std::system(pack.c_str()) != 0) return ::testing::AssertionFailure() << pack;
  return ::testing::AssertionSuccess();
}

// The main library loaded as a host loads it, started, with the virtual
// reader connected, over a scratch folder of the suite's own: its settings
// registry, its data folders and a whole installation (MakeRoot, from the
// suite's SetUpTestSuite).
class WholeLibraryTest : public ::testing::Test {
 protected:
  static void MakeRoot(const std::string& name) {
    root_ = tavrin_test::RemoveAtExit(std::filesystem::temp_directory_path() /
                                      (name + "-" + std::to_string(::getpid())));
    std::filesystem::create_directories(root_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ASSERT_TRUE(MakeWholeInstallation(root_ / "installation"));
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

  // A custom request's answer; `answered` tells whether the output slot
  // was set.
  int32_t Request(const std::string& request, bool* answered = nullptr) {
    const char* answer = nullptr;
    const int32_t result = execute_(ZOMA_Command_CustomProcess, reinterpret_cast<intptr_t>(request.c_str()),
                                    reinterpret_cast<intptr_t>(&answer));
    if (answered) *answered = answer != nullptr;
    return result;
  }

  void* handle_ = nullptr;
  decltype(&_Initialize) initialize_ = nullptr;
  decltype(&_Free) free_ = nullptr;
  decltype(&_ExecuteCommand) execute_ = nullptr;
  static inline std::filesystem::path root_;
};

}  // namespace api_test

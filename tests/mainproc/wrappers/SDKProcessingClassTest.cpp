// The wrapper base: activation and freeing in process and from a library
// file, the availability rule and the callbacks handed to libraries.
#include "mainproc/wrappers/SDKProcessingClass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/LogCapture.h"
#include "common/ScratchFolder.h"
#include "common/files/FilePathCallback.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/registry.h"

namespace {

using lumtar::TSDKProcessingClass;
using Lines = std::vector<std::string>;

// An in-process module answering a fixed set of commands; `refuse` makes
// one of them fail.
class Module : public moduleprocessgl::IProcessFunction {
 public:
  explicit Module(std::vector<moduleprocessgl::eProcessGlCommands> commands)
      : moduleprocessgl::IProcessFunction(std::move(commands)) {}
  int process(int command, const TResultContainerList*, const char* json, TResultContainerList**,
              char**) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::to_string(command) + (json ? std::string(" ") + json : std::string(" null")));
    return command == refuse ? 3 : 0;
  }
  std::mutex mutex;
  Lines calls;
  int refuse = -1;
};

class SDKProcessingClassTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    journal = Path("journal.txt");
    Save("TAVRIN_RECORDER_JOURNAL", journal);
  }
  void TearDown() override {
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    for (uint64_t id : ids) orchestrator.Unregister(id);
    SetFilePathFunction(nullptr);
    ScratchFolder::TearDown();
  }

  std::shared_ptr<Module> AddModule(std::vector<int> commands) {
    std::vector<moduleprocessgl::eProcessGlCommands> list;
    for (int c : commands) list.push_back(static_cast<moduleprocessgl::eProcessGlCommands>(c));
    auto module = std::make_shared<Module>(std::move(list));
    const uint64_t id = 0x5d4000 + ids.size();
    common::modularity::ModuleOrchestrator::Instance().Register(module, id, "SdkTestModule", {});
    ids.push_back(id);
    return module;
  }

  Lines Journal() {
    Lines lines;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::remove(journal.c_str());
    return lines;
  }

  std::string journal;
  std::vector<uint64_t> ids;
};

TEST_F(SDKProcessingClassTest, StaticallyLinkedActivationStopsAtTheFirstRefusal) {
  auto module = AddModule({514, 515, 600});
  TSDKProcessingClass wrapper;
  wrapper.SetStaticallyLinked(true);
  wrapper.AddParameterCommand(600, "{\"p\":1}");
  wrapper.SetInitCommands({514, 515});
  wrapper.SetFreeCommands({515});
  // Unnamed: not available, nothing sent.
  EXPECT_FALSE(wrapper.Init());
  EXPECT_TRUE(module->calls.empty());
  wrapper.SetName("Anything");
  EXPECT_TRUE(wrapper.Available());
  {
    tavrin_test::LogCapture log;
    ASSERT_TRUE(wrapper.Init());
    EXPECT_EQ(log.count("Anything is statically linked"), 1u);
  }
  // Parameters first, then the initialisation commands; no stored
  // processing parameters gives a null JSON argument, never "".
  EXPECT_EQ(module->calls, (Lines{"600 {\"p\":1}", "514 null", "515 null"}));
  {
    tavrin_test::LogCapture log;
    EXPECT_TRUE(wrapper.Init());
    EXPECT_EQ(log.count("Anything already active"), 1u);
  }
  module->calls.clear();
  wrapper.Free(false);
  EXPECT_TRUE(wrapper.IsActive());
  EXPECT_TRUE(module->calls.empty());
  wrapper.Free(true);
  EXPECT_FALSE(wrapper.IsActive());
  EXPECT_EQ(module->calls, Lines{"515 null"});
  // The process function stays: a later Init activates again in full.
  EXPECT_TRUE(wrapper.HasProcessFunction());
  module->calls.clear();
  {
    tavrin_test::LogCapture log;
    EXPECT_TRUE(wrapper.Init());
    EXPECT_EQ(log.count("Anything is statically linked"), 1u);
  }
  EXPECT_EQ(module->calls.size(), 3u);
  wrapper.Free(true);

  // A refused parameter command stops the sequence and leaves it inactive.
  module->calls.clear();
  module->refuse = 600;
  EXPECT_FALSE(wrapper.Init());
  EXPECT_FALSE(wrapper.IsActive());
  EXPECT_EQ(module->calls, Lines{"600 {\"p\":1}"});
  module->calls.clear();
  EXPECT_FALSE(wrapper.PlainInit());
  EXPECT_FALSE(wrapper.IsActive());
}

TEST_F(SDKProcessingClassTest, LibraryFileGetsTheCallbacksThenModulesInitAndFree) {
  TSDKProcessingClass wrapper;
  wrapper.SetName("TavrinRecorder");
  ASSERT_TRUE(wrapper.Available()) << wrapper.FilePath();
  EXPECT_NE(wrapper.FilePath().find("libTavrinRecorder.so"), std::string::npos);
  {
    tavrin_test::LogCapture log;
    // 205 answers 7: the library-file path still counts as active.
    ASSERT_TRUE(wrapper.Init());
    EXPECT_EQ(log.count("TavrinRecorder loaded"), 1u);
  }
  // No main object: the reader counts as connected; "probe" is found
  // nowhere, so the path is empty.
  EXPECT_EQ(Journal(), (Lines{"200 connected=1", "202 path=", "205 json=null"}));
  EXPECT_EQ(wrapper.Process(77, nullptr, "{}", nullptr, nullptr), 0);
  EXPECT_EQ(Journal(), Lines{"77 json={}"});
  // A new name frees first: 206, then the library is unloaded.
  wrapper.SetName("TavrinRecorder");
  EXPECT_EQ(Journal(), Lines{"206 json=null"});
  EXPECT_FALSE(wrapper.IsActive());
  EXPECT_FALSE(wrapper.HasProcessFunction());
  EXPECT_EQ(wrapper.Process(77, nullptr, nullptr, nullptr, nullptr), 1);

  // With initialisation commands of its own there is no 205 and no 206.
  wrapper.SetInitCommands({301});
  wrapper.SetFreeCommands({302});
  ASSERT_TRUE(wrapper.Init());
  EXPECT_EQ(Journal(), (Lines{"200 connected=1", "202 path=", "301 json=null"}));
  wrapper.Free(true);
  EXPECT_EQ(Journal(), Lines{"302 json=null"});
}

TEST_F(SDKProcessingClassTest, MissingLibraryFileIsNotAvailable) {
  TSDKProcessingClass wrapper;
  wrapper.SetName("NoSuchTavrinLibrary");
  EXPECT_FALSE(wrapper.Available());
  EXPECT_EQ(wrapper.FilePath(), "libNoSuchTavrinLibrary.so");
  tavrin_test::LogCapture log;
  EXPECT_FALSE(wrapper.Init());
  EXPECT_EQ(log.count("NoSuchTavrinLibrary not available"), 1u);
  EXPECT_FALSE(wrapper.IsActive());
}

TEST_F(SDKProcessingClassTest, FilePathCallbackHonoursTheBufferLength) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  lumtar::ResolveModuleFilePath(nullptr, buffer, sizeof buffer);
  EXPECT_EQ(buffer[0], '\0');
  // A found file: the path cut to the buffer, always terminated.
  const std::string file = Path("found.bin");
  std::ofstream(file) << "1";
  lumtar::ResolveModuleFilePath(file.c_str(), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), file.substr(0, 7));
  char whole[1024];
  lumtar::ResolveModuleFilePathCallback(file.c_str(), whole);
  EXPECT_EQ(std::string(whole), file);
  lumtar::ResolveModuleFilePathCallback("not-anywhere.bin", whole);
  EXPECT_EQ(std::string(whole), "");
  int32_t connected = -1;
  lumtar::QueryReaderConnected(nullptr, &connected);
  EXPECT_EQ(connected, 1);
}

// The modules load the libraries the callback names (the MRZ reader its
// image-primitive libraries): a library file never comes from the
// application-data folder or its update folder, even as the newer copy; a
// data file still does.
TEST_F(SDKProcessingClassTest, FilePathCallbackNamesLibrariesOnlyFromTheInstallation) {
  namespace fs = std::filesystem;
  namespace reg = platform::registry;
  const std::string install = Path("install"), app = Path("app");
  const std::string updates = app + "/Orvessa (x64)/updates/bin";
  reg::SetString(reg::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)", u"Path",
                 std::u16string(install.begin(), install.end()));
  reg::SetString(reg::Hive::CurrentUser, u"Software\\Tavrin", u"AppData", std::u16string(app.begin(), app.end()));
  fs::create_directories(install);
  fs::create_directories(updates);
  const auto shared = fs::perms::group_write | fs::perms::others_write;
  for (const std::string& folder : {install, app, app + "/Orvessa (x64)", app + "/Orvessa (x64)/updates", updates})
    fs::permissions(folder, shared, fs::perm_options::remove);
  for (const char* name : {"libTavrinIppi.so", "libTavrinIppi.so.1", "settings.json"}) {
    SCOPED_TRACE(name);
    std::ofstream(install + "/" + name) << "installed";
    std::ofstream(updates + "/" + name) << "update";
    fs::last_write_time(updates + "/" + name, fs::last_write_time(install + "/" + name) + std::chrono::hours(1));
    char path[1024];
    lumtar::ResolveModuleFilePathCallback(name, path);
    const bool library = std::string(name) != "settings.json";
    EXPECT_EQ(std::string(path), (library ? install : updates) + "/" + name);
  }
  // Only in the update folder: no library at all.
  std::ofstream(updates + "/libTavrinIppcv.so") << "update";
  char path[1024];
  lumtar::ResolveModuleFilePathCallback("libTavrinIppcv.so", path);
  EXPECT_EQ(std::string(path), "");
}

}  // namespace

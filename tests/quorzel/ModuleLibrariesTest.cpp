// The two MRZ libraries as a host sees them: loaded with dlopen, their
// image-primitive libraries bound while they load.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/ScratchFolder.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

using Processgl = int32_t (*)(int32_t, void*, void*, void*, void*);

class ModuleLibraries : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    // The timed log shows what the libraries do while they load.
    platform::registry::SetDword(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)",
                                 u"LogToDebugView", 1);
  }
  // A copy of a library in a folder of its own, with the given fakes.
  std::string Install(const char* library, const std::string& config, std::initializer_list<const char*> fakes) {
    fs::create_directories(Path("lib"));
    fs::copy_file(std::string(TAVRIN_BIN_DIR) + "/" + library, Path("lib/") + library);
    for (const char* fake : fakes) fs::copy_file(std::string(QZ_TEST_LIB_DIR) + "/" + fake, Path("lib/") + fake);
    if (!config.empty()) WriteFile("lib/IntelIPPDlls.ini", config);
    return Path("lib/") + library;
  }
  // dlopen with the log captured; the handle stays open until the end.
  std::string Load(const std::string& path) {
    testing::internal::CaptureStderr();
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return testing::internal::GetCapturedStderr();
  }
  void TearDown() override {
    if (handle_) ::dlclose(handle_);
    ScratchFolder::TearDown();
  }
  static size_t Find(const std::string& text, const std::string& what) { return text.find(what); }
  void* handle_ = nullptr;
};

constexpr char kConfig[] =
    "[INTEL_IPP_DLLS]\nIPPI_NAME_DLL=QzFakeIppi.dll\nIPPCC_NAME_DLL=QzFakeIppcc.dll\n"
    "IPPCV_NAME_DLL=QzFakeIppcv.dll\nIPPS_NAME_DLL=QzFakeIpps.dll\n";
const std::initializer_list<const char*> kFakes = {"libQzFakeIppi.so", "libQzFakeIppcc.so", "libQzFakeIppcv.so",
                                                   "libQzFakeIpps.so", "libQzFakeIppsShort.so"};

TEST_F(ModuleLibraries, BuiltLibrariesLoadAndAnswerTheirEntryPoints) {
  EXPECT_TRUE(fs::exists(std::string(TAVRIN_BIN_DIR) + "/IntelIPPDlls.ini"));
  for (const char* name : {"libQuorzel.so", "libHalvorex.so"}) {
    void* h = ::dlopen((std::string(TAVRIN_BIN_DIR) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << ::dlerror();
    auto processgl = reinterpret_cast<Processgl>(::dlsym(h, "processgl"));
    ASSERT_NE(processgl, nullptr);
    int dummy = 0;
    EXPECT_EQ(processgl(205, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(processgl(205, &dummy, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(processgl(200, &dummy, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(processgl(202, nullptr, nullptr, nullptr, nullptr), 0);
    // Both modules take the host's callbacks.
    auto set_notify = reinterpret_cast<int32_t (*)(void*)>(::dlsym(h, "_SetNotifyFunction"));
    auto set_log = reinterpret_cast<int32_t (*)(void*)>(::dlsym(h, "_SetLogFunction"));
    ASSERT_NE(set_notify, nullptr) << name;
    ASSERT_NE(set_log, nullptr) << name;
    EXPECT_EQ(set_notify(&dummy), 0);
    EXPECT_EQ(set_log(nullptr), 0);
    EXPECT_EQ(set_notify(nullptr), 0);
    EXPECT_EQ(::dlclose(h), 0);
  }
}

// The shipped configuration names the project's own image-primitive
// libraries, built next to the MRZ libraries.
TEST_F(ModuleLibraries, ShippedConfigurationBindsTheBuiltPrimitiveLibraries) {
  const std::string bin = TAVRIN_BIN_DIR;
  for (const char* lib : {"libTavrinIppi.so", "libTavrinIppcc.so", "libTavrinIppcv.so", "libTavrinIpps.so"})
    if (!fs::exists(bin + "/" + lib)) GTEST_SKIP() << lib << " is not built in this tree";
  for (const char* name : {"libQuorzel.so", "libHalvorex.so"}) {
    std::string log = Load(bin + "/" + name);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    for (const char* lib : {"libTavrinIppi.so", "libTavrinIppcc.so", "libTavrinIppcv.so", "libTavrinIpps.so"})
      EXPECT_NE(Find(log, "Succesfull LoadLibrary " + bin + "/" + lib), std::string::npos) << name << ": " << log;
    EXPECT_EQ(Find(log, "Error"), std::string::npos) << log;
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

TEST_F(ModuleLibraries, ReaderBindsTheFourLibrariesInItsOrder) {
  std::string log = Load(Install("libQuorzel.so", kConfig, kFakes));
  ASSERT_NE(handle_, nullptr) << ::dlerror();
  size_t ippi = Find(log, "Succesfull LoadLibrary " + Path("lib/libQzFakeIppi.so"));
  size_t ippcc = Find(log, "Succesfull LoadLibrary " + Path("lib/libQzFakeIppcc.so"));
  size_t ippcv = Find(log, "Succesfull LoadLibrary " + Path("lib/libQzFakeIppcv.so"));
  size_t ipps = Find(log, "Succesfull LoadLibrary " + Path("lib/libQzFakeIpps.so"));
  ASSERT_NE(ipps, std::string::npos) << log;
  EXPECT_TRUE(ippi < ippcc && ippcc < ippcv && ippcv < ipps) << log;
  EXPECT_EQ(Find(log, "Error"), std::string::npos) << log;
  EXPECT_NE(Find(log, "libQuorzel.so - "), std::string::npos) << log;
  // Unloading the reader frees them again.
  ::dlclose(handle_);
  handle_ = nullptr;
  EXPECT_EQ(::dlopen(Path("lib/libQzFakeIpps.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(ModuleLibraries, PreprocessorBindsInItsOwnOrder) {
  std::string log = Load(Install("libHalvorex.so", kConfig, kFakes));
  ASSERT_NE(handle_, nullptr) << ::dlerror();
  size_t ippi = Find(log, "Succesfull LoadLibrary " + Path("lib/libQzFakeIppi.so"));
  size_t ippcc = Find(log, "Succesfull LoadLibrary " + Path("lib/libQzFakeIppcc.so"));
  size_t ippcv = Find(log, "Succesfull LoadLibrary " + Path("lib/libQzFakeIppcv.so"));
  size_t ipps = Find(log, "Succesfull LoadLibrary " + Path("lib/libQzFakeIpps.so"));
  ASSERT_NE(ipps, std::string::npos) << log;
  EXPECT_TRUE(ippcc < ippcv && ippcv < ippi && ippi < ipps) << log;
}

TEST_F(ModuleLibraries, WithoutConfigurationTheReaderStillLoads) {
  std::string log = Load(Install("libQuorzel.so", "", kFakes));
  ASSERT_NE(handle_, nullptr) << ::dlerror();
  for (const char* word : {"IPPI_DLL", "IPPCC_DLL", "IPPCV_DLL", "IPPS_DLL"})
    EXPECT_NE(Find(log, std::string("! ... Cant load ") + word), std::string::npos) << log;
  EXPECT_EQ(Find(log, "LoadLibrary"), std::string::npos) << log;
  auto processgl = reinterpret_cast<Processgl>(::dlsym(handle_, "processgl"));
  ASSERT_NE(processgl, nullptr);
  EXPECT_EQ(processgl(205, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(ModuleLibraries, ShortIppsLibraryIsRefusedAlone) {
  std::string config = kConfig;
  config.replace(config.find("QzFakeIpps.dll"), 14, "QzFakeIppsShort.dll");
  std::string log = Load(Install("libQuorzel.so", config, kFakes));
  ASSERT_NE(handle_, nullptr) << ::dlerror();
  EXPECT_NE(Find(log, "Error LoadLibrary " + Path("lib/libQzFakeIppsShort.so")), std::string::npos) << log;
  EXPECT_NE(Find(log, "Succesfull LoadLibrary " + Path("lib/libQzFakeIppcv.so")), std::string::npos) << log;
  EXPECT_EQ(::dlopen(Path("lib/libQzFakeIppsShort.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace

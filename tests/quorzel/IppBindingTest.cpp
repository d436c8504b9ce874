#include "quorzel/ipp_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/ScratchFolder.h"
#include "platform/registry.h"
#include "quorzel/debug_log.h"
#include "quorzel/module_paths.h"

namespace quorzel {
namespace {

namespace fs = std::filesystem;

constexpr IppLibrary kAll[] = {IppLibrary::IPPI, IppLibrary::IPPCC, IppLibrary::IPPCV, IppLibrary::IPPS};

const char kFakeConfig[] =
    "[INTEL_IPP_DLLS]\n"
    "IPPI_NAME_DLL=QzFakeIppi.dll\n"
    "IPPCC_NAME_DLL=QzFakeIppcc.dll\n"
    "IPPCV_NAME_DLL=QzFakeIppcv.dll\n"
    "IPPS_NAME_DLL=QzFakeIpps.dll\n";

bool IsLoaded(const char* file) {
  std::string path = std::string(QZ_TEST_LIB_DIR) + "/" + file;
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) ::dlclose(h);
  return h != nullptr;
}

class IppBinding : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    SetFilePathFunction(nullptr);
  }
  void TearDown() override {
    for (auto lib : kAll) FinalizeIppLibrary(lib);
    SetTimedLogEnabled(false);
    ScratchFolder::TearDown();
  }
  std::string Config(const std::string& folder, const std::string& text) {
    WriteFile(folder + "/IntelIPPDlls.ini", text);
    return Path(folder) + "/";
  }
};

TEST_F(IppBinding, AllFourLibrariesBindEveryFunction) {
  const std::string folder = Config("cfg", kFakeConfig);
  for (auto lib : kAll) EXPECT_TRUE(LoadIppLibrary(lib, folder));
  EXPECT_TRUE(IppiLoaded && IppccLoaded && IppcvLoaded && IppsLoaded);
  EXPECT_EQ(IppFunctionCount(IppLibrary::IPPI), 359u);
  EXPECT_EQ(IppFunctionCount(IppLibrary::IPPCC), 32u);
  EXPECT_EQ(IppFunctionCount(IppLibrary::IPPCV), 49u);
  EXPECT_EQ(IppFunctionCount(IppLibrary::IPPS), 108u);
  for (auto lib : kAll) EXPECT_EQ(IppBoundCount(lib), IppFunctionCount(lib));
  EXPECT_EQ(IppiDllName(), "QzFakeIppi.dll");
  EXPECT_EQ(IppsDllName(), "QzFakeIpps.dll");

  // Each variable holds the export of its own name.
  void* ipps = ::dlopen((std::string(QZ_TEST_LIB_DIR) + "/libQzFakeIpps.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(ipps, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(ipp::ippsThreshold_LT_64f_I), ::dlsym(ipps, "ippsThreshold_LT_64f_I"));
  EXPECT_EQ(reinterpret_cast<void*>(ipp::ippsFilterMedian_8u), ::dlsym(ipps, "ippsFilterMedian_8u"));
  ::dlclose(ipps);
  void* ippi = ::dlopen((std::string(QZ_TEST_LIB_DIR) + "/libQzFakeIppi.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(ippi, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(ipp::ippiResize_8u_C1R), ::dlsym(ippi, "ippiResize_8u_C1R"));
  ::dlclose(ippi);

  UnloadIppi();
  EXPECT_EQ(IppBoundCount(IppLibrary::IPPI), 0u);
  EXPECT_FALSE(IsLoaded("libQzFakeIppi.so"));
  EXPECT_EQ(IppBoundCount(IppLibrary::IPPS), 108u);
}

TEST_F(IppBinding, LibraryLackingTheLastFunctionLeavesEveryVariableNil) {
  ASSERT_TRUE(LoadIppLibrary(IppLibrary::IPPS, Config("full", kFakeConfig)));
  ASSERT_EQ(IppBoundCount(IppLibrary::IPPS), 108u);
  const std::string folder = Config("short", "[intel_ipp_dlls]\nipps_name_dll = QzFakeIppsShort.dll\n");
  EXPECT_FALSE(LoadIppLibrary(IppLibrary::IPPS, folder));
  EXPECT_FALSE(IppsLoaded);
  EXPECT_EQ(IppBoundCount(IppLibrary::IPPS), 0u);
  EXPECT_EQ(ipp::ippsFilterMedian_8u, nullptr);
  EXPECT_EQ(ipp::ippsThreshold_GT_64f_I, nullptr);
  EXPECT_FALSE(IsLoaded("libQzFakeIppsShort.so"));
  EXPECT_FALSE(IsLoaded("libQzFakeIpps.so"));
}

TEST_F(IppBinding, EachLibraryIsJudgedOnItsOwn) {
  const std::string folder = Config("mixed",
                                    "[INTEL_IPP_DLLS]\nIPPI_NAME_DLL=QzFakeIppi.dll\nIPPCC_NAME_DLL=QzFakeIpps.dll\n"
                                    "IPPCV_NAME_DLL=QzFakeIppcv.dll\nIPPS_NAME_DLL=QzFakeIpps.dll\n");
  EXPECT_TRUE(LoadIppLibrary(IppLibrary::IPPI, folder));
  EXPECT_FALSE(LoadIppLibrary(IppLibrary::IPPCC, folder));  // the wrong library
  EXPECT_TRUE(LoadIppLibrary(IppLibrary::IPPCV, folder));
  EXPECT_TRUE(LoadIppLibrary(IppLibrary::IPPS, folder));
  EXPECT_EQ(IppBoundCount(IppLibrary::IPPCC), 0u);
  EXPECT_TRUE(IppiLoaded && !IppccLoaded && IppcvLoaded && IppsLoaded);
}

TEST_F(IppBinding, MissingSectionGivesTheDefaultNames) {
  const std::string folder = Config("nosection", "[OTHER]\nIPPI_NAME_DLL=QzFakeIppi.dll\n");
  EXPECT_FALSE(LoadIppLibrary(IppLibrary::IPPI, folder));
  EXPECT_FALSE(LoadIppLibrary(IppLibrary::IPPCC, folder));
  EXPECT_FALSE(LoadIppLibrary(IppLibrary::IPPCV, folder));
  EXPECT_FALSE(LoadIppLibrary(IppLibrary::IPPS, folder));
  EXPECT_EQ(IppiDllName(), "ippi-7.0.dll");
  EXPECT_EQ(IppccDllName(), "ippcc-7.0.dll");
  EXPECT_EQ(IppcvDllName(), "ippcv-7.0.dll");
  EXPECT_EQ(IppsDllName(), "ipps-7.0.dll");
}

TEST_F(IppBinding, WithoutConfigurationNothingLoads) {
  // A file in the current folder does not count.
  WriteFile("cwd/IntelIPPDlls.ini", kFakeConfig);
  const fs::path cwd = fs::current_path();
  fs::current_path(Path("cwd"));
  SetTimedLogEnabled(true);
  testing::internal::CaptureStderr();
  bool loaded = LoadIppLibrary(IppLibrary::IPPS, Path("empty") + "/");
  std::string out = testing::internal::GetCapturedStderr();
  fs::current_path(cwd);
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(IppsLoaded);
  EXPECT_EQ(IppBoundCount(IppLibrary::IPPS), 0u);
  EXPECT_NE(out.find("Load " + Path("empty") + "/IntelIPPDlls.ini"), std::string::npos) << out;
  EXPECT_NE(out.find("Error Load IntelIPPDlls.ini! ... Cant load IPPS_DLL"), std::string::npos) << out;
}

TEST_F(IppBinding, ModuleFolderWinsOverTheInstalledCopy) {
  Config("install", "[INTEL_IPP_DLLS]\nIPPCC_NAME_DLL=QzFakeIppcc.dll\nIPPCV_NAME_DLL=QzMissing.dll\n");
  platform::registry::SetString(platform::registry::Hive::CurrentUser, u"SOFTWARE\\Tavrin\\Orvessa (x64)", u"Path",
                                std::u16string(u"") + [&] {
                                  std::string p = Path("install");
                                  return std::u16string(p.begin(), p.end());
                                }());
  const std::string own = Config("own", "[INTEL_IPP_DLLS]\nIPPCV_NAME_DLL=QzFakeIppcv.dll\n");
  EXPECT_TRUE(LoadIppLibrary(IppLibrary::IPPCV, own));
  // With none next to the module the installed one is read.
  EXPECT_TRUE(LoadIppLibrary(IppLibrary::IPPCC, Path("empty") + "/"));
  EXPECT_FALSE(LoadIppLibrary(IppLibrary::IPPCV, Path("empty") + "/"));
  EXPECT_EQ(IppcvDllName(), "QzMissing.dll");
}

}  // namespace
}  // namespace quorzel

#include "quorzel/library_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/ScratchFolder.h"
#include "platform/registry.h"
#include "quorzel/debug_log.h"
#include "quorzel/module_paths.h"

namespace quorzel {
namespace {

namespace fs = std::filesystem;

class LibraryBinding : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    SetFilePathFunction(nullptr);
  }
  void TearDown() override {
    UnloadLibrary(handle_, UnbindDravlik);
    UnloadLibrary(halvorex_, UnbindHalvorex);
    SetFilePathFunction(nullptr);
    SetTimedLogEnabled(false);
    ScratchFolder::TearDown();
  }
  LibraryHandle handle_ = nullptr;
  LibraryHandle halvorex_ = nullptr;
};

bool AllDravlikNil() {
  using namespace dravlik;
  return !DRAVLIK_Init && !DRAVLIK_SetParam && !DRAVLIK_ProcessFunc && !_SetNotifyFunction && !_SetLogFunction &&
         !processgl;
}

bool AllHalvorexNil() {
  using namespace halvorex;
  return !ippPreprocImageRoi && !ippPreprocImageRoiStruct && !ippPreprocResizeImageRoiStructExt &&
         !ippExecuteColorFiltrByText && !ImProc_UV_Validity_Of_MexCard && !_AUTH_Init && !_AUTH_ExchangeData &&
         !_AUTH_ProcessCommand && !processgl;
}

TEST_F(LibraryBinding, DravlikWithoutSetParamStillLoads) {
  ASSERT_TRUE(LoadLibraryAndBind(handle_, "QzDravlikNoSetParam.dll", BindDravlik));
  EXPECT_NE(handle_, nullptr);
  EXPECT_NE(dravlik::DRAVLIK_Init, nullptr);
  EXPECT_NE(dravlik::DRAVLIK_ProcessFunc, nullptr);
  EXPECT_EQ(dravlik::DRAVLIK_SetParam, nullptr);
  EXPECT_NE(dravlik::processgl, nullptr);
  UnloadLibrary(handle_, UnbindDravlik);
  EXPECT_EQ(handle_, nullptr);
  EXPECT_TRUE(AllDravlikNil());
}

TEST_F(LibraryBinding, MissingRequiredExportLeavesEverythingNil) {
  EXPECT_FALSE(LoadLibraryAndBind(handle_, "QzDravlikNoProcess.dll", BindDravlik));
  EXPECT_EQ(handle_, nullptr);
  EXPECT_TRUE(AllDravlikNil());

  ASSERT_TRUE(LoadLibraryAndBind(halvorex_, "QzHalvorex.dll", BindHalvorex));
  EXPECT_NE(halvorex::ippExecuteColorFiltrByText, nullptr);
  EXPECT_EQ(halvorex::ImProc_UV_Validity_Of_MexCard, nullptr);  // optional, absent
  EXPECT_NE(halvorex::processgl, nullptr);
  EXPECT_FALSE(LoadLibraryAndBind(halvorex_, "QzHalvorexNoExt.dll", BindHalvorex));
  EXPECT_EQ(halvorex_, nullptr);
  EXPECT_TRUE(AllHalvorexNil());
  // The library was freed again.
  std::string path = std::string(QZ_TEST_LIB_DIR) + "/libQzHalvorexNoExt.so";
  EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

  // A file that cannot be loaded at all leaves nothing bound either, also
  // when an instance bound before was freed to make room for it.
  ASSERT_TRUE(LoadLibraryAndBind(halvorex_, "QzHalvorex.dll", BindHalvorex));
  EXPECT_FALSE(LoadLibraryAndBind(halvorex_, "QzNoSuchLibrary.dll", BindHalvorex));
  EXPECT_EQ(halvorex_, nullptr);
  EXPECT_TRUE(AllHalvorexNil());
}

TEST_F(LibraryBinding, LoadingAgainFreesThePreviousInstance) {
  ASSERT_TRUE(LoadLibraryAndBind(handle_, "Dravlik.dll", BindDravlik));
  LibraryHandle first = handle_;
  auto count = reinterpret_cast<int (*)(const char*)>(::dlsym(first, "fake_count"));
  ASSERT_NE(count, nullptr);
  dravlik::_SetNotifyFunction(nullptr);
  EXPECT_EQ(count("notify"), 1);
  ASSERT_TRUE(LoadLibraryAndBind(handle_, "Dravlik.dll", BindDravlik));
  // One instance only: a fresh copy whose counters start again.
  count = reinterpret_cast<int (*)(const char*)>(::dlsym(handle_, "fake_count"));
  EXPECT_EQ(count("notify"), 0);
  UnloadLibrary(handle_, UnbindDravlik);
  std::string path = std::string(QZ_TEST_LIB_DIR) + "/libDravlik.so";
  EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

void AnswerMissingFolder(const char*, char* out) { std::snprintf(out, kFilePathBufferBytes, "/nonexistent-qz/lib.so"); }
void AnswerNothing(const char*, char*) {}

TEST_F(LibraryBinding, FallsBackToTheProductPathAndLogsIt) {
  SetTimedLogEnabled(true);
  SetFilePathFunction(&AnswerMissingFolder);
  const std::string own = std::string(QZ_TEST_LIB_DIR) + "/libDravlik.so";
  EXPECT_EQ(LibraryLoadPath("Dravlik.dll"), own);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(LoadLibraryAndBind(handle_, "Dravlik.dll", BindDravlik));
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Succesfull LoadLibrary " + own), std::string::npos) << out;

  // An empty answer never means the current folder.
  SetFilePathFunction(&AnswerNothing);
  const fs::path cwd = fs::current_path();
  fs::current_path(root_);
  fs::copy_file(std::string(QZ_TEST_LIB_DIR) + "/libQzHalvorex.so", Path("libQzCwdOnly.so"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadLibraryAndBind(halvorex_, "QzCwdOnly.dll", BindHalvorex));
  out = testing::internal::GetCapturedStderr();
  fs::current_path(cwd);
  EXPECT_NE(out.find("Error LoadLibrary libQzCwdOnly.so"), std::string::npos) << out;
}

TEST_F(LibraryBinding, FolderWritableByOthersIsNotLoadedFrom) {
  fs::create_directories(Path("open"));
  fs::copy_file(std::string(QZ_TEST_LIB_DIR) + "/libQzHalvorex.so", Path("open/libQzOpen.so"));
  ::chmod(Path("open").c_str(), 0777);
  static std::string folder;
  folder = Path("open") + "/x";
  SetFilePathFunction([](const char*, char* out) { std::snprintf(out, kFilePathBufferBytes, "%s", folder.c_str()); });
  EXPECT_FALSE(LoadLibraryAndBind(halvorex_, "QzOpen.dll", BindHalvorex));
  ::chmod(Path("open").c_str(), 0755);
  EXPECT_TRUE(LoadLibraryAndBind(halvorex_, "QzOpen.dll", BindHalvorex));
}

}  // namespace
}  // namespace quorzel

// The main library loaded by a relative name, as a host that starts in its
// program's folder loads it, and the host's working folder moved afterwards
// (as a daemon moves it): the library's own folder stays the absolute one it
// was loaded from, so a data file beside the library is read from there, and
// never from a copy that the new working folder holds under the same
// relative name. The library's file version, read from its own file, stays
// too.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "Lumtar40.h"
#include "Scratch.h"
#include "results/codecs/base64.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class RelativelyLoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tavrin_test::RemoveAtExit(fs::temp_directory_path() /
                                      ("tavrin-relative-load-" + std::to_string(::getpid())));
    fs::create_directories(root_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    previous_ = fs::current_path();
  }
  void TearDown() override {
    if (free_) free_();
    if (handle_) ::dlclose(handle_);
    fs::current_path(previous_);
    fs::remove_all(root_);
  }

  // Loads the library by the name `relative` from the working folder `from`,
  // initialises it and connects the virtual reader.
  void Load(const fs::path& from, const std::string& relative) {
    fs::current_path(from);
    handle_ = ::dlopen(relative.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    // The loader keeps the name as it was given: the case under test.
    link_map* map = nullptr;
    ASSERT_EQ(::dlinfo(handle_, RTLD_DI_LINKMAP, &map), 0);
    ASSERT_EQ(std::string(map->l_name), relative) << "the library was loaded before by another name";
    initialize_ = reinterpret_cast<decltype(&_Initialize)>(::dlsym(handle_, "_Initialize"));
    free_ = reinterpret_cast<decltype(&_Free)>(::dlsym(handle_, "_Free"));
    execute_ = reinterpret_cast<decltype(&_ExecuteCommand)>(::dlsym(handle_, "_ExecuteCommand"));
    checkResult_ = reinterpret_cast<decltype(&_CheckResult)>(::dlsym(handle_, "_CheckResult"));
    ASSERT_TRUE(initialize_ && free_ && execute_ && checkResult_);
    ASSERT_EQ(initialize_(nullptr, 0), 0);
    ASSERT_EQ(execute_(ZOMA_Command_Device_RefreshList, 0, 0), 0);
    ASSERT_EQ(execute_(ZOMA_Command_Device_Connect, 0, 0), 0);
  }

  // The answer code of the getFile request and the bytes it answered.
  std::pair<int32_t, std::string> GetFile(const std::string& file) {
    const char* answer = nullptr;
    const std::string request = nlohmann::json{{"command", "getFile"}, {"file", file}}.dump();
    const int32_t result = execute_(ZOMA_Command_CustomProcess, reinterpret_cast<intptr_t>(request.c_str()),
                                    reinterpret_cast<intptr_t>(&answer));
    std::string bytes;
    if (answer != nullptr) {
      const nlohmann::json list = nlohmann::json::parse(answer, nullptr, false);
      if (list.is_object() && list.value("Count", 0) == 1) {
        const nlohmann::json& container = list["List"][0];
        EXPECT_TRUE(container.contains("ByteArray")) << container.dump();
        if (container.contains("ByteArray")) bytes = Base64Decoder(container["ByteArray"].get<std::string>()).Result();
      }
    }
    return {result, bytes};
  }

  // The library's file version as a result's JSON text gives it (read from
  // the library's own file).
  std::string FileVersion() {
    char stripe[] = "%B4000001234567899^UTOPIA^2512?";
    TResultContainer c{};
    c.result_type = ZOMA_ResultType_MagneticStripe;
    c.buf_length = static_cast<uint32_t>(sizeof(stripe) - 1);
    c.buffer = reinterpret_cast<uint8_t*>(stripe);
    TResultContainerList list{1, &c};
    EXPECT_EQ(execute_(ZOMA_Command_Add_External_Containers, reinterpret_cast<intptr_t>(&list), 0), 0);
    TResultContainer* json = checkResult_(ZOMA_ResultType_MagneticStripe, 0, LUMTAR_OUTPUT_JSON, 0);
    if (json == nullptr || json->XML_buffer == nullptr) return "no result";
    const nlohmann::json text = nlohmann::json::parse(
        std::string(reinterpret_cast<const char*>(json->XML_buffer), json->XML_length), nullptr, false);
    if (!text.is_object() || !text.contains("Info") || !text["Info"].is_object()) return "no information";
    return text["Info"].value("FileVersion", std::string());
  }

  fs::path root_, previous_;
  void* handle_ = nullptr;
  decltype(&_Initialize) initialize_ = nullptr;
  decltype(&_Free) free_ = nullptr;
  decltype(&_ExecuteCommand) execute_ = nullptr;
  decltype(&_CheckResult) checkResult_ = nullptr;
};

TEST_F(RelativelyLoadedLibrary, ItsOwnFolderStaysWhenTheWorkingFolderMoves) {
  const fs::path bin = fs::path(TAVRIN_BIN_DIR);
  const std::string relative = bin.filename().string() + "/libLumtar40.so";
  const std::string own = ReadAll(bin / "Bounds.json");
  ASSERT_FALSE(own.empty());
  ASSERT_NO_FATAL_FAILURE(Load(bin.parent_path(), relative));
  EXPECT_EQ(GetFile("Bounds.json"), std::make_pair(0, own)) << "before the working folder moves";
  const std::string version = FileVersion();
  ASSERT_FALSE(version.empty());

  // The new working folder holds a stray data file under the library's
  // relative folder, first alone, then with a stray file under the
  // library's own relative name too.
  const fs::path elsewhere = root_ / "elsewhere";
  Write(elsewhere / bin.filename() / "Bounds.json", "{\"stray\": true}");
  struct {
    const char* what;
    bool strayLibrary;
  } cases[] = {{"a stray data file", false}, {"a stray data file and library", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.strayLibrary) Write(elsewhere / relative, "not a library");
    fs::current_path(elsewhere);
    EXPECT_EQ(GetFile("Bounds.json"), std::make_pair(0, own));
    EXPECT_EQ(FileVersion(), version);
    fs::current_path(previous_);
  }
}

}  // namespace

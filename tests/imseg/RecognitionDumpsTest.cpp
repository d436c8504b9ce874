// Recognition dumps: which files two and three runs leave in the sample
// folder below the private root, and the cases that write nothing (no sample
// path, a name that is not a relative one below the root or runs through a
// link, personal data removed from logs).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/log/logger.h"
#include "imseg/RecognitionDumps.h"
#include "results/result_container.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RecognitionDumps : public ::testing::Test {
 protected:
  // The private root of the user's local data, pointed at a scratch folder.
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("imseg_dumps_" + std::to_string(getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_);
    if (const char* kept = std::getenv("XDG_DATA_HOME")) keptHome_ = kept;
    hadHome_ = std::getenv("XDG_DATA_HOME") != nullptr;
    ::setenv("XDG_DATA_HOME", (base_ / "data").c_str(), 1);
    root_ = base_ / "data" / "Tavrin" / "Logs";
    folder_ = root_ / "DEU" / "passport" / "1";
  }
  void TearDown() override {
    common::log::get_logger()->depersonalize = false;
    if (hadHome_)
      ::setenv("XDG_DATA_HOME", keptHome_.c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(base_);
  }

  // Sample path, binding result and document description containers.
  int32_t run(const std::string& samplePath, const std::string& description, const std::string& result,
              bool withSample = true) {
    path_ = samplePath;
    path_.push_back('\0');
    description_ = description;
    containers_.clear();
    if (withSample)
      containers_.push_back({71, 0, static_cast<uint32_t>(path_.size()), reinterpret_cast<uint8_t*>(path_.data()), 0,
                             nullptr, 0, 0});
    containers_.push_back({70, 0, 0, nullptr, 0, nullptr, 0, 0});
    containers_.push_back({68, 0, static_cast<uint32_t>(description_.size()),
                           reinterpret_cast<uint8_t*>(description_.data()), 0, nullptr, 0, 0});
    list_ = {static_cast<uint32_t>(containers_.size()), containers_.data()};
    return imseg::dumpRecognitionDebug(&list_, result);
  }

  fs::path base_, root_, folder_;
  std::string keptHome_;
  bool hadHome_ = false;
  std::string path_, description_;
  std::vector<TResultContainer> containers_;
  TResultContainerList list_{};
};

TEST_F(RecognitionDumps, FirstFilesKeptLaterRunsWriteTheUnderscoreVariants) {
  const std::string dir = "DEU/passport/1/";
  ASSERT_EQ(run(dir, "{\"first\":1}", "{\"run\":1}"), 0);
  ASSERT_EQ(run(dir, "{\"second\":2}", "{\"run\":2}"), 0);
  ASSERT_EQ(run(dir, "{\"third\":3}", "{\"run\":3}"), 0);
  EXPECT_EQ(readText(folder_ / "desc.json"), "{\"first\":1}");
  EXPECT_EQ(readText(folder_ / "desc_.json"), "{\"third\":3}");
  EXPECT_TRUE(fs::exists(folder_ / "Result_Bind.json"));
  EXPECT_TRUE(fs::exists(folder_ / "Result_Bind_.json"));
  EXPECT_NE(readText(folder_ / "Result_Bind.json").find("70"), std::string::npos);
  EXPECT_EQ(readText(folder_ / "VisualOcrCurrent.json"), "{\"run\":3}");
  for (const char* name : {"desc.json", "desc_.json", "Result_Bind.json", "VisualOcrCurrent.json"}) {
    struct stat st {};
    ASSERT_EQ(::stat((folder_ / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name << " is readable by its owner only";
  }
  for (const fs::path& made : {folder_, folder_.parent_path(), folder_.parent_path().parent_path()}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
}

TEST_F(RecognitionDumps, EmptyResultWritesNoResultFile) {
  ASSERT_EQ(run("DEU/passport/1", "{}", ""), 0);
  EXPECT_TRUE(fs::exists(folder_ / "desc.json"));
  EXPECT_FALSE(fs::exists(folder_ / "VisualOcrCurrent.json"));
}

// Only a relative name below the private root is written; an absolute
// folder (even one below the root), a climbing name or a link leaves no file
// anywhere.
TEST_F(RecognitionDumps, NothingWrittenOutsideTheNameBelowThePrivateRoot) {
  const fs::path outside = base_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(root_);
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(outside, root_ / "link");
  struct Case {
    std::string path;
    bool withSample;
    const char* what;
  } cases[] = {
      {"", false, "no sample-path container"},
      {outside.string(), true, "an absolute folder outside the root"},
      {(root_ / "inside").string(), true, "an absolute folder below the root"},
      {"../../outside", true, "a name that climbs out of the root"},
      {"a/../../outside", true, "a name that climbs through a part"},
      {"link", true, "a link to a folder outside"},
      {"link/deeper", true, "a folder below that link"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.path, "{}", "{\"r\":1}", c.withSample), 0) << c.what;
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(root_ / "inside"));
  EXPECT_FALSE(fs::exists(root_ / "a"));
  EXPECT_EQ(imseg::dumpRecognitionDebug(nullptr, "{}"), 0);
}

TEST_F(RecognitionDumps, NothingWhilePersonalDataIsRemovedFromLogs) {
  common::log::get_logger()->depersonalize = true;
  ASSERT_EQ(run("DEU/passport/1", "{}", "{\"r\":1}"), 0);
  EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace

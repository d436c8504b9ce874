// Recognition dumps: which files two and three runs leave in the sample
// folder, and the cases that write nothing (no sample folder, a relative or
// missing folder, personal data removed from logs).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("imseg_dumps_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    common::log::get_logger()->depersonalize = false;
    fs::remove_all(folder_);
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

  fs::path folder_;
  std::string path_, description_;
  std::vector<TResultContainer> containers_;
  TResultContainerList list_{};
};

TEST_F(RecognitionDumps, FirstFilesKeptLaterRunsWriteTheUnderscoreVariants) {
  const std::string dir = folder_.string();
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
}

TEST_F(RecognitionDumps, EmptyResultWritesNoResultFile) {
  ASSERT_EQ(run(folder_.string(), "{}", ""), 0);
  EXPECT_TRUE(fs::exists(folder_ / "desc.json"));
  EXPECT_FALSE(fs::exists(folder_ / "VisualOcrCurrent.json"));
}

TEST_F(RecognitionDumps, NothingWrittenOutsideAnExistingAbsoluteFolder) {
  const fs::path cwd = fs::current_path();
  fs::current_path(folder_);
  struct Case {
    std::string path;
    bool withSample;
    const char* what;
  } cases[] = {
      {"", false, "no sample-path container"},
      {"relative", true, "a relative folder"},
      {"d:", true, "the drive-letter form, a relative folder here"},
      {(folder_ / "missing").string(), true, "a folder that does not exist"},
  };
  fs::create_directories(folder_ / "relative");
  fs::create_directories(folder_ / "d:");
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.path, "{}", "{\"r\":1}", c.withSample), 0) << c.what;
  }
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_empty(folder_ / "relative"));
  EXPECT_TRUE(fs::is_empty(folder_ / "d:"));
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
  EXPECT_FALSE(fs::exists(folder_ / "desc.json"));
  EXPECT_EQ(imseg::dumpRecognitionDebug(nullptr, "{}"), 0);
}

TEST_F(RecognitionDumps, NothingWhilePersonalDataIsRemovedFromLogs) {
  common::log::get_logger()->depersonalize = true;
  ASSERT_EQ(run(folder_.string(), "{}", "{\"r\":1}"), 0);
  EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace

// The clipboard of the platform layer: one opener at a time, data per
// format, readable by anyone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/clipboard.h"
#include "platform/guid.h"

namespace {

namespace clip = platform::clipboard;

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("tavrin-clip-" + std::to_string(::getpid()));
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    saved_ = old ? old : "";
    hadValue_ = old != nullptr;
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  void TearDown() override {
    clip::Close();
    if (hadValue_) {
      ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path root_;
  std::string saved_;
  bool hadValue_ = false;
};

TEST_F(ClipboardTest, OneOpenerAtATime) {
  EXPECT_FALSE(clip::SetData(clip::CF_TEXT, "x", 2));  // not open
  ASSERT_TRUE(clip::Open());
  EXPECT_FALSE(clip::Open());
  // Another process cannot open it either.
  const pid_t child = ::fork();
  if (child == 0) _exit(clip::Open() ? 1 : 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(clip::Close());
  EXPECT_FALSE(clip::Close());
  ASSERT_TRUE(clip::Open());
  EXPECT_TRUE(clip::Close());
}

TEST_F(ClipboardTest, DataPerFormatAndEmptying) {
  ASSERT_TRUE(clip::Open());
  ASSERT_TRUE(clip::SetData(clip::CF_TEXT, "hello", 6));
  ASSERT_TRUE(clip::SetData(clip::CF_DIB, "\x28\0\0\0", 4));
  EXPECT_TRUE(clip::Close());
  auto text = clip::GetData(clip::CF_TEXT);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->data())), "hello");
  EXPECT_EQ(clip::GetData(clip::CF_DIB)->size(), 4u);
  EXPECT_FALSE(clip::GetData(99).has_value());
  ASSERT_TRUE(clip::Open());
  EXPECT_TRUE(clip::Empty());
  EXPECT_TRUE(clip::Close());
  EXPECT_FALSE(clip::GetData(clip::CF_TEXT).has_value());
  EXPECT_EQ(clip::Folder(), (root_ / "Tavrin" / "clipboard").string());
}

TEST_F(ClipboardTest, WithoutARuntimeFolderTheTemporaryFolderServes) {
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_NE(clip::Folder().find("Tavrin-" + std::to_string(::getuid())), std::string::npos);
}

TEST(GuidTest, RandomVersionFour) {
  const GUID a = platform::CreateGuid();
  const GUID b = platform::CreateGuid();
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
  EXPECT_FALSE(a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3);
}

}  // namespace

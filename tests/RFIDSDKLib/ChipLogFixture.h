// A test whose chip log goes to a scratch folder with the chip log switched
// on: its own registry and data folders, a fresh logger named after the test
// file, and the lines of the current log section to look at.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "platform/registry.h"
#include "Scratch.h"

namespace rfidtest {

class ChipLogFixture : public ::testing::Test {
 protected:
  explicit ChipLogFixture(std::u16string loggerName) : loggerName_(std::move(loggerName)) {}

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("chiplog-" + RFIDUtils::ToUtf8String(loggerName_) + "-" + std::to_string(::getpid()) + "-" +
            tavrin_test::ScratchTestName());
    std::filesystem::create_directories(dir_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ASSERT_EQ(platform::registry::SetDword(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Common", u"Debug", 1),
              0);
    RFIDLogIndentLevel = 0;
    RFIDLogIndent[0] = 0;
    RFIDLogger = new TTavrinLogger(loggerName_);
  }
  void TearDown() override {
    delete RFIDLogger;
    RFIDLogger = nullptr;
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(dir_);
  }

  // The lines of the current log section.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    TRFIDLogSection* s = RFIDLogger->CurrentSection();
    for (uint32_t i = 0; i < s->count; ++i) out.push_back(RFIDUtils::ToUtf8String(s->strings[i]));
    return out;
  }
  // The same, one text with a line feed after each line.
  std::string Text() const {
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
  }

  std::filesystem::path dir_;

 private:
  std::u16string loggerName_;
};

}  // namespace rfidtest

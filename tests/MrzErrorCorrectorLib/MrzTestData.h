// Data of the MRZ corrector tests: the project's country tables, field names
// and MRZ formats, reached through the host's file-path function, and a clock
// standing before 2012-04-15 so that the ICAO specimens have not expired.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "common/files/FilePathCallback.h"

namespace mrz_test {

inline std::filesystem::path& dataFolder() {
  static std::filesystem::path folder;
  return folder;
}

inline void answerFromDataFolder(const char* name, char* answer) {
  const std::string path = (dataFolder() / name).string();
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

inline std::tm day(int year, int month, int dayOfMonth) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = dayOfMonth;
  return t;
}

inline std::string formatsPath() { return std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json"; }

// Loads the project's formats into the holder unless they are loaded.
inline void loadFormats() {
  auto holder = mrz_error_corrector::MrzCorrectorInfo::instance();
  ASSERT_TRUE(mrz_error_corrector::MrzCorrectorInfo::init(*holder, formatsPath()));
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    namespace fs = std::filesystem;
    dataFolder() = fs::temp_directory_path() / ("tavrin-mrz-" + std::to_string(::getpid()));
    fs::create_directories(dataFolder());
    for (const char* name : {"CountriesUtils.json", "TextFieldName.json"})
      fs::copy_file(fs::path(TAVRIN_DATA_DIR) / name, dataFolder() / name, fs::copy_options::overwrite_existing);
    SetFilePathFunction(&answerFromDataFolder);
    mrz_error_corrector::setMrzClock([] { return day(2010, 1, 1); });
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    mrz_error_corrector::setMrzClock(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dataFolder(), ec);
  }
};

}  // namespace mrz_test

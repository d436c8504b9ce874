// Data files from the resource archive: plain streams and zipped streams, on
// archives written by `gsf createole` with members zipped by `zip`.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/log/logger.h"
#include "dochelpers/cfb/ole_extraction.h"
#include "dochelpers/cfb/storage_multi_th.h"
#include "common/log/CaptureWriter.h"

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ExtractFromOleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavrin-ole-zip-" + std::to_string(::getpid()));
    const fs::path work = dir_ / "work";
    const fs::path members = dir_ / "members";
    fs::create_directories(work);
    fs::create_directories(members);
    writeFile(members / "plain.json", plain_);
    // "zipped.json" is a zip whose entry has the same name in other letter case.
    writeFile(work / "ZIPPED.JSON", zippedContent_);
    writeFile(work / "unrelated.txt", "not the wanted entry");
    const std::string zipCommands = "cd '" + work.string() + "' && zip -q -9 '" + (members / "zipped.json").string() +
                                    "' ZIPPED.JSON && zip -q -0 '" + (members / "other.dat").string() +
                                    "' unrelated.txt";
    ASSERT_EQ(std::system(zipCommands.c_str()), 0) << "zip failed";
    const std::string oleCommand = "cd '" + members.string() + "' && gsf createole '" + (dir_ / "db.dat").string() +
                                   "' plain.json zipped.json other.dat >/dev/null 2>&1";
    ASSERT_EQ(std::system(oleCommand.c_str()), 0) << "gsf createole failed (libgsf-bin installed?)";
    otherZip_ = readFile(members / "other.dat");
    ole::ProcessStorage().close();
    ole::ProcessStorage().SetDiskMode(false);
  }
  void TearDown() override {
    ole::ProcessStorage().close();
    ole::ProcessStorage().SetDiskMode(false);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  const std::string plain_ = R"({"plain": true})";
  const std::string zippedContent_ = std::string(3000, 'z') + "{\"zipped\": true}";
  std::string otherZip_;
};

TEST_F(ExtractFromOleTest, PlainZippedAndMissingStreams) {
  const std::u16string archive = (dir_ / "db.dat").u16string();
  std::string out = "stale";
  Utils::ExtractFromOleAndTryUnzip(archive, "plain.json", out);
  EXPECT_EQ(out, plain_);
  Utils::ExtractFromOleAndTryUnzip(archive, "zipped.json", out);
  EXPECT_EQ(out, zippedContent_);
  // A zip without an entry of that name comes back as it is.
  Utils::ExtractFromOleAndTryUnzip(archive, "other.dat", out);
  EXPECT_EQ(out, otherZip_);
  Utils::ExtractFromOleAndTryUnzip(archive, "missing.json", out);
  EXPECT_EQ(out, "");

  // After the archive was closed and disk mode set, extraction still works.
  ole::ProcessStorage().close();
  ole::ProcessStorage().SetDiskMode(true);
  Utils::ExtractFromOleAndTryUnzip(archive, "zipped.json", out);
  EXPECT_EQ(out, zippedContent_);
}

TEST_F(ExtractFromOleTest, LogsTheSizes) {
  auto capture = std::make_shared<testlog::CaptureWriter>();
  auto logger = common::log::get_logger();
  logger->add_writer(capture);
  const bool wasEnabled = logger->enabled;
  const int32_t threshold = logger->threshold;
  logger->enabled = true;
  logger->threshold = common::log::level::Debug;
  std::string out;
  Utils::ExtractFromOleAndTryUnzip((dir_ / "db.dat").u16string(), "zipped.json", out);
  logger->enabled = wasEnabled;
  logger->threshold = threshold;
  bool sawExtract = false, sawUnzip = false;
  for (const auto& r : capture->take()) {
    if (r.tag != "Utils::ExtractFromOleAndTryUnzip") continue;
    sawExtract |= r.message.find("ExtractFromOLE finished (file size = ") == 0;
    sawUnzip |= r.message.find("TryUnzip finished (file size = " + std::to_string(zippedContent_.size()) + ")") == 0;
  }
  EXPECT_TRUE(sawExtract);
  EXPECT_TRUE(sawUnzip);
}

}  // namespace

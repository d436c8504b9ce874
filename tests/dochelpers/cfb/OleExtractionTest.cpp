// Data files out of a compound-file archive: a stream as it is, or the
// same-named entry of a zip archive stored in the stream.
#include "dochelpers/cfb/ole_extraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/resources/ResourceFixture.h"
#include "dochelpers/cfb/storage_multi_th.h"

namespace fs = std::filesystem;

namespace {

class OleExtractionTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    ole::ProcessStorage().close();
  }
  void TearDown() override {
    ole::ProcessStorage().close();
    ScratchFolder::TearDown();
  }
};

TEST_F(OleExtractionTest, StreamOrTheZipEntryInIt) {
  const fs::path work = root_ / "work";
  const std::string zipWith = tavrin_test::MakeZip(work, {{"ZIPPED.JSON", "inner"}});
  const std::string zipWithout = tavrin_test::MakeZip(work, {{"something.else", "x"}});
  const fs::path archive = root_ / "archive.ole";
  tavrin_test::WriteBytes(archive, tavrin_test::MakeCompound(work, {{"plain.txt", "plain"},
                                                                    {"zipped.json", zipWith},
                                                                    {"other.json", zipWithout}}));
  const std::u16string path = archive.u16string();
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {{"plain.txt", "plain"}, {"zipped.json", "inner"}, {"other.json", zipWithout}, {"missing", ""}};
  for (const auto& c : cases) {
    std::string output = "stale";
    Utils::ExtractFromOleAndTryUnzip(path, c.name, output);
    EXPECT_EQ(output, c.expected) << c.name;
  }
}

TEST_F(OleExtractionTest, MissingArchiveRaisesTheSizeError) {
  std::string output;
  EXPECT_THROW(Utils::ExtractFromOleAndTryUnzip((root_ / "none.ole").u16string(), "a", output),
               std::filesystem::filesystem_error);
}

}  // namespace

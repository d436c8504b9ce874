// The face wrappers: the face detection library bound by its detector entry
// (a stand-in library), and face comparison against a stand-in module.
#include "mainproc/wrappers/FaceWrappers.h"

#include <fstream>
#include <string>
#include <vector>

#include "WrapperTestSupport.h"
#include "common/LogCapture.h"
#include "results/records/document_position_records.h"

namespace {

using Lines = std::vector<std::string>;

class FaceWrappersTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    journal = Path("face-journal.txt");
    Save("TAVRIN_FACE_STANDIN_JOURNAL", journal);
  }
  // Removes the file after reading, so each call gives just the lines written since the one
  // before; no file gives an empty list.
  Lines Journal() {
    Lines lines;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::remove(journal.c_str());
    return lines;
  }
  std::string journal;
};

TEST_F(FaceWrappersTest, LocatorNeedsTheDetectorEntry) {
  TFaceLocator locator;
  locator.SetName("TavrinFaceStandIn");
  ASSERT_TRUE(locator.Available()) << locator.FilePath();
  ASSERT_TRUE(locator.Init());
  EXPECT_NE(locator.faceDetectorExternal, nullptr);
  EXPECT_EQ(Journal(), (Lines{"processgl 200", "processgl 202", "processgl 205", "log set"}));
  // keptResult is aimed at a stack variable, so ResetResults may only drop the pointer; freeing it
  // here would be an error.
  int kept = 0;
  locator.keptResult = &kept;
  locator.ResetResults();
  EXPECT_EQ(locator.keptResult, nullptr);
  locator.Free(true);
  EXPECT_EQ(locator.faceDetectorExternal, nullptr);
  EXPECT_EQ(Journal(), Lines{"processgl 206"});

  // A module library without the detector entry frees itself.
  TFaceLocator plain;
  plain.SetName("TavrinRecorder");
  tavrin_test::LogCapture log;
  EXPECT_FALSE(plain.Init());
  EXPECT_FALSE(plain.IsActive());
  EXPECT_EQ(log.count("failed resolving symbol 'FaceDetectorExternal'"), 1u);
}

TEST_F(FaceWrappersTest, VerificationAnswersAndCopies) {
  TDocumentPosition answer{};
  answer.docFormat = 1;
  int code = 0;
  // answer and code are captured by reference: they must outlive the module's calls, and changing
  // code later changes what the next 12801 returns.
  auto module = AddStandIn({12800, 12801}, [&](const wraptest::Call& call, common::container::RclHolder& out) {
    if (call.command == 12801) out.add(wraptest::View(85, &answer, sizeof answer, 3));
    return call.command == 12801 ? code : 0;
  });
  TFaceVerificator verificator;
  verificator.SetStaticallyLinked(true);
  verificator.SetInitCommands({12800});
  verificator.SetName("FaceVerificator");
  common::container::RclHolder output;
  TDocumentPosition input{};
  TResultContainer record = wraptest::View(85, &input, sizeof input, 1);
  TResultContainerList list{1, &record};
  // Unbound, or without input: not initialised.
  EXPECT_EQ(verificator.Verify(&list, output), 13);
  ASSERT_TRUE(verificator.Init());
  EXPECT_EQ(verificator.Verify(nullptr, output), 13);
  EXPECT_EQ(verificator.Verify(&list, output), 0);
  // The two calls that answered 13 added nothing, so the one record comes from the successful
  // call.
  ASSERT_EQ(output.list().Count, 1u);
  EXPECT_EQ(output.list().List[0].page_idx, 3u);
  EXPECT_TRUE(output.isOwned(output.list().List[0]));
  // The module got a copy of the input with its page index.
  EXPECT_EQ(module->CallsOf(12801).at(0).inputTypes, std::vector<uint32_t>{85});
  {
    tavrin_test::LogCapture log;
    code = 7;
    EXPECT_EQ(verificator.Verify(&list, output), 54);
    EXPECT_EQ(log.count("end: ERROR_FACE_DETECTOR_FAILED_AT_LEAST_ON_ONE_IMAGE (0X7)"), 1u);
  }
  EXPECT_EQ(output.list().Count, 1u);
  EXPECT_STREQ(FaceVerificationCodeName(2), "INITIALIZATION_OK");
  EXPECT_STREQ(FaceVerificationCodeName(8), "unknown");
  verificator.Free(true);
}

}  // namespace

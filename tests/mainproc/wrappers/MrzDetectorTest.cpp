// The MRZ detector wrapper against a stand-in detector module: which command
// runs, which results count, the resolution taken from the MRZ, and how the
// detector's output reaches the caller's list.
#include "mainproc/wrappers/MrzDetector.h"

#include <string>
#include <vector>

#include "WrapperTestSupport.h"
#include "common/LogCapture.h"
#include "mainproc/wrappers/MrzResolution.h"
#include "results/records/mrz_detector_records.h"

namespace {

class MrzDetectorTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    object->SetCurrentPage(0);
    aligned = apitest::MakeImage(40, 30, 8);
    misaligned = apitest::MakeImage(40, 30, 8);
    // The stated size grows by 3 bytes while the pixels stay as they are. This is what draws the
    // alignment message and keeps the image out of the target.
    misaligned->bmi->bmiHeader.biSizeImage += 3;
    page = apitest::MakeImage(40, 30, 8);
    // Page 5 is deliberately not 0, so that copies carrying the input's page can be told from ones
    // left at a default.
    input = wraptest::View(1, page, 16, 5, 6);
    text = apitest::TextResult(3, {{51, "P<UTOERIKSSON"}, {81, "5"}});
    detection.MRZFormat = 0;
    // The upper edge runs from x = 100 to x = 877, a width of 777. With format 0 that gives a
    // resolution of 10000.
    const float corners[8] = {100, 200, 877, 200, 877, 260, 100, 260};
    std::copy(corners, corners + 8, detection.boundingQuadrangle);
    // The lambda reads answer at the time of the call, so a test can change the code between
    // reads. Every command but 2400 hands out the full set of results, even with a failing code.
    // An empty target therefore shows that the wrapper refused them.
    module = AddStandIn({2400, 2401, 2404, 2405}, [this](const wraptest::Call& call, common::container::RclHolder& out) {
      if (call.command == 2400) return 0;
      out.add(wraptest::View(1, aligned, 16));
      out.add(wraptest::View(1, misaligned, 16));
      out.add(text);
      out.add(wraptest::View(87, &detection, sizeof detection));
      return answer;
    });
    detector.SetStaticallyLinked(true);
    detector.SetInitCommands({2400});
    detector.SetName("MRZDetector");
  }
  void TearDown() override {
    detector.Free(true);
    for (TRawImageContainer* image : {aligned, misaligned, page}) apitest::FreeImage(image);
    apitest::Release(text);
    FreeTarget();
    WrapperTest::TearDown();
  }
  // The loop has already freed the containers, so Borrowed is raised around Clear to mark them as
  // not the list's to free. It then goes back to 0, ready for the next read.
  void FreeTarget() {
    for (uint32_t i = 0; i < target.Count; ++i) FreeResultContainer(target.List[i]);
    target.Borrowed = 1;
    target.Clear();
    target.Borrowed = 0;
  }
  void SetCheckDigitValidity(int32_t validity) {
    // Index 1 is the second field given to TextResult in SetUp, the check digit of type 81.
    // Changing the order of the fields there would make this set the wrong one.
    reinterpret_cast<TDocVisualExtendedInfo*>(text.buffer)->pArrayFields[1].Validity = validity;
  }
  bool Read(int32_t* resolution, bool* done, bool quick = false) {
    // The input list lives only for this call, while target and the caller's done flag carry over
    // to the next one.
    TResultContainerList list{1, &input};
    return detector.ReadMrzWithDetector(&list, &target, "{}", resolution, done, quick);
  }
  std::vector<uint32_t> TargetTypes() {
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < target.Count; ++i) types.push_back(target.List[i]->result_type);
    return types;
  }

  lumtar::TMrzDetector detector;
  std::shared_ptr<wraptest::StandIn> module;
  int answer = 0;
  TRawImageContainer* aligned = nullptr;
  TRawImageContainer* misaligned = nullptr;
  TRawImageContainer* page = nullptr;
  TResultContainer input{};
  TResultContainer text{};
  TResultMRZDetector detection{};
  TResultContainerPointersList target{0, nullptr, 0};
};

// SetUp only configures the detector. Without Init the read must fail with one message and never
// reach the module.
TEST_F(MrzDetectorTest, InactiveDetectorDoesNotRun) {
  tavrin_test::LogCapture log;
  bool done = false;
  EXPECT_FALSE(Read(nullptr, &done));
  EXPECT_EQ(log.count("unable to run"), 1u);
  EXPECT_TRUE(module->CallsOf(2401).empty());
}

TEST_F(MrzDetectorTest, UnverifiedReadsNeedTheMrzDoneMark) {
  ASSERT_TRUE(detector.Init());
  EXPECT_EQ(module->CallsOf(2400).size(), 1u);
  SetCheckDigitValidity(2);
  answer = 9;
  bool done = false;
  // The first unconfident read with an unchecked digit only marks the MRZ.
  EXPECT_FALSE(Read(nullptr, &done));
  EXPECT_TRUE(done);
  EXPECT_EQ(target.Count, 0u);
  // With the mark set it is transferred.
  EXPECT_TRUE(Read(nullptr, &done));
  EXPECT_FALSE(target.Count == 0);
  // A confident read needs no check; other answers store nothing.
  FreeTarget();
  // The mark is cleared so that the confident read has to succeed by itself and not through the
  // earlier one.
  done = false;
  answer = 8;
  EXPECT_TRUE(Read(nullptr, &done));
  FreeTarget();
  answer = 5;
  EXPECT_FALSE(Read(nullptr, &done));
  EXPECT_EQ(target.Count, 0u);
  // A checked digit passes an unconfident read.
  SetCheckDigitValidity(1);
  answer = 9;
  // Cleared again, as a mark still set would let the unconfident read through whatever the digit
  // says.
  done = false;
  EXPECT_TRUE(Read(nullptr, &done));
}

TEST_F(MrzDetectorTest, ResultsReachTheTargetForTheImagesPage) {
  ASSERT_TRUE(detector.Init());
  answer = 8;
  bool done = false;
  tavrin_test::LogCapture log;
  ASSERT_TRUE(Read(nullptr, &done));
  EXPECT_EQ(log.count("wrong result image size (alignment)"), 1u);
  // The aligned image becomes an MRZ image (66); the misaligned one is
  // skipped; every copy takes the page of the first input image.
  EXPECT_EQ(TargetTypes(), (std::vector<uint32_t>{66, 3, 87}));
  for (uint32_t i = 0; i < target.Count; ++i) EXPECT_EQ(target.List[i]->page_idx, 5u);
  const auto* image = reinterpret_cast<const TRawImageContainer*>(target.List[0]->buffer);
  // The resolution is written into the image header even though the caller passed no resolution
  // pointer.
  EXPECT_EQ(image->bmi->bmiHeader.biXPelsPerMeter, 10000);
  // A second read replaces the containers of the same type and page.
  ASSERT_TRUE(Read(nullptr, &done));
  // Three containers again and not six: the repeated read does not pile up results.
  EXPECT_EQ(TargetTypes(), (std::vector<uint32_t>{66, 3, 87}));
}

TEST_F(MrzDetectorTest, ResolutionFromTheMrzReplacesOnlyLowValues) {
  ASSERT_TRUE(detector.Init());
  answer = 8;
  bool done = false;
  // 7283 is the highest value still replaced and 7284 the lowest one kept, so the pair pins the
  // limit from both sides.
  int32_t resolution = 7283;
  ASSERT_TRUE(Read(&resolution, &done));
  EXPECT_EQ(resolution, 10000);
  resolution = 7284;
  ASSERT_TRUE(Read(&resolution, &done));
  EXPECT_EQ(resolution, 7284);
  // The width rule itself: the MRZ lengths of the three formats.
  EXPECT_EQ(lumtar::ResolutionFromMrzWidth(0, 777), 10000u);
  EXPECT_EQ(lumtar::ResolutionFromMrzWidth(2, 1140), 10000u);
  EXPECT_EQ(lumtar::ResolutionFromMrzWidth(3, 1000), 0u);
  EXPECT_EQ(lumtar::ResolutionFromMrzWidth(0, 0), 0u);
}

TEST_F(MrzDetectorTest, QuickReadOnTheQuickReaderAndCardAccessNumber) {
  ASSERT_TRUE(detector.Init());
  answer = 8;
  bool done = false;
  // The quick flag alone is not enough: without a suitable reader command 2405 stays unused. The
  // results of these reads are ignored, as only the recorded commands matter.
  Read(nullptr, &done, true);
  EXPECT_EQ(module->CallsOf(2405).size(), 0u);
  AddReader(2)->deviceType = 0xD578115;
  Read(nullptr, &done, true);
  EXPECT_EQ(module->CallsOf(2405).size(), 1u);
  Read(nullptr, &done, false);
  // The two calls are the quick read made before the reader was added and this plain one.
  EXPECT_EQ(module->CallsOf(2401).size(), 2u);

  // The card access number counts only when read confidently with its
  // check digits verified.
  FreeTarget();
  TResultContainerList list{1, &input};
  answer = 9;
  EXPECT_FALSE(detector.ReadCanWithDetector(&list, &target, "{}"));
  answer = 8;
  SetCheckDigitValidity(2);
  EXPECT_FALSE(detector.ReadCanWithDetector(&list, &target, "{}"));
  SetCheckDigitValidity(0);
  EXPECT_TRUE(detector.ReadCanWithDetector(&list, &target, "{}"));
  // All three attempts reached the module, so the two refusals come from the wrapper judging the
  // answer.
  EXPECT_EQ(module->CallsOf(2404).size(), 3u);
}

TEST_F(MrzDetectorTest, LiveFrameFormHandsOutItsOwnList) {
  ASSERT_TRUE(detector.Init());
  answer = 8;
  TResultContainerList list{1, &input};
  TResultContainerList* output = nullptr;
  ASSERT_TRUE(detector.ReadMrzWithDetector(&list, &output, "{}"));
  EXPECT_EQ(wraptest::TypesOf(output), (std::vector<uint32_t>{66, 3, 87}));
  answer = 5;
  EXPECT_FALSE(detector.ReadMrzWithDetector(&list, &output, "{}"));
  // A failed read resets the pointer, so the caller is not left holding the list of the previous
  // frame.
  EXPECT_EQ(output, nullptr);
}

TEST(MrzDetectorNames, ResultCodesAreNamed) {
  EXPECT_STREQ(lumtar::MrzDetectorResultName(0), "MRZ_DETECTED");
  EXPECT_STREQ(lumtar::MrzDetectorResultName(8), "MRZ_RECOGNIZED_CONFIDENTLY");
  EXPECT_STREQ(lumtar::MrzDetectorResultName(11), "NO_INPUT_DOCUMENT_BOUNDS_FOUND");
  // 12 and -1 lie just outside the named codes at either end, where a table lookup without a range
  // check would read past the table.
  EXPECT_STREQ(lumtar::MrzDetectorResultName(12), "unknown result");
  EXPECT_STREQ(lumtar::MrzDetectorResultName(-1), "unknown result");
}

}  // namespace

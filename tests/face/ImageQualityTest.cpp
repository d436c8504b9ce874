// The image-quality module over the designed networks of tests/data/nn/quality.
#include <gtest/gtest.h>

#include <string>

#include "common/LogCapture.h"
#include "face/ImageQuality.h"
#include "face/quality/QualityInputs.h"
#include "QualityTestFiles.h"
#include "results/records/image_quality_records.h"

using namespace nuvex::imagequality;

namespace {

// Runs module commands on one page and reads back the check list. The module lives as long as the
// test, so networks loaded by one command stay ready for the next ones, until command 206 frees
// them. A changed variant() therefore takes effect only for networks loaded after the change.
class ImageQualityModule : public ::testing::Test {
 protected:
  void SetUp() override {
    quality_test::variant() = "designed";
    SetFilePathFunction(&quality_test::answerVariant);
  }
  void TearDown() override { SetFilePathFunction(nullptr); }

  // Clears out_ first, so a null out_ afterwards means that this command gave no answer, not that
  // an older one was left. An empty json is passed as a null pointer.
  int run(int command, const TResultContainerList* input, const std::string& json = std::string()) {
    out_ = nullptr;
    return module_.process(command, input, json.empty() ? nullptr : json.c_str(), &out_, nullptr);
  }
  // The check list of the answer (the last container).
  const TImageQualityCheckList* checks() const {
    // The last container is taken because the occlusion check puts its mask in front of the check
    // list. Null means no answer, or a last container of another type.
    if (out_ == nullptr || out_->Count == 0) return nullptr;
    const TResultContainer& c = out_->List[out_->Count - 1];
    return c.result_type == 30 ? reinterpret_cast<const TImageQualityCheckList*>(c.buffer) : nullptr;
  }
  // Type, result and probability of the single check.
  void expectCheck(uint32_t type, int32_t result, int32_t probability) {
    const TImageQualityCheckList* list = checks();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count, 1u);
    // The unary plus makes a temporary value, so the macro binds its reference to that and not to
    // the field inside the record.
    EXPECT_EQ(+list->result, result);
    const TImageQualityCheck* check = list->List[0];
    EXPECT_EQ(+check->type, type);
    EXPECT_EQ(+check->result, result);
    EXPECT_EQ(+check->probability, probability);
  }
  // Each call replaces the pages of the call before, so a list returned earlier must not be used
  // any more. cv::Size is width first: the default page is 600 wide and 900 high.
  const TResultContainerList* page(cv::Size size = {600, 900}, uint32_t light = 6) {
    pages_ = std::make_unique<quality_test::Pages>();
    pages_->add(cv::Mat(size, CV_8UC3, cv::Scalar(30, 90, 150)), light);
    return pages_->list();
  }

  ImageQuality module_;
  TResultContainerList* out_ = nullptr;
  std::unique_ptr<quality_test::Pages> pages_;
};

TEST_F(ImageQualityModule, UnknownCommandsAndNetworksNotLoaded) {
  tavrin_test::LogCapture log;
  EXPECT_EQ(run(111, page()), 2);
  EXPECT_EQ(out_, nullptr);
  struct Case {
    int command, result;
    const char* message;
  } cases[] = {{107, 4, "mobile focus NN is empty!"},
               {108, 4, "glares detector NN is empty!"},
               {109, 2, "handwritten text classifier NN is empty!"},
               {110, 4, "device focus NN is empty!"},
               {112, 4, "colorness classifier NN is empty!"}};
  // Nothing has been loaded yet, and these checks do not load their networks themselves: commands
  // 106 or 205 must come first. Most of them answer 4 without a network, the handwriting check 109
  // answers 2.
  for (const Case& c : cases) {
    log.take();
    EXPECT_EQ(run(c.command, page()), c.result) << c.command;
    EXPECT_EQ(log.count(c.message), 1u) << c.command;
  }
  // From here on no network can be loaded. The checks 113 to 116 load theirs on first use, so they
  // reach the "is empty" message only when that loading fails.
  quality_test::variant() = "absent";
  log.take();
  EXPECT_EQ(run(106, page()), 2);
  const size_t failed = log.count("Reading base networks failed!");
  EXPECT_EQ(failed, 1u);
  struct OnDemand {
    int command;
    const char* message;
  } onDemand[] = {{113, "moire classifier NN is empty!"},
                  {114, "registration stamps classifier NN is empty!"},
                  {115, "electronic device classifier NN is empty!"},
                  {116, "occlusion detector NN is empty!"}};
  for (const OnDemand& c : onDemand) {
    log.take();
    EXPECT_EQ(run(c.command, page()), 4) << c.command;
    EXPECT_EQ(log.count(c.message), 1u) << c.command;
  }
}

TEST_F(ImageQualityModule, InitialisationAnswersAnEmptyCheckList) {
  // The order matters for the last expectation: 205 and 106 load the mobile focus network, and
  // 206, run last, frees it again.
  for (int command : {205, 106, 206}) {
    ASSERT_EQ(run(command, nullptr), 0) << command;
    ASSERT_NE(out_, nullptr);
    ASSERT_EQ(out_->Count, 1u);
    const TImageQualityCheckList* list = checks();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(+list->Count, 0u);
    EXPECT_EQ(+list->result, kCheckWasNotDone);
  }
  EXPECT_FALSE(module_.mobileFocus.ready);
}

TEST_F(ImageQualityModule, GroupChecksOnDesignedOutputs) {
  ASSERT_EQ(run(205, nullptr), 0);
  EXPECT_TRUE(module_.mobileFocus.ready && module_.glaresDetector.ready && module_.handwritten.ready &&
              module_.colorness.ready && module_.deviceFocus.ready);
  // The group command leaves the moire network alone; it is loaded by the first check 113.
  EXPECT_FALSE(module_.moire.ready);
  struct Case {
    int command;
    uint32_t type;
    int32_t result, probability;
  } cases[] = {
      {107, 1, kCheckOk, 98}, {110, 1, kCheckError, 88}, {109, 8, kCheckError, 75}, {112, 3, kCheckOk, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.command, page()), 0) << c.command;
    expectCheck(c.type, c.result, c.probability);
  }
  ASSERT_EQ(run(107, page()), 0);
  // The values agree with the probability 98 above: a softmax over -1 and 3 gives 1 / (1 + e^-4) =
  // 0.982.
  EXPECT_FLOAT_EQ(checks()->List[0]->mean, -1.f);
  EXPECT_FLOAT_EQ(checks()->List[0]->std_dev, 3.f);
}

TEST_F(ImageQualityModule, GlareThresholdKeyIsReadWhole) {
  ASSERT_EQ(run(106, nullptr), 0);
  // The threshold is found only under the one key "imageQuality|glaresDetectionThreshold". The
  // nested form with 0.8 changes nothing and gives the same single area as no parameter at all,
  // while the joined key with 0.8 leaves no area and with 0.005 lets a second, weaker one through.
  struct Case {
    std::string json;
    int32_t result;
    int32_t rects;
  } cases[] = {
      {"", kCheckError, 1},
      {R"({"processParam": {"imageQuality": {"glaresDetectionThreshold": 0.8}}})", kCheckError, 1},
      {R"({"processParam": {"imageQuality|glaresDetectionThreshold": 0.8}})", kCheckOk, 0},
      {R"({"processParam": {"imageQuality|glaresDetectionThreshold": 0.005}})", kCheckError, 2},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(108, page(), c.json), 0) << c.json;
    // The probability is 75 in all four cases: the threshold decides the result and the areas, not
    // the reported score. With 0.8 the check is passed although 75 is still reported.
    expectCheck(0, c.result, 75);
    const TAreaArray* areas = checks()->List[0]->areas;
    if (c.rects == 0) {
      // With no area found the pointer itself is null; there is no empty array to read a count
      // from.
      EXPECT_EQ(areas, nullptr);
      continue;
    }
    ASSERT_NE(areas, nullptr);
    ASSERT_EQ(+areas->Count, c.rects);
    // (ymin 0.1, xmin 0.2, ymax 0.3, xmax 0.4) on a 600 x 900 page.
    EXPECT_EQ(+areas->List[0].left, 120);
    // The x fractions are scaled by the width and the y fractions by the height: 0.2 * 600 = 120
    // and 0.4 * 600 = 240, 0.1 * 900 = 90 and 0.3 * 900 = 270.
    EXPECT_EQ(+areas->List[0].top, 90);
    EXPECT_EQ(+areas->List[0].right, 240);
    EXPECT_EQ(+areas->List[0].bottom, 270);
  }
}

TEST_F(ImageQualityModule, OnDemandChecks) {
  struct Case {
    const char* variant;
    int command;
    uint32_t type;
    int32_t result, probability;
  } cases[] = {
      {"designed", 113, 6, kCheckOk, 30},  {"plain", 113, 6, kCheckError, 60},
      {"designed", 114, 8, kCheckOk, 90},  {"designed", 115, 100, kCheckOk, 80},
  };
  for (const Case& c : cases) {
    quality_test::variant() = c.variant;
    // Frees the networks of the case before. Without it the second case would still run on the
    // "designed" moire network and give 30 instead of 60.
    ASSERT_EQ(run(206, nullptr), 0);
    ASSERT_EQ(run(c.command, page()), 0) << c.variant << " " << c.command;
    expectCheck(c.type, c.result, c.probability);
  }
  // Freed networks load again on their next use.
  quality_test::variant() = "plain";
  ASSERT_EQ(run(206, nullptr), 0);
  EXPECT_FALSE(module_.moire.ready);
  ASSERT_EQ(run(113, page()), 0);
  EXPECT_TRUE(module_.moire.ready);
}

TEST_F(ImageQualityModule, OcclusionFractionThresholdAndMask) {
  // A page with a white upper and a black lower half. The designed network marks half of the 16 x
  // 16 mask, 128 of 256 pixels, which is the 50 percent expected below.
  cv::Mat half(32, 32, CV_8UC3, cv::Scalar::all(0));
  half.rowRange(0, 16).setTo(cv::Scalar::all(255));
  quality_test::Pages pages;
  pages.add(half, 6);
  struct Case {
    const char* variant;
    std::string json;
    // False where "occlusionCheck" is off: the check list then stays empty, yet the mask is
    // returned all the same.
    bool recorded;
    int32_t result, probability;
    int32_t maskPixels;
  } cases[] = {
      {"designed", R"({"processParam": {"imageQa": {"occlusionCheck": true}}})", true, kCheckError, 50, 128},
      {"designed", R"({"processParam": {"imageQa": {"occlusionCheck": true}, "imageQuality|docOcclusionThreshold": 60}})",
       true, kCheckOk, 50, 128},
      {"designed", R"({"processParam": {"imageQa": {"occlusionCheck": true}, "imageQuality|docOcclusionThreshold": -3}})",
       true, kCheckError, 50, 128},
      // Read as an integer: 60.5 is 60.
      {"designed",
       R"({"processParam": {"imageQa": {"occlusionCheck": true}, "imageQuality|docOcclusionThreshold": 60.5}})", true,
       kCheckOk, 50, 128},
      {"designed", R"({"processParam": {"imageQa": {"occlusionCheck": false}}})", false, 0, 0, 128},
      // An occlusion plane at 0.5 everywhere: 128 is not above 128, no pixel is set.
      {"plain", R"({"processParam": {"imageQa": {"occlusionCheck": true}}})", true, kCheckOk, 0, 0},
  };
  for (const Case& c : cases) {
    quality_test::variant() = c.variant;
    // Drops the occlusion network, so that check 116 loads the one of this case's variant.
    ASSERT_EQ(run(206, nullptr), 0);
    ASSERT_EQ(run(116, pages.list(), c.json), 0) << c.json;
    ASSERT_NE(out_, nullptr);
    // The mask comes first and the check list second, the order that checks() relies on.
    ASSERT_EQ(out_->Count, 2u) << c.json;
    EXPECT_EQ(out_->List[0].result_type, 115u);
    const cv::Mat mask = matFromRawImage(*reinterpret_cast<TRawImageContainer*>(out_->List[0].buffer));
    EXPECT_EQ(mask.size(), cv::Size(16, 16));
    EXPECT_EQ(cv::countNonZero(mask), c.maskPixels) << c.json;
    if (c.recorded)
      expectCheck(10, c.result, c.probability);
    else
      EXPECT_EQ(+checks()->Count, 0u);
  }
  // Without an out pointer the mask is not returned.
  EXPECT_EQ(module_.process(116, pages.list(), nullptr, nullptr, nullptr), 0);
}

TEST_F(ImageQualityModule, FocusOutputsOtherThanTwoLogitsAreNotDone) {
  // The short stand-ins: the mobile focus network gives one logit, the
  // device one three.
  quality_test::variant() = "short";
  ASSERT_EQ(run(106, nullptr), 0);
  ASSERT_TRUE(module_.mobileFocus.ready && module_.deviceFocus.ready);
  struct Case {
    int command;
    size_t logits;
  } cases[] = {{107, 1}, {110, 3}};
  for (const Case& c : cases) {
    // Starts at a value other than the expected one, to show that process writes kCheckWasNotDone
    // even when it fails.
    int32_t result = -1;
    FocusRecord record;
    tavrin_test::LogCapture log;
    // The checkers are called directly because the module returns no check list when they fail;
    // the result and the record can be seen only here. The run further down covers the module's
    // own answer.
    const int32_t rc = c.command == 107 ? module_.mobileFocus.process(page(), result, record)
                                        : module_.deviceFocus.process(page(), result, record);
    EXPECT_EQ(rc, 2) << c.command;
    EXPECT_EQ(result, kCheckWasNotDone) << c.command;
    EXPECT_EQ(record.confidence, 0) << c.command;
    EXPECT_EQ(log.count("Error! Network output holds " + std::to_string(c.logits) + " values instead of two logits."),
              1u)
        << c.command;
    EXPECT_EQ(run(c.command, page()), 2) << c.command;
    EXPECT_EQ(out_, nullptr) << c.command;
  }
}

TEST_F(ImageQualityModule, BadInputAndShortOutputsAnswerTwo) {
  quality_test::variant() = "short";
  ASSERT_EQ(run(106, nullptr), 0);
  // Command 106 loaded the glare network for 108; the other three load their "short" networks here
  // on first use, as the module is new in this test.
  for (int command : {108, 113, 115, 116}) EXPECT_EQ(run(command, page()), 2) << command;
  EXPECT_EQ(out_, nullptr);
  quality_test::variant() = "negative";
  // 206 has to come before 106: it frees the "short" networks, so that 106 reads the "negative"
  // ones.
  ASSERT_EQ(run(206, nullptr), 0);
  ASSERT_EQ(run(106, nullptr), 0);
  EXPECT_EQ(run(115, page()), 2);  // top score -2: a negative probability
  ASSERT_EQ(run(108, page()), 0);  // no detections
  expectCheck(0, kCheckWasNotDone, 0);
  ASSERT_EQ(run(107, page()), 0);
  expectCheck(1, kCheckError, 88);

  // Working networks are loaded again, so that the answers of 2 below come from the input. This
  // matters for 109, which also answers 2 when its network is not loaded.
  quality_test::variant() = "designed";
  ASSERT_EQ(run(206, nullptr), 0);
  ASSERT_EQ(run(106, nullptr), 0);
  // Two kinds of image record without pixels: one with a null buffer, and one whose buffer is a
  // raw image container with all fields zero.
  TResultContainer noBits{};
  noBits.result_type = 1;
  noBits.light = 6;
  TRawImageContainer emptyRaw{};
  quality_test::Pages empty;
  empty.addRecord(noBits);
  TResultContainer emptyImage = noBits;
  emptyImage.buffer = reinterpret_cast<uint8_t*>(&emptyRaw);
  emptyImage.buf_length = sizeof emptyRaw;
  empty.addRecord(emptyImage);
  for (int command : {107, 108, 109, 110, 112, 113, 114, 115, 116}) {
    EXPECT_EQ(run(command, nullptr), 2) << command;
    EXPECT_EQ(run(command, empty.list()), 2) << command;
    EXPECT_EQ(run(command, page({1, 1})), 2) << command;
  }
  // A page under ultraviolet light only gives no image to the white-light
  // networks; the stamp classifier takes any raw image.
  EXPECT_EQ(run(107, page({64, 64}, 128)), 2);
  EXPECT_EQ(run(116, page({64, 64}, 128)), 2);
  EXPECT_EQ(run(114, page({64, 64}, 128)), 0);
}

}  // namespace

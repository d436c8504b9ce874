// The hologram network slot and the two network checks of the hologram and
// liveness module (hologram shape, floating hologram), over stand-in
// networks with designed outputs (tests/data/nn/holo, made by
// scripts/docnets/gen_holo_networks.py).
#include <unistd.h>

#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "authenticity/holo/HoloDetectorNN.h"
#include "authenticity/holo/HoloPhoto.h"
#include "authenticity/holo/LivenessChecks.h"
#include "common/files/FilePathCallback.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"

using common::container::RclHolder;

namespace {

// Tests the network slot in two ways: alone, by initialising it and passing it frames, and through
// the element checks, which pick a model by the document id set on the module. Model names go
// through the path function below, which is installed for the lifetime of a guard object, so each
// test that needs a model holds that guard. The frames are plain grey, so one level fixes the
// classifier's answer, while the trained models are compared with stored scores. The check fixture
// keeps one record and one module across calls, and the angles seen earlier decide the later
// results.
void answerHolo(const char* name, char* answer) {
  std::string path;
  const std::string n(name);
  // The two trained models live in a folder of their own. The whole name is appended, "holo/"
  // included, so 1001 resolves to nn/holo/trained/holo/1001.zip. This test has to come before the
  // general prefix test, which would match these names too.
  if (n == "holo/1001.zip" || n == "holo/1002.zip")
    path = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/holo/trained/" + n;
  else if (n.rfind("holo/", 0) == 0)
    path = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/" + n;
  // std::string::copy writes no terminator, so one byte is held back and the next line closes the
  // string at the same clamped length.
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// The path function is global to the process. Clearing it in the destructor also covers an ASSERT
// that leaves a test early, so the next test does not inherit it.
struct HoloNetworks {
  HoloNetworks() { SetFilePathFunction(&answerHolo); }
  ~HoloNetworks() { SetFilePathFunction(nullptr); }
};

// A frame of one grey level: the stand-in classifier answers level / 255.
cv::Mat greyFrame(int level, cv::Size size = {200, 100}) { return cv::Mat(size, CV_8UC3, cv::Scalar::all(level)); }

}  // namespace

TEST(HoloDetectorNN, RoutesByExtension) {
  HoloNetworks networks;
  HoloPhoto::DetectorNN slot;
  ASSERT_EQ(slot.init("holo/7.zip", 7), 0);
  ASSERT_TRUE(slot.ready());
  EXPECT_EQ(slot.network()->group(), "holo");
  EXPECT_EQ(slot.network()->name(), "7");
  EXPECT_TRUE(slot.network()->channelsLast);
  EXPECT_EQ(slot.modelPath(), "holo/7.zip");

  // Initialising an occupied slot with another model replaces the held network. The archive before
  // it was channels-last with a group and a name; this plain file has an empty group, the name "0"
  // and channels first.
  ASSERT_EQ(slot.init("holo/5.onnx", 5), 0);
  ASSERT_TRUE(slot.ready());
  EXPECT_EQ(slot.network()->group(), "");
  EXPECT_EQ(slot.network()->name(), "0");
  EXPECT_FALSE(slot.network()->channelsLast);
  EXPECT_EQ(slot.network()->netInputWidth, 128);
  EXPECT_EQ(slot.network()->netInputHeight, 128);

  // A missing file leaves the slot as it was.
  EXPECT_EQ(slot.init("holo/77.onnx", 77), 2);
  EXPECT_TRUE(slot.ready());
  EXPECT_EQ(slot.modelPath(), "holo/5.onnx");

  // A reset drops the path together with the network, unlike the failed init above, which keeps
  // both.
  slot.reset();
  EXPECT_FALSE(slot.ready());
  EXPECT_TRUE(slot.modelPath().empty());
}

// A document's model is a data file like any other: found through the data
// files' places (here the host's file-path function), never as a file of
// its name below the process's working folder, which holds it.
TEST(HoloDetectorNN, AModelBelowTheWorkingFolderIsNotLoaded) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs apart, and removing the folder first clears what an earlier
  // run with the same id may have left.
  const fs::path working = fs::temp_directory_path() / ("holo-working-" + std::to_string(::getpid()));
  fs::remove_all(working);
  fs::create_directories(working / "holo");
  fs::copy_file(std::string(TAVRIN_TEST_DATA_DIR) + "/nn/holo/5.onnx", working / "holo" / "5.onnx");
  // The working folder belongs to the whole process, so it is saved here and restored before the
  // temporary tree is deleted. The loop uses EXPECT and not ASSERT, so a failing case still
  // reaches that clean-up.
  const fs::path before = fs::current_path();
  fs::current_path(working);
  struct Case {
    const char* what;
    FilePathFunction function;
    int32_t answer;
  } cases[] = {
      {"only the working folder holds it", nullptr, 2},
      {"the host's file-path function names it", &answerHolo, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFilePathFunction(c.function);
    HoloPhoto::DetectorNN slot;
    EXPECT_EQ(slot.init("holo/5.onnx", 5), c.answer);
    EXPECT_EQ(slot.ready(), c.answer == 0);
  }
  SetFilePathFunction(nullptr);
  fs::current_path(before);
  fs::remove_all(working);
}

TEST(HoloDetectorNN, SecondInitOfTheSameModelDoesNotRebuild) {
  HoloNetworks networks;
  HoloPhoto::DetectorNN slot;
  ASSERT_EQ(slot.init("holo/7.zip", 7), 0);
  // An unchanged build count together with the same holder address shows that the second init
  // answered 0 without building the network again.
  const uint64_t builds = slot.buildCount();
  const nuvex::DnnHolder* held = slot.network();
  EXPECT_EQ(slot.init("holo/7.zip", 7), 0);
  EXPECT_EQ(slot.buildCount(), builds);
  EXPECT_EQ(slot.network(), held);
}

TEST(HoloDetectorNN, BrokenModelsLeaveTheSlotNotReady) {
  HoloNetworks networks;
  struct Case {
    const char* path;
    int32_t id;
    int32_t code;
  };
  // The failure code differs by kind: 2 for the .onnx file, -1 for the two archives. Whatever init
  // answered, both detect calls then answer 2 and the box list stays empty.
  for (const Case& c : {Case{"holo/6.onnx", 6, 2}, Case{"holo/9.zip", 9, -1}, Case{"holo/99.zip", 99, -1}}) {
    SCOPED_TRACE(c.path);
    HoloPhoto::DetectorNN slot;
    EXPECT_EQ(slot.init(c.path, c.id), c.code);
    EXPECT_FALSE(slot.ready());
    float p = 0.0f;
    EXPECT_EQ(slot.detectHolo(greyFrame(100), p), 2);
    std::vector<HoloPhoto::FloatingHoloBox> boxes;
    EXPECT_EQ(slot.detectFloatingHolo(greyFrame(100), boxes), 2);
    EXPECT_TRUE(boxes.empty());
  }
}

// The probability is both input and output: the result is the larger of the entry value and the
// second score. With a score of 0.6, an entry of 0.7 stays and 0.5 becomes 0.6. An empty image
// answers 2 and leaves the value alone.
TEST(HoloDetectorNN, ClassifierRaisesTheProbabilityToThePresentScore) {
  HoloNetworks networks;
  HoloPhoto::DetectorNN slot;
  ASSERT_EQ(slot.init("holo/5.onnx", 5), 0);  // always {0.1, 0.6}
  struct Case {
    float entry, expected;
  };
  for (const Case& c : {Case{0.7f, 0.7f}, Case{0.5f, 0.6f}, Case{0.0f, 0.6f}}) {
    float p = c.entry;
    EXPECT_EQ(slot.detectHolo(greyFrame(30), p), 0);
    EXPECT_NEAR(p, c.expected, 1e-6);
  }
  float p = 0.0f;
  EXPECT_EQ(slot.detectHolo(cv::Mat(), p), 2);
  EXPECT_EQ(p, 0.0f);
}

// A record is five floats: left, top, right, bottom and score. Fewer than five values give no box.
TEST(HoloDetectorNN, DetectorBoxesAreScaledToTheImage) {
  // Twelve floats: two whole records, the last two values ignored.
  const std::vector<float> values{10, 10, 30, 20, 0.9f, 40, 40, 60, 50, 0.5f, 1, 2};
  const auto decoded = HoloPhoto::decodeFloatingBoxes(values, 2.0f, 2.0f);
  ASSERT_EQ(decoded.size(), 2u);
  // Rounding half away from zero after the difference.
  const auto halves = HoloPhoto::decodeFloatingBoxes({1, 1, 2, 2, 0.3f}, 1.25f, 1.25f);
  ASSERT_EQ(halves.size(), 1u);
  EXPECT_EQ(halves[0].x, 1);
  // The width is (2 - 1) * 1.25 = 1.25, rounded to 1. Rounding the two edges first would give 3 -
  // 1 = 2.
  EXPECT_EQ(halves[0].width, 1);
  EXPECT_TRUE(HoloPhoto::decodeFloatingBoxes({1, 2, 3, 4}, 1, 1).empty());

  HoloNetworks networks;
  HoloPhoto::DetectorNN slot;
  ASSERT_EQ(slot.init("holo/8.zip", 8), 0);  // input 256 x 128
  std::vector<HoloPhoto::FloatingHoloBox> boxes;
  // A 512 x 256 image over the 256 x 128 input gives a factor of 2 both ways, so a record of 10,
  // 10, 30, 20 becomes x 20, y 20, width 40, height 20.
  ASSERT_EQ(slot.detectFloatingHolo(greyFrame(90, {512, 256}), boxes), 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].x, 20);
  EXPECT_EQ(boxes[0].y, 20);
  EXPECT_EQ(boxes[0].width, 40);
  EXPECT_EQ(boxes[0].height, 20);
  EXPECT_NEAR(boxes[0].score, 0.9f, 1e-6);
  EXPECT_EQ(boxes[1].x, 80);
  EXPECT_EQ(boxes[1].height, 20);
  EXPECT_EQ(slot.detectFloatingHolo(cv::Mat(), boxes), 2);
}

TEST(HoloDetectorNN, TrainedClassifierGivesTorchScoresOnHeldOutCrops) {
  HoloNetworks networks;
  const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/holo/trained/";
  const cv::Mat mosaic = cv::imread(folder + "heldout.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(mosaic.empty());
  std::ifstream file(folder + "heldout.json");
  const nlohmann::json expected = nlohmann::json::parse(file);
  const int size = expected["size"], perRow = expected["perRow"];
  HoloPhoto::DetectorNN slot;
  ASSERT_EQ(slot.init("holo/1001.zip", 1001), 0);
  size_t right = 0;
  const size_t count = expected["labels"].size();
  // A floor on the number of crops, so that the share of right answers below is not taken from a
  // handful.
  ASSERT_GE(count, 100u);
  for (size_t i = 0; i < count; ++i) {
    // Crops are laid out row by row in the mosaic: with 10 per row, crop 23 would be at row 2,
    // column 3.
    const int r = static_cast<int>(i) / perRow, c = static_cast<int>(i) % perRow;
    const cv::Mat crop = mosaic(cv::Rect(c * size, r * size, size, size)).clone();
    // Must start at zero for every crop, because detectHolo only raises the value; a high score
    // carried over would hide a lower one.
    float present = 0.0f;
    ASSERT_EQ(slot.detectHolo(crop, present), 0);
    ASSERT_GE(slot.outputs[0].size(), 2u);
    EXPECT_NEAR(slot.outputs[0][0], expected["scores"][i][0].get<double>(), 1e-4) << i;
    EXPECT_NEAR(present, expected["scores"][i][1].get<double>(), 1e-4) << i;
    if ((present > 0.5f ? 1 : 0) == expected["labels"][i].get<int>()) ++right;
  }
  EXPECT_GE(static_cast<double>(right) / count, 0.95);
}

TEST(HoloDetectorNN, TrainedDetectorGivesTorchRecordsOnHeldOutFrames) {
  HoloNetworks networks;
  const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/holo/trained/";
  const cv::Mat mosaic = cv::imread(folder + "frames.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(mosaic.empty());
  std::ifstream file(folder + "frames.json");
  const nlohmann::json expected = nlohmann::json::parse(file);
  const int w = expected["width"], h = expected["height"], perRow = expected["perRow"];
  HoloPhoto::DetectorNN slot;
  ASSERT_EQ(slot.init("holo/1002.zip", 1002), 0);
  size_t found = 0, holograms = 0, quiet = 0, empty = 0;
  for (size_t i = 0; i < expected["present"].size(); ++i) {
    const int r = static_cast<int>(i) / perRow, c = static_cast<int>(i) % perRow;
    const cv::Mat frame = mosaic(cv::Rect(c * w, r * h, w, h)).clone();
    std::vector<HoloPhoto::FloatingHoloBox> boxes;
    ASSERT_EQ(slot.detectFloatingHolo(frame, boxes), 0);
    // The detector gives one record for each frame, with or without a hologram, so the score alone
    // tells the two apart.
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(slot.outputs[0].size(), 5u);
    for (int k = 0; k < 5; ++k)
      EXPECT_NEAR(slot.outputs[0][k], expected["records"][i][k].get<double>(), k < 4 ? 1e-3 : 1e-4) << i;
    const HoloPhoto::FloatingHoloBox& b = boxes[0];
    if (expected["present"][i].get<double>() > 0) {
      ++holograms;
      const auto& t = expected["boxes"][i];
      // The stored truth is a pair of corners, while Rect2d takes a corner and a size.
      const cv::Rect2d truth(t[0].get<double>(), t[1].get<double>(), t[2].get<double>() - t[0].get<double>(),
                             t[3].get<double>() - t[1].get<double>());
      const cv::Rect2d got(b.x, b.y, b.width, b.height);
      const double inter = (truth & got).area();
      // Intersection over union. Two 40 x 20 boxes shifted by 10 pixels along x share 600 of 1000
      // pixels, which is 0.6 and passes the limit of 0.5.
      const double iou = inter / (truth.area() + got.area() - inter);
      if (iou >= 0.5 && b.score >= 0.8f) ++found;
    } else {
      ++empty;
      if (b.score < 0.8f) ++quiet;
    }
  }
  // The frames must include both kinds: with none of one kind the share is 0 / 0, which is not a
  // number and fails the comparison.
  EXPECT_GE(static_cast<double>(found) / holograms, 0.95);
  EXPECT_GE(static_cast<double>(quiet) / empty, 0.8);
}

namespace {

// A module with its element checks, one element at (50, 30, 40, 20) in
// frame rows on frames of 200 x 100.
class HoloShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    holo = std::make_unique<CHoloPhoto>(orchestrator);
    checks = dynamic_cast<holo::LivenessChecks*>(&holo->checkers());
    ASSERT_NE(checks, nullptr);
    holo->mutableElementRects()[kElement] = HoloRect{50, 30, 40, 20};
    holo->mutableElementKinds()[kElement] = LivenessElementKind::HoloShape;
    holo->setImageResolution(7874);
    holo->setDocId(7);
  }
  // The record owns the images the checks attach to it. A test that resets the record has to free
  // them first in the same way, as this call sees only the last state.
  void TearDown() override { FreeAuthenticityElementData(record); }

  // Plays one video frame: the angle is set first because the check files its finding under the
  // module's current angle. The level sets the probability, so 26 stands for absence (0.10) and
  // 248 for presence (0.97).
  int32_t shape(int level, int angle) {
    holo->setAngleCurrent(angle);
    return checks->checkHoloShape(holder, kElement, greyFrame(level), record);
  }
  int32_t floating(const cv::Mat& frame) { return checks->checkFloatingHolo(kElement, frame, record); }

  static constexpr int32_t kElement = 3;
  HoloNetworks networks;
  // Declared before the module constructed on it, so that it is destroyed after it.
  common::modularity::ModuleOrchestrator orchestrator;
  std::unique_ptr<CHoloPhoto> holo;
  holo::LivenessChecks* checks = nullptr;
  RclHolder holder;
  TAuthenticityImageElement record{};
};

}  // namespace

TEST_F(HoloShapeTest, AbsenceAndPresenceMoreThanThreeDegreesApartConfirm) {
  struct Case {
    int absentAngle, presentAngle;
    uint16_t result, diagnose;
  };
  // The distance must exceed three degrees: absence at 4 and presence at 0 confirm, while 3 and 0
  // leave the element at 2 with 183. The sign of the angle does not matter.
  for (const Case& c : {Case{-5, 0, 1, 1}, Case{-2, 0, 2, 183}, Case{4, 0, 1, 1}, Case{3, 0, 2, 183}}) {
    SCOPED_TRACE(c.absentAngle);
    // The module outlives the case, so its angle sets must be emptied. Otherwise the absence at -5
    // from the first case would confirm the second, whose own angles are only 2 apart.
    holo->holoAbsentAngles().clear();
    holo->holoPresentAngles().clear();
    FreeAuthenticityElementData(record);
    record = TAuthenticityImageElement{};
    ASSERT_EQ(shape(26, c.absentAngle), 0);  // 0.10
    EXPECT_EQ(record.ElementResult, 2);
    EXPECT_EQ(record.ElementDiagnose, 183);
    EXPECT_EQ(record.PercentValue, 10u);
    ASSERT_EQ(shape(248, c.presentAngle), 0);  // 0.97
    EXPECT_EQ(record.ElementResult, c.result);
    EXPECT_EQ(record.ElementDiagnose, c.diagnose);
    EXPECT_EQ(record.ElementType, 6);
    EXPECT_EQ(record.PercentValue, 97u);
    EXPECT_EQ(record.LightIndex, 6u);
    EXPECT_TRUE(record.HasImage());
    EXPECT_TRUE(record.HasEtalonImage());
    // The upright area of the element.
    EXPECT_EQ(record.Area.left, 50);
    // The rectangle counts rows from the other edge of the 100-row frame: top is 100 - 30 - 20 =
    // 50 and bottom is 100 - 30 = 70.
    EXPECT_EQ(record.Area.top, 50);
    EXPECT_EQ(record.Area.right, 90);
    EXPECT_EQ(record.Area.bottom, 70);
  }
}

TEST_F(HoloShapeTest, MiddleProbabilitiesAddNoAngleAndTheLastFrameEndsIt) {
  ASSERT_EQ(shape(128, -10), 0);  // 0.50
  EXPECT_TRUE(holo->holoAbsentAngles().empty());
  EXPECT_TRUE(holo->holoPresentAngles().empty());
  // With the last-frame flag set, a presence that has no absence to pair with closes the element
  // as 0 with 186 instead of leaving it waiting at 2 with 183.
  holo->setRequestFlags(true, true, true);
  ASSERT_EQ(shape(248, 10), 0);
  EXPECT_EQ(record.ElementResult, 0);
  EXPECT_EQ(record.ElementDiagnose, 186);
}

// The angles belong to the module and not to an element: element 4 is absent at 10 degrees,
// element 3 is present at 2, and the 8 degrees between them confirm element 3 on its first frame.
TEST_F(HoloShapeTest, AngleSetsAreSharedByTheShapeElements) {
  holo->mutableElementRects()[4] = HoloRect{10, 10, 40, 40};
  holo->setAngleCurrent(10);
  TAuthenticityImageElement other{};
  ASSERT_EQ(checks->checkHoloShape(holder, 4, greyFrame(20), other), 0);
  EXPECT_EQ(other.ElementResult, 2);
  ASSERT_EQ(shape(250, 2), 0);
  EXPECT_EQ(record.ElementResult, 1);
  EXPECT_EQ(record.ElementDiagnose, 1);
  // This record is local, so TearDown does not free its images.
  FreeAuthenticityElementData(other);
}

TEST_F(HoloShapeTest, ListedDocumentsLiftWeakEvidence) {
  holo->loadParams();
  const std::vector<int32_t> defaults{-897229769, -879223199};
  EXPECT_EQ(holo->params().weakHoloShapeDocuments, defaults);
  // The list now holds the id the fixture gave the document, which turns the lift on for it.
  holo->mutableParams().weakHoloShapeDocuments = {7};
  ASSERT_EQ(shape(204, 0), 0);  // 0.80 -> 0.80 * 0.05 / 0.95 + 0.95
  EXPECT_EQ(record.PercentValue, 99u);
  // The lifted 0.992 counts as clear presence, so the angle is stored. The 0.698 below is not
  // lifted, and its angle is left out.
  EXPECT_EQ(holo->holoPresentAngles().count(0), 1u);
  ASSERT_EQ(shape(178, 5), 0);  // 0.698 stays
  // The percentage is cut, not rounded: 69.8 is recorded as 69.
  EXPECT_EQ(record.PercentValue, 69u);
  EXPECT_EQ(holo->holoPresentAngles().count(5), 0u);
  // An unlisted document keeps the network's value.
  holo->mutableParams().weakHoloShapeDocuments = {};
  ASSERT_EQ(shape(204, 0), 0);
  EXPECT_EQ(record.PercentValue, 80u);
}

TEST_F(HoloShapeTest, RectangleOutsideTheFrameCannotRun) {
  // The left edge at 300 lies beyond the 200-pixel width, so nothing remains to classify.
  holo->mutableElementRects()[kElement] = HoloRect{300, 30, 40, 20};
  ASSERT_EQ(shape(248, 0), 0);
  EXPECT_EQ(record.ElementResult, 0);
  EXPECT_EQ(record.ElementDiagnose, 184);
  EXPECT_FALSE(checks->detectorReady());  // no network was needed
  ASSERT_EQ(floating(greyFrame(10)), 0);
  EXPECT_EQ(record.ElementDiagnose, 184);
  // A frame of 0 x 0 pixels.
  EXPECT_EQ(checks->checkHoloShape(holder, kElement, cv::Mat(0, 0, CV_8UC3), record), 0);
  EXPECT_EQ(record.ElementDiagnose, 184);
  // A rectangle reaching past the frame is clipped.
  holo->mutableElementRects()[kElement] = HoloRect{180, 30, 40, 20};
  ASSERT_EQ(shape(248, 0), 0);
  // The clipped part is still classified. It shows presence at a single angle, so the element
  // waits with 183 instead of answering 184.
  EXPECT_EQ(record.ElementDiagnose, 183);
  EXPECT_EQ(record.Area.right, 200);
}

TEST_F(HoloShapeTest, NoNetworkAnswersMinusTwo) {
  holo->setDocId(0);
  // Filled in beforehand to show that a check without a network returns its code and leaves the
  // earlier verdict in the record.
  record.ElementResult = 2;
  record.ElementDiagnose = 183;
  EXPECT_EQ(shape(248, 0), -2);
  EXPECT_EQ(record.ElementDiagnose, 183);
  EXPECT_EQ(floating(greyFrame(10)), -2);
  // An empty frame is reported ahead of the missing network, hence -1 and not -2.
  EXPECT_EQ(floating(cv::Mat()), -1);
  holo->setDocId(9);  // its model entry is cut short
  EXPECT_EQ(shape(248, 0), -2);
}

TEST_F(HoloShapeTest, ClassifiedSquareIsCentredAndRecordedInThePackage) {
  holo->setMakeDataForPackage({{"holo", true}});
  struct Case {
    int width, height;
    int x, y, side;
  };
  // The offsets are relative to the element's area, not the frame. For 102 x 63 the side comes
  // down to 60, giving x = (102 - 60) / 2 = 21 and y = (63 - 60) / 2 = 1, cut from 1.5.
  for (const Case& c : {Case{100, 60, 20, 0, 60}, Case{102, 63, 21, 1, 60}}) {
    holo->mutableElementRects()[kElement] = HoloRect{10, 10, c.width, c.height};
    ASSERT_EQ(shape(26, 0), 0);
    const nlohmann::json& e = holo->docLivenessPack().frameEntry(0)[std::to_string(kElement)];
    EXPECT_EQ(e["holoRectInArea"], (nlohmann::json{{"x", c.x}, {"y", c.y}, {"width", c.side}, {"height", c.side}}));
    EXPECT_EQ(e["holoShapeElemID"], kElement);
    // The package keeps the probability as a fraction, unlike the whole percentage in the record.
    EXPECT_NEAR(e["holoShapeProbability"].get<double>(), 26.0 / 255, 1e-5);
  }
  // Clear absence and presence are stored; the middle is not.
  EXPECT_EQ(holo->docLivenessPack().holoAreas[kElement].size(), 1u);
}

TEST_F(HoloShapeTest, FloatingBoxMostlyInsideTheArea) {
  struct Case {
    int32_t detector;
    bool laterFrame;
    uint16_t result, diagnose;
    uint32_t percent;
  };
  const Case cases[] = {
      {21, false, 1, 1, 50},   // 400 of 800 pixels inside, any score on the white frame
      {22, false, 0, 104, 0},  // 399 pixels inside
      {23, true, 0, 104, 0},   // 0.96 inside the area ends the frame
      {24, true, 1, 1, 97},    // 0.97 is a find
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detector);
    FreeAuthenticityElementData(record);
    record = TAuthenticityImageElement{};
    // The slot is emptied between cases so that each one starts with its own document's detector.
    checks->resetDetector();
    holo->setDocId(c.detector);
    holo->setFrameState(c.laterFrame, false);
    ASSERT_EQ(floating(greyFrame(60)), 0);
    EXPECT_EQ(record.ElementType, 8);
    EXPECT_EQ(record.ElementResult, c.result);
    EXPECT_EQ(record.ElementDiagnose, c.diagnose);
    EXPECT_EQ(record.PercentValue, c.percent);
  }
}

TEST_F(HoloShapeTest, FloatingHoloOnTheLastFrameKeepsItsImages) {
  // This detector's box covers only 399 pixels of the area, so nothing is found. On the last frame
  // that ends as 186, where an ordinary frame gives 104, and the record still carries both images.
  holo->setDocId(22);
  holo->setWhiteImage(greyFrame(200));
  holo->setHoloImage(greyFrame(100));
  holo->setRequestFlags(true, true, true);
  ASSERT_EQ(floating(greyFrame(60)), 0);
  EXPECT_EQ(record.ElementResult, 0);
  EXPECT_EQ(record.ElementDiagnose, 186);
  EXPECT_TRUE(record.HasImage());
  EXPECT_TRUE(record.HasEtalonImage());
  EXPECT_EQ(record.Area.top, 50);
}

/*
 * Plays sequences of rendered frames into the hologram module and checks the JSON answers, the
 * tracked angles and the records it leaves. A full sequence has a set order: a white frame gives
 * the reference, tilted frames under the hologram light widen the angle range, and a white
 * portrait frame closes it. Scene draws the frames and knows where the portrait lies, and
 * HoloSequenceTest answers face detection from that knowledge. The module keeps its state from
 * frame to frame, so tests that run several sequences send command 12205 between them.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "authenticity/holo/HoloModuleFixture.h"
#include "common/LogCapture.h"
#include "results/record_memory.h"

namespace holotest {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The number 5 is the ID that fill() puts into the candidate. 2097152 is 0x200000, the Type the
// liveness check is later expected to carry, and field type 201 is the one addPortraitField()
// uses.
const char* kDescription = R"({"document": {"number": 5, "caption": "Utopia card", "country": "UTO",
  "dAuthenticity": 2097152, "hologramTiltType": 1,
  "graphicRects": [{"fieldType": 201, "number": 1, "relRect": "0,0,1,1"}]}})";

// A rendered document: the card, the frame size and, for the square-on
// pose, where the portrait and the face lie in the frame.
struct Scene {
  cv::Size size;
  cv::Mat card;
  TRect portrait{};  // top-down frame pixels
  TRect face{};      // module image rows (bottom-up)

  // The square-on render is made for its corners alone. The homography from card pixels to those
  // corners then carries the portrait box into the frame. At 1280 x 720 the scale is 0.85 * 1280 /
  // 100 = 10.88 pixels per millimetre, so 40 to 160 across the card lands at about 218 to 348.
  Scene(cv::Size frameSize, uint32_t faceSeed) : size(frameSize), card(makeCard(faceSeed)) {
    Corners c;
    renderFrame(card, 0, 0, size, c);
    const std::vector<cv::Point2f> src = {{0, 0}, {float(card.cols), 0}, {float(card.cols), float(card.rows)},
                                          {0, float(card.rows)}};
    const cv::Mat h = cv::getPerspectiveTransform(src, std::vector<cv::Point2f>{c.lt, c.rt, c.rb, c.lb});
    std::vector<cv::Point2f> box = {{40, 120}, {160, 120}, {160, 270}, {40, 270}}, out;
    cv::perspectiveTransform(box, out, h);
    const cv::Rect r = cv::boundingRect(out);
    portrait = TRect{r.x, r.y, r.x + r.width, r.y + r.height};
    const cv::Rect f(r.x + r.width / 10, r.y + r.height / 10, r.width * 8 / 10, r.height * 8 / 10);
    // Stored images have their rows flipped, so top and bottom trade places: rows 212 to 344 of a
    // 720-row frame become 376 to 508.
    face = TRect{f.x, size.height - (f.y + f.height), f.x + f.width, size.height - f.y};
  }

  // A frame of the scene under a pose, with the containers of the page.
  void fill(Frame& frame, double rx, double ry, uint32_t light, Corners* corners = nullptr,
            const cv::Mat* otherCard = nullptr) const {
    Corners c;
    // Another card changes the picture alone: pose, position and portrait field stay those of this
    // scene. The portrait field is the square-on one even for a tilted pose.
    const cv::Mat image = renderFrame(otherCard ? *otherCard : card, rx, ry, size, c);
    frame.addImage(image, light);
    frame.addCandidate(5);
    frame.addDescription(description(kDescription));
    frame.addPosition(c);
    frame.addPortraitField(portrait);
    if (corners) *corners = c;
  }
};

// Answers face detection from the scene's geometry instead of a detector. The answer reads
// groundTruthFace at the time of the call, so a test sets it before the first frame that looks for
// a face.
class HoloSequenceTest : public HoloModuleTest {
 protected:
  void SetUp() override {
    HoloModuleTest::SetUp();
    faces->answer = [this](int, const TResultContainerList*, TResultContainerList** out) {
      // Face detection from the ground truth of the rendered scene.
      item = TFaceDetectionItem{};
      item.FaceRect = groundTruthFace;
      result = TFaceDetectionResult{1, &item, 0, 0, 0};
      record = TResultContainer{};
      record.result_type = 97;
      record.buffer = reinterpret_cast<uint8_t*>(&result);
      record.buf_length = sizeof(result);
      list = TResultContainerList{1, &record};
      if (out) *out = &list;
      return 0;
    };
  }
  TRect groundTruthFace{};
  // The answer hands out raw pointers: list points at record, record at result and result at item.
  // They are members because they must outlive the lambda; the next call overwrites them.
  TFaceDetectionItem item{};
  TFaceDetectionResult result{};
  TResultContainer record{};
  TResultContainerList list{};
};

// Every frame's request asks for a liveness result.
const json kLive{{"checkLiveness", true}};

struct SizeCase {
  int width, height, frames;
};

TEST_F(HoloSequenceTest, TiltSequenceDecidesGeometryAndComparesThePortrait) {
  for (const SizeCase& sc : {SizeCase{1280, 720, 40}, SizeCase{1920, 1080, 24}}) {
    SCOPED_TRACE(sc.width);
    // Gives the second size a fresh start: the tilt loop below runs only while the module is out
    // of portrait mode.
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    const Scene scene(cv::Size(sc.width, sc.height), 11);
    groundTruthFace = scene.face;
    const int facesBefore = faces->calls[401];
    const json first{{"checkLiveness", true}, {"livenessParams", {{"checkGeometry", true}, {"docAngleMinRange", 8}}}};
    {
      Frame white;
      scene.fill(white, 0, 0, kWhite);
      const json answer = frame(white, first);
      // 67108870 is 0x4000006, the value of kWhiteHolo: the module asks for the hologram light
      // next.
      EXPECT_EQ(answer["lightType"], json::array({67108870}));
      EXPECT_EQ(answer["hologramTiltType"], 1);
      EXPECT_TRUE(holo->firstFrameDone());
      EXPECT_FALSE(holo->referencePortrait().empty());
      EXPECT_EQ(faces->calls[401], facesBefore + 1);
    }
    // Tilted frames under the hologram light until the geometry is decided.
    double expectedMin = 90, expectedMax = -90;
    // Counts the deciding frame too, since the increment runs before the loop condition is tested
    // again. The later check against sc.frames therefore asks for a decision before the last pose.
    int used = 0;
    for (int i = 0; i < sc.frames && !holo->portraitMode(); ++i, ++used) {
      // Runs evenly from -25 to 25 degrees, about 1.28 degrees a step for 40 frames.
      const double rx = -25.0 + 50.0 * i / (sc.frames - 1);
      const double ry = 25.0 * std::sin(i * 0.7);
      Frame f;
      Corners c;
      scene.fill(f, rx, ry, kWhiteHolo, &c);
      const json answer = frame(f, kLive);
      // The module keeps whole degrees (truncated) of corners in whole pixels.
      expectedMin = std::min(expectedMin, std::trunc(trackedTilt(c)));
      expectedMax = std::max(expectedMax, std::trunc(trackedTilt(c)));
      // One degree of slack is needed because truncation magnifies tiny differences: 8.02 becomes
      // 8 but 7.98 becomes 7.
      EXPECT_NEAR(holo->angleMin(), expectedMin, 1.0);
      EXPECT_NEAR(holo->angleMax(), expectedMax, 1.0);
      if (!holo->portraitMode()) {
        EXPECT_EQ(answer["lightType"], json::array({67108870}));
        EXPECT_EQ(answer["docAngleMin"], holo->angleMin());
        EXPECT_EQ(answer["docAngleCurrent"], holo->angleCurrent());
        EXPECT_EQ(output, nullptr);
      } else {
        EXPECT_EQ(answer, json({{"lightType", {6}}}));
      }
    }
    ASSERT_TRUE(holo->portraitMode());
    EXPECT_LE(holo->angleMin(), -8);
    EXPECT_GE(holo->angleMax(), 8);
    EXPECT_LT(used, sc.frames);

    // The same face on a portrait frame: the results come.
    Frame portrait;
    scene.fill(portrait, 0, 0, kWhite);
    const json answer = frame(portrait, kLive);
    EXPECT_TRUE(answer.is_null());
    const TAuthenticityCheckResult* c = check();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Type, 0x200000);
    ASSERT_EQ(c->Count, 1);
    EXPECT_EQ(+element(c, 0).ElementType, 55);
    EXPECT_EQ(+element(c, 0).ElementResult, 1);
    EXPECT_EQ(+element(c, 0).ElementDiagnose, 1);
    EXPECT_EQ(c->Result, 1);
  }
}

TEST_F(HoloSequenceTest, SwappedPortraitFailsUntilTheLastFrame) {
  const Scene scene(cv::Size(1280, 720), 11);
  const cv::Mat stranger = makeCard(97);
  groundTruthFace = scene.face;
  Frame white;
  scene.fill(white, 0, 0, kWhite);
  frame(white, json{{"checkLiveness", true}, {"livenessParams", {{"checkGeometry", true}}}});
  for (double rx : {-25.0, 25.0}) {
    Frame f;
    scene.fill(f, rx, 0, kWhiteHolo);
    frame(f, kLive);
  }
  ASSERT_TRUE(holo->portraitMode());
  Frame swapped;
  scene.fill(swapped, 0, 0, kWhite, nullptr, &stranger);
  // A mismatch is not final yet. The module asks for another white frame, stays in portrait mode
  // and puts out no record of type 20.
  EXPECT_EQ(frame(swapped, kLive), json({{"lightType", {6}}}));
  EXPECT_TRUE(holo->portraitMode());
  EXPECT_EQ(holo->results().findByType(20).size(), 0u);

  Frame last;
  scene.fill(last, 0, 0, kWhite, nullptr, &stranger);
  // The lastFrame flag forces the verdict: the same mismatch now ends as a failed element with
  // diagnose 186.
  EXPECT_TRUE(frame(last, json{{"checkLiveness", true}, {"lastFrame", true}}).is_null());
  const TAuthenticityCheckResult* c = check();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Count, 1);
  EXPECT_EQ(+element(c, 0).ElementResult, 0);
  EXPECT_EQ(+element(c, 0).ElementDiagnose, 186);
  EXPECT_EQ(c->Result, 0);
}

TEST_F(HoloSequenceTest, PackageIsCollectedAndSavedPrivately) {
  // The session folder lies below the private debug root of the user's
  // local data folder, pointed into a scratch folder here.
  const fs::path base = fs::temp_directory_path() / ("holosession-" + std::to_string(getpid()));
  fs::remove_all(base);
  const char* kept = std::getenv("XDG_DATA_HOME");
  // The value is copied because setenv() may invalidate the pointer from getenv(). Afterwards kept
  // serves just to tell an unset variable from an empty one.
  const std::string keptHome = kept != nullptr ? kept : "";
  ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
  const fs::path root = base / "data" / "Tavrin" / "Logs";
  const fs::path session = root / "session";
  fs::create_directories(session);
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
  const Scene scene(cv::Size(1280, 720), 11);
  groundTruthFace = scene.face;
  const json package{{"fullFrame", true}};
  Frame white;
  scene.fill(white, 0, 0, kWhite);
  frame(white, json{{"checkLiveness", true}, {"livenessParams", {{"checkGeometry", true}}}, {"makeDataForPackage", package}});
  EXPECT_EQ(holo->docLivenessPack().metadata["frameIndx"], 1);
  EXPECT_EQ(holo->docLivenessPack().metadata["docID"], 5);
  EXPECT_EQ(holo->docLivenessPack().metadata["objectsType"], json({{"99", 8}}));
  int index = 1;
  // The order matters: 6 opens the range, -22 widens it to one side, 2 falls inside it, and 22
  // widens it to the other side and decides the geometry.
  for (double rx : {6.0, -22.0, 2.0, 22.0}) {
    Frame f;
    scene.fill(f, rx, 0, kWhiteHolo);
    frame(f, json{{"makeDataForPackage", package}});
    if (holo->portraitMode()) break;
    ++index;
    EXPECT_EQ(holo->docLivenessPack().metadata["frameIndx"], index);
    // Entries are keyed one below the frame count, so the first tilted frame, counted as 2, is
    // entry 1. The pose of 2 degrees gets its bounds as well, although its crop is not kept.
    EXPECT_TRUE(holo->docLivenessPack().metadata["frames"][std::to_string(index - 1)].contains("bounds"));
    EXPECT_TRUE(holo->results().findByType(42).empty());
  }
  ASSERT_TRUE(holo->portraitMode());
  // Only frames that widened the range were kept: 6, -22 and 22 (not 2).
  Frame portrait;
  scene.fill(portrait, 0, 0, kWhite);
  const std::string session8 = session.string();
  frame(portrait, json{{"makeDataForPackage", package}, {"sessionLogFolder", session8}});
  const std::vector<TResultContainer*> packages = holo->results().findByType(42);
  ASSERT_EQ(packages.size(), 1u);
  const json stored = json::from_bson(packages[0]->buffer, packages[0]->buffer + packages[0]->buf_length);
  EXPECT_EQ(stored["croppedFrames"].size(), 3u);
  EXPECT_EQ(stored["metadata"]["docID"], 5);
  EXPECT_FALSE(holo->docLivenessPack().hasData());
  const fs::path saved = session / "docLiveness";
  struct stat info {};
  // lstat() describes the entry itself, so a symbolic link in place of the folder would not pass
  // with its target's mode.
  ASSERT_EQ(lstat(saved.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(saved / "metadata.json"));
  EXPECT_TRUE(fs::exists(saved / "croppedFrames"));
  // Later tests in this process see the same environment, so a variable that was unset is removed
  // again rather than left empty.
  if (kept != nullptr)
    ::setenv("XDG_DATA_HOME", keptHome.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  fs::remove_all(base);
}

// Positions whose tracked tilt is exactly the wanted angle: a trapezoid
// whose top corners open by that angle.
Corners trapezoid(int angle) {
  const double h = 200.0;
  // Both top angles are 90 degrees plus atan(d / h), so the tracked tilt is atan(d / h). The extra
  // half degree keeps it clear of whole degrees, where rounding corners to pixels could tip the
  // truncation. For 9: d = 200 * tan(9.5) = 33.5, the corners round to 133 and 467, and the tilt
  // of 9.4 truncates to 9.
  const double d = h * std::tan((angle + (angle >= 0 ? 0.5 : -0.5)) * CV_PI / 180.0);
  return Corners{cv::Point2f(100 + d, 50), cv::Point2f(500 - d, 50), cv::Point2f(500, 250), cv::Point2f(100, 250)};
}

struct GeometryCase {
  std::vector<int> angles;
  bool decided;
};

TEST_F(HoloSequenceTest, GeometryNeedsTheMinimumRangeOnBothSides) {
  // With a range of 8 both limits must be reached, and reaching one exactly is enough: -8 passes,
  // 7 does not. The order of the sides is free.
  const GeometryCase cases[] = {{{-9, 9}, true}, {{-9, 7}, false}, {{9, 0, -8}, true}, {{0, 0}, false}};
  for (const GeometryCase& gc : cases) {
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    const cv::Mat image(300, 600, CV_8UC3, cv::Scalar(120, 130, 140));
    Frame white;
    white.addImage(image, kWhite);
    white.addCandidate(5);
    white.addDescription(description(R"({"document": {"number": 5, "dAuthenticity": 524288,
        "graphicRects": [{"fieldType": 205, "number": 3}]}})"));
    // docAngleMinRange without checkGeometry is enough to have the geometry checked: the module
    // asks for the hologram light.
    EXPECT_EQ(frame(white, json{{"livenessParams", {{"docAngleMinRange", 8}}}})["lightType"], json::array({67108870}));
    for (size_t i = 0; i < gc.angles.size(); ++i) {
      Frame f;
      f.addImage(image, kWhiteHolo);
      f.addCandidate(5);
      f.addDescription(description(R"({"document": {"number": 5, "dAuthenticity": 524288,
          "graphicRects": [{"fieldType": 205, "number": 3}]}})"));
      f.addPosition(trapezoid(gc.angles[i]));
      const json answer = frame(f, json::object());
      EXPECT_EQ(holo->angleCurrent(), gc.angles[i]);
      const bool lastOfCase = i + 1 == gc.angles.size();
      if (lastOfCase) EXPECT_EQ(answer == json({{"lightType", {6}}}), gc.decided) << gc.angles[i];
    }
    if (!gc.decided) {
      // This frame carries no position, so the range stays short of the limits and lastFrame turns
      // that into a failure.
      Frame last;
      last.addImage(image, kWhiteHolo);
      last.addCandidate(5);
      last.addDescription(description(R"({"document": {"number": 5, "dAuthenticity": 524288,
          "graphicRects": [{"fieldType": 205, "number": 3}]}})"));
      frame(last, json{{"lastFrame", true}});
      const TAuthenticityCheckResult* c = check();
      ASSERT_NE(c, nullptr);
      ASSERT_EQ(c->Type, 0x80000);
      EXPECT_EQ(c->Count, 0);  // the geometry element is reported with liveness only
      ASSERT_EQ(holo->elements().size(), 1u);
      EXPECT_EQ(+holo->elements()[0].ElementResult, 0);
      EXPECT_EQ(+holo->elements()[0].ElementDiagnose, 186);
    }
  }
}

TEST_F(HoloSequenceTest, NoAreasFinishWithoutResult) {
  const cv::Mat image(300, 600, CV_8UC3, cv::Scalar(120, 130, 140));
  Frame white;
  white.addImage(image, kWhite);
  white.addCandidate(5);
  white.addDescription(description(R"({"document": {"number": 5, "dAuthenticity": 524288,
      "graphicRects": [{"fieldType": 205, "number": 3}]}})"));
  // With geometry off and no portrait field there is nothing to check, so the module ends the
  // sequence at once and does not count the frame as its first.
  EXPECT_EQ(frame(white, json{{"livenessParams", {{"checkGeometry", false}}}}), json({{"finishWithoutResult", true}}));
  EXPECT_FALSE(holo->firstFrameDone());
  // Without "livenessParams" the geometry check is off as well, but every
  // check counts as asked for: the element list is reported as not checkable.
  holo->process(12205, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(frame(white, json::object()), json({{"lightType", {6}}}));
  EXPECT_TRUE(holo->elementKinds().empty());
  const TAuthenticityCheckResult* c = check();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Count, 1);
  EXPECT_EQ(+element(c, 0).ElementDiagnose, 184);
}

// Document numbers of the description are read as the candidates carry
// them: one above the signed range (the database writes them unsigned)
// keeps its bits rather than becoming the largest signed number.
TEST_F(HoloSequenceTest, DocumentNumbersAboveTheSignedRangeKeepTheirBits) {
  const cv::Mat image(300, 600, CV_8UC3, cv::Scalar(120, 130, 140));
  Frame white;
  white.addImage(image, kWhite);
  // No candidate is added, so the number has to come from the description. 3069557249 less 2^32 is
  // -1225410047, and 4294967295 becomes the -1 expected in the log.
  white.addDescription(description(R"({"document": {"number": 3069557249, "HoloSourceDocumentID": 4294967295,
      "dAuthenticity": 524288, "graphicRects": [{"fieldType": 205, "number": 3}]}})"));
  tavrin_test::LogCapture log;
  frame(white, json{{"livenessParams", {{"checkGeometry", true}}}});
  EXPECT_EQ(holo->docId(), static_cast<int32_t>(3069557249u));
  EXPECT_EQ(log.count("use hologram model from doc: -1"), 1u);
}

TEST_F(HoloSequenceTest, ResetReturnsToTheWhiteFrame) {
  const Scene scene(cv::Size(1280, 720), 11);
  groundTruthFace = scene.face;
  Frame white;
  scene.fill(white, 0, 0, kWhite);
  frame(white, json{{"livenessParams", {{"checkGeometry", true}}}});
  Frame f;
  scene.fill(f, 10, 0, kWhiteHolo);
  frame(f, json::object());
  EXPECT_NE(holo->angleMin(), 90);
  ASSERT_EQ(holo->process(206, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(holo->firstFrameDone());
  // The empty range is inverted, 90 down to -90, so that the first angle replaces both ends.
  EXPECT_EQ(holo->angleMin(), 90);
  EXPECT_EQ(holo->angleMax(), -90);
  EXPECT_GE(estimation->calls[2653], 1);
  // The next frame is a white frame again: a hologram-light frame alone is
  // not taken for one.
  Frame holoOnly;
  scene.fill(holoOnly, 10, 0, kWhiteHolo);
  frame(holoOnly, json{{"livenessParams", {{"checkGeometry", true}}}});
  EXPECT_FALSE(holo->firstFrameDone());
  EXPECT_EQ(holo->angleMin(), 90);
}

TEST_F(HoloSequenceTest, FramesWithoutUsableImagesAnswerCodes) {
  // 0 x 0 images and images without resolution.
  Frame empty;
  empty.addImage(cv::Mat(), kWhite);
  empty.addCandidate(5);
  empty.addDescription(description(kDescription));
  EXPECT_TRUE(frame(empty, json{{"livenessParams", {{"checkGeometry", true}}}}).is_null());
  EXPECT_FALSE(holo->firstFrameDone());
  Frame noResolution;
  // The final 0 is the resolution; the 80 x 50 picture itself has pixels.
  noResolution.addImage(cv::Mat(50, 80, CV_8UC3, cv::Scalar::all(9)), kWhite, 0);
  noResolution.addCandidate(5);
  noResolution.addDescription(description(kDescription));
  EXPECT_TRUE(frame(noResolution, json::object()).is_null());
  EXPECT_FALSE(holo->firstFrameDone());
  EXPECT_TRUE(frame(noResolution, json{{"lastFrame", true}}).is_null());
}

}  // namespace
}  // namespace holotest

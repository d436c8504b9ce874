// The video detector over drawn frame sequences: its states, the whole-frame
// positions, the movement check's inputs and frames it must refuse.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "korvane/videodetect/VideoDetection.h"
#include "videodetect/RenderedDocuments.h"

namespace {

using namespace fullvideosensor;
using namespace videodetect_test;

constexpr float kPx = 4.0f;  // px/mm of the drawn glass
const cv::Size kFrame(640, 480);

struct Scene {
  std::vector<DrawnDoc> docs;
  // Infrared frame: documents bright; lights-off frame: documents faint.
  cv::Mat ir() const { return Frame(kFrame, docs, 200); }
  cv::Mat off() const { return Frame(kFrame, docs, 15); }
  cv::Mat diff() const {
    cv::Mat d;
    cv::subtract(ir(), off(), d);
    return d;
  }
};

Scene CardAt(float x, float y, float angle = 0) { return Scene{{{{x, y}, kId1, angle, kPx}}}; }

std::unique_ptr<VideoDetection> MakeDetector() {
  auto d = std::make_unique<VideoDetection>();
  d->m_ppm = static_cast<int32_t>(kPx * 1000);
  d->waitingTimeMs = 250;
  return d;
}

struct Step {
  const char* what;
  Scene scene;
  int32_t imageType;
};

// The frames of the reader's cycles, in order: the empty glass, a card
// sliding in, the card still (frames of the same kind and difference
// frames), the card taken away.
TEST(VideoDetection, SequenceWalksTheStates) {
  auto d = MakeDetector();
  std::vector<int32_t> states{d->m_docStatusInt};
  std::vector<int32_t> reported;
  auto feed = [&](const Scene& s, int32_t type) {
    const cv::Mat image = type == eIM_ImageDiffIR ? s.diff() : s.ir();
    d->analyzeFrame(image, s.ir(), type);
    if (states.back() != d->m_docStatusInt) states.push_back(d->m_docStatusInt);
    reported.push_back(d->m_docStatus);
  };
  const Scene empty{};
  feed(empty, eIM_ImageOriginalIR);  // first frame of its kind
  feed(empty, eIM_ImageDiffIR);      // nothing there
  for (float x : {-100.f, 60.f, 200.f, 320.f}) feed(CardAt(x, 240), eIM_ImageOriginalIR);
  const Scene still = CardAt(320, 240);
  feed(still, eIM_ImageOriginalIR);  // still, countdown
  feed(still, eIM_ImageOriginalIR);  // still: located next
  feed(still, eIM_ImageDiffIR);      // found; waiting time running
  EXPECT_EQ(d->m_docStatus, eDocSt_MovingReady);
  std::this_thread::sleep_for(std::chrono::milliseconds(d->waitingTimeMs + 30));
  feed(still, eIM_ImageOriginalIR);  // still frame: locate again
  feed(still, eIM_ImageDiffIR);      // found and waited: present
  EXPECT_EQ(d->m_docStatus, eDocSt_Ready);
  feed(empty, eIM_ImageOriginalIR);  // taken away

  const std::vector<int32_t> want{eDS_DocumentFix,      eDS_DocumentAbsent, eDS_DocumentMoving,
                                  eDS_DocumentFix,      eDS_DocumentFixWait, eDS_DocumentFix,
                                  eDS_DocumentPresent,  eDS_DocumentMoving};
  std::vector<std::string> got, expected;
  for (int32_t s : states) got.emplace_back(DocumentStatusIntName(s));
  for (int32_t s : want) expected.emplace_back(DocumentStatusIntName(s));
  EXPECT_EQ(got, expected);
}

// A detector with the card located and confirmed.
std::unique_ptr<VideoDetection> PresentDetector(const Scene& s) {
  auto d = MakeDetector();
  d->waitingTimeMs = 0;
  d->analyzeFrame(s.ir(), s.ir(), eIM_ImageOriginalIR);
  d->analyzeFrame(s.diff(), s.ir(), eIM_ImageDiffIR);
  return d;
}

TEST(VideoDetection, ReportsTheCardCorners) {
  const struct {
    float x, y, angle;
  } rows[] = {{320, 240, 0}, {300, 250, 15}, {330, 230, 40}};
  for (const auto& r : rows) {
    const Scene s = CardAt(r.x, r.y, r.angle);
    auto d = PresentDetector(s);
    ASSERT_EQ(d->m_docStatusInt, eDS_DocumentPresent) << r.angle;
    VideoDetectionState st;
    ASSERT_EQ(d->getState(st), 0);
    EXPECT_EQ(st.status, eDocSt_Ready);
    EXPECT_EQ(st.position.docType, 0);
    cv::Point2f px[4];
    for (int i = 0; i < 4; ++i) px[i] = {st.position.corners[i].x * kFrame.width, st.position.corners[i].y * kFrame.height};
    EXPECT_LE(CornerError(s.docs[0].corners(), px) / kPx, 1.5f) << r.angle;
  }
}

TEST(VideoDetection, WholeFramePositions) {
  const cv::Point2f before[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  const cv::Point2f beyond[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const struct {
    const char* name;
    int32_t mode;
    bool present;
    float shift;  // added to every corner of the published position, px
    const cv::Point2f* want;
  } rows[] = {
      {"BeforeDetection", 0, false, 0, before},
      {"Mode2", 2, true, 0, before},
      {"Mode9", 9, true, 0, before},
      {"BeyondThree", 0, true, 4.0f * 640, beyond},
      {"BeyondMinusThree", 8, true, -4.0f * 640, beyond},
  };
  for (const auto& r : rows) {
    auto d = r.present ? PresentDetector(CardAt(320, 240)) : MakeDetector();
    if (r.present) ASSERT_EQ(d->m_docStatus, eDocSt_Ready) << r.name;
    d->detectMode = r.mode;
    for (auto& c : d->m_published.corners) c.x += r.shift;
    VideoDetectionState st;
    d->getState(st);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(st.position.corners[i].x, r.want[i].x) << r.name << " " << i;
      EXPECT_EQ(st.position.corners[i].y, r.want[i].y) << r.name << " " << i;
    }
    EXPECT_EQ(st.position.area, 1.0f) << r.name;
    EXPECT_EQ(st.position.docType, 0) << r.name;
  }
}

TEST(VideoDetection, FirstFrameOfANewKindKeepsTheState) {
  const Scene s = CardAt(320, 240);
  auto d = PresentDetector(s);
  const int32_t reported = d->m_docStatus;
  d->m_sameLight = false;
  d->analyzeFrame(s.ir(), s.ir(), eIM_ImageOriginalWHITE);
  EXPECT_EQ(d->m_docStatusInt, eDS_DocumentPresent);
  EXPECT_EQ(d->m_docStatus, reported);
  EXPECT_EQ(d->m_lastImageType, eIM_ImageOriginalWHITE);
}

// Without a resolution of its own the common field of view's stands.
TEST(VideoDetection, ZeroFieldOfViewUsesTheCommonOne) {
  VideoDetection d(0.0f);
  d.setMode(cv::Size(1300, 900));
  EXPECT_EQ(d.m_ppm.load(), static_cast<int32_t>(1300 / kDefaultKResolution));
  EXPECT_GT(d.minSegmentLength, 0.0f);
}

TEST(VideoDetection, RotatedCrop) {
  cv::Mat image = cv::Mat::zeros(200, 300, CV_8UC1);
  image(cv::Rect(100, 50, 80, 40)).setTo(255);
  const struct {
    const char* name;
    cv::Point2f centre;
    cv::Size size;
    float angle;
    int32_t result;
    double meanWant;
  } rows[] = {
      {"Inside", {140, 70}, {80, 40}, 0, 0, 255},
      {"Turned", {140, 70}, {40, 80}, 90, 0, 255},
      {"TooLarge", {150, 100}, {600, 100}, 0, 1, 0},
      {"Empty", {150, 100}, {0, 10}, 0, 1, 0},
  };
  for (const auto& r : rows) {
    cv::Mat out;
    ASSERT_EQ(RotatedCrop(image, r.centre, r.size, r.angle, out), r.result) << r.name;
    if (r.result != 0) {
      EXPECT_TRUE(out.empty()) << r.name;
      continue;
    }
    EXPECT_EQ(out.size(), r.size) << r.name;
    EXPECT_GT(cv::mean(out)[0], r.meanWant * 0.9) << r.name;
  }
}

TEST(VideoDetection, RefusesFramesItCannotAnalyse) {
  cv::Mat wide(10, 101, CV_8UC1, cv::Scalar(0));
  const struct {
    const char* name;
    cv::Mat frame;
    int32_t result;
  } rows[] = {
      {"Empty", cv::Mat(), 1},
      {"OnePixel", cv::Mat(1, 1, CV_8UC1, cv::Scalar(9)), 1},
      {"SixteenBit", cv::Mat(40, 40, CV_16UC1, cv::Scalar(900)), 1},
      {"Colour", cv::Mat(40, 40, CV_8UC3, cv::Scalar(1, 2, 3)), 1},
      {"OddStride", wide(cv::Rect(1, 1, 33, 7)), 0},
  };
  for (const auto& r : rows) {
    auto d = MakeDetector();
    EXPECT_EQ(d->analyzeFrame(r.frame, r.frame, eIM_ImageDiffIR), r.result) << r.name;
  }
}

TEST(VideoDetection, Names) {
  const struct {
    std::string_view got, want;
  } rows[] = {
      {DocumentStatusIntName(0), "eDS_BadImage"},      {DocumentStatusIntName(4), "eDS_DocumentFixWait"},
      {DocumentStatusIntName(9), "<unknown>"},         {DocumentStatusName(13), "eDocSt_UnknownDocPresent"},
      {DocumentStatusName(1), "<unknown>"},            {VideoImageTypeName(2), "eIM_ImageDiffIR"},
      {VideoImageTypeName(4), "eIM_ImageOriginalTR"},  {VideoImageTypeName(3), "<unknown>"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

}  // namespace

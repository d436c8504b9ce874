// Detection by recognition with the real type recognition: the specimen
// pages lie on a scan background, upright or turned by half a turn; the
// classic detector's candidates are cropped (519) and recognised (2504) by
// the modules themselves, so the chosen type and its turn are the shipped
// database's answer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "HostPage.h"
#include "common/files/FilePathCallback.h"
#include "docloc/module/Bounds.h"
#include "doctype/recognition/RecPassExternal.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"

namespace {

using common::container::RclHolder;

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

class RecognisedScenes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetFilePathFunction(&answerFromData);
    auto& o = common::modularity::ModuleOrchestrator::Instance();
    o.RegisterModule<Bounds>();
    o.RegisterModule<RecPassExternal>();
    auto recognition = o.GetTypedModule<RecPassExternal>().lock();
    ASSERT_NE(recognition, nullptr);
    ASSERT_EQ(recognition->process(205, nullptr, nullptr, nullptr, nullptr), 0);
  }
  static void TearDownTestSuite() {
    auto& o = common::modularity::ModuleOrchestrator::Instance();
    o.UnregisterModule<RecPassExternal>();
    o.UnregisterModule<Bounds>();
    SetFilePathFunction(nullptr);
  }
};

// One specimen page on a darker scan background with a margin of a sixth of
// its width all round, upright or turned; the page's one chosen type and
// position as 511 with the "basic" check variant answers them.
struct Scene {
  Scene(const std::string& file, bool turned) {
    cv::Mat page = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/doctype/pages/" + file, cv::IMREAD_GRAYSCALE);
    if (page.empty()) return;
    if (turned) cv::rotate(page, page, cv::ROTATE_180);
    const int margin = page.cols / 6;
    picture.create(page.rows + 2 * margin, page.cols + 2 * margin, CV_8UC1);
    cv::RNG rng(5);
    rng.fill(picture, cv::RNG::NORMAL, 90, 4);
    page.copyTo(picture(cv::Rect(margin, margin, page.cols, page.rows)));
    truth = {cv::Point2f(static_cast<float>(margin), static_cast<float>(margin)),
             cv::Point2f(static_cast<float>(margin + page.cols), static_cast<float>(margin)),
             cv::Point2f(static_cast<float>(margin + page.cols), static_cast<float>(margin + page.rows)),
             cv::Point2f(static_cast<float>(margin), static_cast<float>(margin + page.rows))};
  }
  int32_t detect(Bounds& module) {
    tavrin_test::HostPage page(picture, 11811);
    TResultContainerList* out = nullptr;
    const int32_t code =
        module.process(511, &page.holder.list(),
                       R"({"processParam":{"detectByNN":false},"boundsParam":{"checkVariants":"basic"}})", &out, nullptr);
    RclHolder got(out);
    for (TResultContainer* c : got.findByType(9)) chosen.push_back(*reinterpret_cast<const TOneCandidate*>(c->buffer));
    for (TResultContainer* c : got.findByType(85)) positions.push_back(*reinterpret_cast<const TBoundsResult*>(c->buffer));
    for (TOneCandidate& c : chosen) c.DocumentName = nullptr;  // the module's text, not kept
    return code;
  }
  double diagonal() const { return std::hypot(picture.cols, picture.rows); }
  cv::Mat picture;
  std::vector<cv::Point2f> truth;  // picture coordinates
  std::vector<TOneCandidate> chosen;
  std::vector<TBoundsResult> positions;
};

double distance(const POINT& a, const POINT& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// The shipped database names the page's type with or without the half turn;
// a page found upside down is reported by its position, which names the
// document's own corners (the upright page's corners swapped across), so the
// choice speaks of the upright crop and carries no turn.
TEST_F(RecognisedScenes, TheChosenTypeAndItsTurn) {
  struct Case {
    const char* file;
    int32_t id;
  };
  const Case cases[] = {{"1001.jpg", 1001}, {"1004.jpg", 1004}, {"1007.jpg", 1007}};
  Bounds module;
  ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Scene upright(c.file, false), turned(c.file, true);
    ASSERT_FALSE(upright.picture.empty());
    for (Scene* s : {&upright, &turned}) {
      SCOPED_TRACE(s == &turned ? "turned" : "upright");
      ASSERT_EQ(s->detect(module), 0);
      ASSERT_EQ(s->chosen.size(), 1u);
      // The candidate record is packed: its members are read into locals.
      const int32_t id = s->chosen[0].ID;
      const double probability = s->chosen[0].P;
      const uint16_t rotated = s->chosen[0].Rotated180;
      EXPECT_EQ(id, c.id);
      EXPECT_GT(probability, 0.6);
      EXPECT_EQ(rotated, 0);
      ASSERT_EQ(s->positions.size(), 1u);
      const TBoundsResult& p = s->positions[0];
      const POINT found[4] = {p.LeftTop, p.RightTop, p.RightBottom, p.LeftBottom};
      for (const cv::Point2f& t : s->truth) {
        const POINT held{static_cast<int32_t>(t.x), static_cast<int32_t>(s->picture.rows - 1 - t.y)};  // buffer rows
        double nearest = 1e18;
        for (const POINT& f : found) nearest = std::min(nearest, distance(f, held));
        EXPECT_LT(nearest, 0.015 * s->diagonal());
      }
    }
    if (upright.positions.size() != 1 || turned.positions.size() != 1) continue;
    const TBoundsResult& a = upright.positions[0];
    const TBoundsResult& b = turned.positions[0];
    const double aim = 0.015 * upright.diagonal();
    EXPECT_LT(distance(b.LeftTop, a.RightBottom), aim);
    EXPECT_LT(distance(b.RightTop, a.LeftBottom), aim);
    EXPECT_LT(distance(b.RightBottom, a.LeftTop), aim);
    EXPECT_LT(distance(b.LeftBottom, a.RightTop), aim);
  }
}

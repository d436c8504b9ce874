// Detection by recognition against a stand-in of the type recognition: the
// location module itself crops each proposal (519) and the stand-in
// answers 2504 by the crop's size, so the variant rules can be followed by
// the crops they ask for.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/files/FilePathCallback.h"
#include "common/images/document_format.h"
#include "procmgr/container_helpers.h"

#include "HostPage.h"
#include "docloc/byrecognition/DetectByRecognize.h"
#include "docloc/module/Bounds.h"
#include "docloc/module/BoundsConfig.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/ModuleProcessFunction.h"
#include "MrzSizeResult.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/candidate_records.h"
#include "results/records/visual_field_records.h"

namespace {

using bounds::byrecognize::RclHolder;
using docloc::CandidatePtr;
using docloc::DocumentCandidate;

struct Answer {
  int32_t code = 0;
  int32_t id = 0;
  double p = 0;
};

// The crops the stand-in saw (width x height) and how it answers them.
std::vector<cv::Size> g_crops;
// Whether each crop came with the page's MRZ result.
std::vector<bool> g_withMrz;
std::function<Answer(cv::Size)> g_answer;

class RecognitionStandIn : public moduleprocessgl::IProcessFunction {
 public:
  RecognitionStandIn() : IProcessFunction({2504}) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
              char**) override {
    if (command != 2504) return 1;
    RclHolder in(input);
    cv::Size size;
    for (TResultContainer* c : in.findByType(1)) {
      const cv::Mat m = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c->buffer));
      size = m.size();
      break;
    }
    g_crops.push_back(size);
    g_withMrz.push_back(in.hasType(3));
    const Answer a = g_answer ? g_answer(size) : Answer{};
    out_.clear();
    if (a.id != 0) {
      TOneCandidate one{};
      one.ID = a.id;
      one.P = a.p;
      TResultContainer c{};
      c.result_type = 9;
      c.buf_length = sizeof(one);
      c.buffer = reinterpret_cast<uint8_t*>(&one);
      out_.addCopy(c);
    }
    if (output != nullptr) *output = &out_.list();
    return a.code;
  }

 private:
  RclHolder out_;
};

class DetectByRecognize : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& o = common::modularity::ModuleOrchestrator::Instance();
    o.RegisterModule<RecognitionStandIn>();
    o.RegisterModule<Bounds>();
  }
  void SetUp() override {
    g_crops.clear();
    g_withMrz.clear();
    g_answer = nullptr;
    page = rawImageFromMat(cv::Mat(800, 1200, CV_8UC3, cv::Scalar::all(128)), 0, 0);
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&page);
    holder.add(c);
    input.page = &holder;
    input.candidates = &candidates;
    input.imageWidth = 1200;
    input.imageHeight = 800;
    input.workScale = 1.0f;
  }
  void TearDown() override { FreeRawImageBlocks(page); }

  // An upright candidate of w x h at (x, y), touching the border or not.
  int32_t add(float x, float y, float w, float h, float probability, bool border = false) {
    auto c = std::make_shared<DocumentCandidate>();
    c->format = 0;
    c->width = w, c->height = h;
    c->probability = c->combinedProbability = probability;
    c->centre = {x + w / 2, y + h / 2};
    c->corners = {cv::Point2f(x, y), cv::Point2f(x + w, y), cv::Point2f(x + w, y + h), cv::Point2f(x, y + h)};
    c->imageBorderSides = border ? 1 : 0;
    candidates.push_back(c);
    input.considered.push_back(static_cast<int32_t>(candidates.size() - 1));
    return static_cast<int32_t>(candidates.size() - 1);
  }

  TRawImageContainer page{};
  RclHolder holder;
  std::vector<CandidatePtr> candidates;
  bounds::byrecognize::RecognitionInput input;
  bounds::byrecognize::RecognitionState state;
};

TEST_F(DetectByRecognize, BasicCropsSixAndSixOrThreeAndNine) {
  const struct {
    size_t noBorder, withBorder, crops;
  } rows[] = {{20, 20, 12}, {3, 20, 12}, {20, 3, 12}, {2, 2, 4}, {0, 5, 0}};
  for (const auto& r : rows) {
    candidates.clear();
    input.considered.clear();
    g_crops.clear();
    // Probabilities at 0.1 keep the best-coverage rule from adding one.
    for (size_t i = 0; i < r.noBorder; ++i) add(10 + i, 10, 300, 190, 0.1f);
    for (size_t i = 0; i < r.withBorder; ++i) add(0, 10 + i, 300, 190, 0.1f, true);
    g_answer = [](cv::Size) { return Answer{0, 7, 0.5}; };
    input.variants = {docloc::kCheckBasic};
    state.results.clear();
    state.resultFound = state.mrzCandidateUsed = false;
    EXPECT_EQ(bounds::byrecognize::detectByRecognize(input, state), 0);
    EXPECT_EQ(g_crops.size(), r.crops) << r.noBorder << " + " << r.withBorder;
    EXPECT_EQ(state.resultFound, r.crops > 0);
  }
}

TEST_F(DetectByRecognize, AConfidentCropEndsTheListAndTheLoop) {
  for (int i = 0; i < 5; ++i) add(20 + 10 * i, 20, 400 + 10 * i, 250, 0.1f);
  // The third crop is recognised with 0.95.
  g_answer = [](cv::Size) { return g_crops.size() == 3 ? Answer{0, 42, 0.95} : Answer{0, 7, 0.3}; };
  input.variants = {docloc::kCheckBasic, docloc::kCheckReadyForBestProb, docloc::kCheckBasic};
  EXPECT_EQ(bounds::byrecognize::detectByRecognize(input, state), 0);
  EXPECT_EQ(g_crops.size(), 3u);
  ASSERT_TRUE(state.resultFound);
  const auto ids = state.results.findByType(9);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(reinterpret_cast<TOneCandidate*>(ids[0]->buffer)->ID, 42);
  // The kept position is the one cropped, with the crop's resolution.
  EXPECT_EQ(state.results.findByType(85).size(), 1u);
}

TEST_F(DetectByRecognize, RecognitionAnswersCountAsTheyShould) {
  const struct {
    int32_t code;
    bool found;
  } rows[] = {{0, true}, {29, true}, {2, false}, {15, false}};
  for (const auto& r : rows) {
    candidates.clear();
    input.considered.clear();
    add(100, 100, 428, 270, 0.95f);
    g_answer = [&](cv::Size) { return Answer{r.code, 5, 0.9}; };
    input.variants = {docloc::kCheckBasicOne};
    state.results.clear();
    state.resultFound = state.mrzCandidateUsed = false;
    bounds::byrecognize::detectByRecognize(input, state);
    EXPECT_EQ(state.resultFound, r.found) << r.code;
  }
}

TEST_F(DetectByRecognize, SeveralDocumentsAreRecognisedOneByOne) {
  add(50, 50, 428, 270, 0.9f);
  add(600, 60, 428, 270, 0.9f);
  // Overlapping the first: never proposed beside it.
  add(80, 70, 428, 270, 0.9f);
  g_answer = [](cv::Size) { return Answer{0, 9, 0.9}; };
  input.variants = {docloc::kCheckMultiDocs};
  // The first document holds the page's MRZ: its crop is recognised with
  // it, the other's without.
  candidates[0]->mrzFit = true;
  TResultContainer mrz{};
  mrz.result_type = 3;
  holder.add(mrz);
  bounds::byrecognize::detectByRecognize(input, state);
  EXPECT_EQ(g_crops.size(), 2u);
  EXPECT_EQ(state.results.findByType(9).size(), 2u);
  EXPECT_EQ(g_withMrz, (std::vector<bool>{true, false}));
}


void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// 511 by the classic detector with check variants: the candidates of the
// last search mode are decided by recognising their crops, and the page's
// answer is the chosen crop's position with its type.
TEST_F(DetectByRecognize, TheClassicDetectorDecidesByRecognition) {
  SetFilePathFunction(&answerFromData);
  Bounds module;
  ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  const cv::Mat picture = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/heldout/scene001_frame.jpg");
  ASSERT_FALSE(picture.empty());
  tavrin_test::HostPage page(picture);
  g_answer = [](cv::Size) { return Answer{0, 77, 0.9}; };
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(511, &page.holder.list(),
                           R"({"processParam":{"detectByNN":false},"boundsParam":{"checkVariants":"basic"}})", &out,
                           nullptr),
            0);
  RclHolder got(out);
  EXPECT_GE(g_crops.size(), 1u);
  ASSERT_EQ(got.findByType(9).size(), 1u);
  EXPECT_EQ(reinterpret_cast<TOneCandidate*>(got.findByType(9)[0]->buffer)->ID, 77);
  ASSERT_EQ(got.findByType(85).size(), 1u);
  // The chosen crop's position is final and carries the physical
  // resolution of its format, as the classic road's positions do.
  const auto* chosen = reinterpret_cast<const TBoundsResult*>(got.findByType(85)[0]->buffer);
  EXPECT_NE(chosen->ResultStatus & 1, 0);
  float wmm = 0, hmm = 0;
  common::images::GetDocumentFormatSizeMm(chosen->docFormat, &wmm, &hmm);
  ASSERT_GT(wmm, 0.0f) << chosen->docFormat;
  EXPECT_EQ(chosen->PhysicalDpi,
            static_cast<int32_t>(std::max(rclhelp::getQuadrangleSize(*chosen).first,
                                          rclhelp::getQuadrangleSize(*chosen).second) * 1000.0f / std::max(wmm, hmm)));
  // Without variants the same page gives its position alone.
  g_crops.clear();
  ASSERT_EQ(module.process(511, &page.holder.list(), R"({"processParam":{"detectByNN":false}})", &out, nullptr), 0);
  EXPECT_TRUE(g_crops.empty());
  EXPECT_TRUE(RclHolder(out).findByType(9).empty());
  SetFilePathFunction(nullptr);
}

TEST_F(DetectByRecognize, ASpreadIsRecognisedPageByPage) {
  // Two pages of 350 x 250 sharing the edge x = 400.
  add(50, 100, 350, 250, 0.9f);
  add(400, 100, 350, 250, 0.9f);
  g_answer = [](cv::Size) { return Answer{0, 11, 0.9}; };
  input.variants = {docloc::kCheckId3x2};
  bounds::byrecognize::detectByRecognize(input, state);
  EXPECT_EQ(g_crops.size(), 2u);
  EXPECT_EQ(state.results.findByType(9).size(), 2u);
  const auto pages = state.results.findByType(85);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0]->page_idx, pages[1]->page_idx);
  // Without pairs the variant checks nothing.
  candidates.clear();
  input.considered.clear();
  g_crops.clear();
  add(50, 100, 350, 250, 0.9f);
  state.results.clear();
  bounds::byrecognize::detectByRecognize(input, state);
  EXPECT_TRUE(g_crops.empty());
}

// An earlier variant recognised a document whose description names no
// child documents: the pair that meets that rule is still cropped page by
// page, and only then does the loop stop, before the next pair.
TEST_F(DetectByRecognize, APairWithoutChildDocumentsEndsAfterBothPages) {
  add(50, 100, 300, 200, 0.9f);   // 0: first pair, failed before
  add(350, 100, 300, 200, 0.9f);  // 1
  add(50, 400, 310, 200, 0.9f);   // 2: second pair, not recognised
  add(360, 400, 320, 200, 0.9f);  // 3: recognised
  add(700, 100, 330, 200, 0.9f);  // 4: third pair, never reached
  add(700, 400, 340, 200, 0.9f);  // 5
  TOneCandidate earlier{};
  earlier.ID = 11;
  earlier.P = 0.9;
  TResultContainer c{};
  c.result_type = 9;
  c.buf_length = sizeof earlier;
  c.buffer = reinterpret_cast<uint8_t*>(&earlier);
  RclHolder results;
  results.addCopy(c);
  g_answer = [](cv::Size size) { return size.width == 320 ? Answer{0, 12, 0.9} : Answer{2, 0, 0}; };
  std::vector<int32_t> chosen, failed{0};
  bounds::byrecognize::checkCandidatePairs(candidates, holder, {}, {{0, 1}, {2, 3}, {4, 5}}, {}, 1.0f, 0, chosen,
                                           results, failed);
  std::vector<int> widths;
  for (const cv::Size& s : g_crops) widths.push_back(s.width);
  EXPECT_EQ(widths, (std::vector<int>{310, 320}));
  EXPECT_EQ(chosen, (std::vector<int32_t>{3}));
  EXPECT_EQ(failed, (std::vector<int32_t>{0, 2}));
}

TEST_F(DetectByRecognize, TheMrzDocumentPairsWithACardOfItsSize) {
  // An MRZ on the page, the document it gives (checked against the MRZ)
  // at the left, and one card of its size found at the right: the pair
  // variant adds the MRZ document as a candidate and crops both cards.
  TDocVisualExtendedInfo mrz{};
  TResultContainer m{};
  m.result_type = 3;
  m.buf_length = sizeof mrz;
  m.buffer = reinterpret_cast<uint8_t*>(&mrz);
  holder.add(m);
  TBoundsResult derived{};
  derived.docFormat = 0;
  derived.Width = 350, derived.Height = 220;
  derived.Center = {225, 210};
  derived.LeftBottom = {50, 100}, derived.RightBottom = {400, 100};
  derived.RightTop = {400, 320}, derived.LeftTop = {50, 320};
  derived.ObjIntAngleDev = 1;
  derived.ResultStatus = 2 | 4;
  input.mrzPositions = input.mrzPositionsCopy = {derived};
  const int32_t other = add(600, 100, 350, 220, 0.9f);
  g_answer = [](cv::Size) { return Answer{0, 11, 0.9}; };
  input.variants = {docloc::kCheckId1x2};
  bounds::byrecognize::detectByRecognize(input, state);
  ASSERT_EQ(candidates.size(), 2u);
  const DocumentCandidate& added = *candidates[1];
  EXPECT_TRUE(added.mrzFit && added.mrzInRange);
  EXPECT_FLOAT_EQ(added.probability, 0.8f);
  EXPECT_EQ(added.corners[0], cv::Point2f(50, 100));
  EXPECT_EQ(added.corners[3], cv::Point2f(50, 320));
  EXPECT_FLOAT_EQ(added.cornerDeviation, 1.0f);
  EXPECT_FALSE(candidates[static_cast<size_t>(other)]->mrzFit);
  EXPECT_EQ(g_crops.size(), 2u);
  EXPECT_EQ(state.results.findByType(9).size(), 2u);

  // At half the work scale the candidate's geometry is halved; a position
  // not checked against the MRZ does not fit it.
  derived.ResultStatus = 0;
  const CandidatePtr half = bounds::byrecognize::mrzDerivedCandidate(derived, 0.5f);
  EXPECT_FLOAT_EQ(half->width, 175.0f);
  EXPECT_EQ(half->corners[2], cv::Point2f(200, 160));
  EXPECT_FALSE(half->mrzFit || half->mrzInRange);
  // Without an MRZ on the page no such candidate joins.
  holder.removeByType(3);
  candidates.resize(1);
  g_crops.clear();
  state.results.clear();
  input.considered = {0};
  add(600, 100, 350, 220, 0.9f);
  bounds::byrecognize::detectByRecognize(input, state);
  EXPECT_EQ(candidates.size(), 2u);
}

TEST(RecognitionPairs, EdgeSharingAndSimilarSize) {
  auto quad = [](float x, float y, float w, float h, float p = 0.5f) {
    auto c = std::make_shared<DocumentCandidate>();
    c->format = 0;
    c->width = w, c->height = h;
    c->probability = p;
    c->corners = {cv::Point2f(x, y), cv::Point2f(x + w, y), cv::Point2f(x + w, y + h), cv::Point2f(x, y + h)};
    return c;
  };
  using bounds::byrecognize::CandidatePair;
  const struct {
    const char* name;
    std::vector<CandidatePtr> c;
    std::vector<CandidatePair> edge, similar;
  } rows[] = {
      {"side by side", {quad(0, 0, 300, 200), quad(300, 0, 300, 200)}, {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
      {"one inside the other", {quad(0, 0, 300, 200), quad(10, 0, 300, 200)}, {}, {}},
      {"far apart, no shared edge", {quad(0, 0, 300, 200), quad(500, 0, 300, 200)}, {}, {{0, 1}, {1, 0}}},
      {"areas 30 % apart", {quad(0, 0, 300, 200), quad(300, 0, 300, 140)}, {}, {}},
  };
  for (const auto& r : rows) {
    std::vector<CandidatePair> out;
    bounds::byrecognize::buildEdgeSharingPairs(r.c, {0, 1}, out, false);
    EXPECT_EQ(out, r.edge) << r.name;
    bounds::byrecognize::buildSimilarSizePairs(r.c, {}, {0, 1}, out, false);
    EXPECT_EQ(out, r.similar) << r.name;
  }
}

TEST_F(DetectByRecognize, TheWholeImageIsSplitOnlyWithoutAResolution) {
  const struct {
    int32_t resolution;
    size_t crops;
  } rows[] = {{0, 1}, {11811, 0}};
  for (const auto& r : rows) {
    page.bmi->bmiHeader.biXPelsPerMeter = page.bmi->bmiHeader.biYPelsPerMeter = r.resolution;
    g_crops.clear();
    state.results.clear();
    g_answer = [](cv::Size) { return Answer{0, 21, 0.9}; };
    input.variants = {docloc::kCheckFullSplit2};
    bounds::byrecognize::detectByRecognize(input, state);
    // The first page's document names no further pages: the spread is
    // complete with it.
    EXPECT_EQ(g_crops.size(), r.crops) << r.resolution;
    EXPECT_EQ(state.results.findByType(9).size(), r.crops) << r.resolution;
    // The crop is one half of the 1200 x 800 image: 600 x 800, turned.
    if (r.crops > 0) {
      EXPECT_NEAR(std::min(g_crops[0].width, g_crops[0].height), 600, 4) << r.resolution;
      EXPECT_NEAR(std::max(g_crops[0].width, g_crops[0].height), 800, 4) << r.resolution;
    }
  }
}

TEST_F(DetectByRecognize, SpreadCandidatesAreSplitIntoTheirPages) {
  const struct {
    int32_t code;
    size_t crops, chosen;
  } rows[] = {{0, 1, 1}, {2, 2, 0}};
  for (const auto& r : rows) {
    candidates.clear();
    input.considered.clear();
    g_crops.clear();
    state.results.clear();
    // Two spreads of 176 x 125 mm at about 5 pixels per millimetre.
    add(100, 100, 880, 625, 0.9f);
    add(120, 110, 870, 620, 0.8f);
    for (auto& c : candidates) c->format = 5;
    g_answer = [&](cv::Size) { return Answer{r.code, 31, 0.9}; };
    input.variants = {docloc::kCheckId3x2Split2};
    bounds::byrecognize::detectByRecognize(input, state);
    // A recognised first page whose document names no pair page completes
    // the spread; a page not recognised gives its candidate up.
    EXPECT_EQ(g_crops.size(), r.crops) << r.code;
    EXPECT_EQ(state.results.findByType(9).size(), r.chosen) << r.code;
  }
  // An MRZ read as ID-1 size rules the spread variants out: nothing is
  // cropped.
  docloc_test::MrzSizeResult mrz("ID-1");
  holder.add(mrz.container);
  g_crops.clear();
  state.results.clear();
  g_answer = [](cv::Size) { return Answer{0, 31, 0.9}; };
  bounds::byrecognize::detectByRecognize(input, state);
  EXPECT_TRUE(g_crops.empty());
  holder.removeByType(3);
}

TEST(RecognitionVariants, ConfidentResultsPruneTheRest) {
  using namespace docloc;
  auto chosen = [](double p) {
    RclHolder* t = new RclHolder;
    TOneCandidate one{};
    one.ID = 3;
    one.P = p;
    TResultContainer c{};
    c.result_type = 9;
    c.buf_length = sizeof(one);
    c.buffer = reinterpret_cast<uint8_t*>(&one);
    t->addCopy(c);
    return std::unique_ptr<RclHolder>(t);
  };
  const struct {
    const char* name;
    std::vector<int32_t> before;
    size_t position;
    double p;
    int32_t format;
    std::vector<int32_t> after;
  } rows[] = {
      {"basicOneBig inserts basicOne and drops the spreads",
       {kCheckBasicOneBig, kCheckId3x2, kCheckBasic},
       0,
       0.9,
       3,
       {kCheckBasicOneBig, kCheckBasicOne, kCheckBasic}},
      {"a weak result changes nothing", {kCheckBasicOneBig, kCheckId3x2}, 0, 0.8, 3, {kCheckBasicOneBig, kCheckId3x2}},
      {"an ID-1 result drops the ID-3 variants",
       {kCheckBasic, kCheckId3x2, kCheckFullSplit2, kCheckId1x2},
       0,
       0.9,
       0,
       {kCheckBasic, kCheckId1x2}},
  };
  for (const auto& r : rows) {
    std::vector<int32_t> v = r.before;
    int32_t format = r.format;
    auto t = chosen(r.p);
    bounds::byrecognize::updateRemainingVariants(v, r.position, v[r.position], format, *t);
    EXPECT_EQ(v, r.after) << r.name;
  }
}

TEST(RecognitionGeometry, ResolutionFilterAndOverlaps) {
  std::vector<CandidatePtr> c;
  for (float w : {500.0f, 300.0f}) {
    auto d = std::make_shared<DocumentCandidate>();
    d->width = w, d->height = w * 0.63f;
    c.push_back(d);
  }
  std::vector<int32_t> out;
  // ID-1 is 85.6 mm long: 500 px are 5841 pixels per metre, 300 px 3504.
  bounds::byrecognize::filterCandidatesByResolution(c, {0, 1}, out, 3, 5000);
  EXPECT_EQ(out, std::vector<int32_t>{0});
  bounds::byrecognize::filterCandidatesByResolution(c, {0, 1}, out, 0, 3500);
  EXPECT_EQ(out, (std::vector<int32_t>{0, 1}));

  const std::array<cv::Point2f, 4> a{cv::Point2f(0, 0), {100, 0}, {100, 100}, {0, 100}};
  const std::array<cv::Point2f, 4> touching{cv::Point2f(95, 0), {200, 0}, {200, 100}, {95, 100}};
  // Without shrinking a's right side midpoints lie inside; shrunk to 0.8
  // of its diagonals a keeps clear.
  EXPECT_TRUE(bounds::byrecognize::quadOverlaps(a, touching, 1.0f));
  EXPECT_FALSE(bounds::byrecognize::quadOverlaps(a, touching, 0.9f));
  const std::array<cv::Point2f, 4> apart{cv::Point2f(150, 0), {250, 0}, {250, 100}, {150, 100}};
  EXPECT_FALSE(bounds::byrecognize::quadOverlaps(a, apart, 1.0f));
}

}  // namespace

// Several documents on one image decided by recognition: a face hint of the
// request lies on one of them, and the others are still proposed and found
// (the hint narrows the candidates only when no check variant decides).
TEST_F(DetectByRecognize, AFaceHintKeepsTheOtherDocumentsOfTheImage) {
  SetFilePathFunction(&answerFromData);
  Bounds module;
  ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  const cv::Mat picture = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene004_two.jpg");
  ASSERT_FALSE(picture.empty());
  tavrin_test::HostPage page(picture);
  int32_t next = 9;
  g_answer = [&next](cv::Size) { return Answer{0, next++, 0.9}; };
  // The face on the left card, in the image's rows (bottom-up).
  for (const char* request :
       {R"({"processParam":{"detectByNN":false},"boundsParam":{"checkVariants":"multiDocs"}})",
        R"({"processParam":{"detectByNN":false},"boundsParam":{"checkVariants":"multiDocs",)"
        R"("FaceRect":{"left":120,"bottom":151,"right":200,"top":251}}})"}) {
    SCOPED_TRACE(request);
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module.process(511, &page.holder.list(), request, &out, nullptr), 0);
    RclHolder got(out);
    EXPECT_EQ(got.findByType(9).size(), 2u);
    EXPECT_EQ(got.findByType(85).size(), 2u);
  }
  SetFilePathFunction(nullptr);
}

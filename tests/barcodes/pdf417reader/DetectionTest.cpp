// The detection entry, the state machine and the symbol detectors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "barcodes/pdf417reader/ContourEnergy.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/pdf417reader/DetectionStates.h"
#include "barcodes/pdf417reader/ReadingSettings.h"
#include "barcodes/pdf417reader/RegionOps.h"
#include "barcodes/pdf417reader/SymbolDetectors.h"

using namespace pdf417reader;

namespace {

// A cache that hands out a chosen pair and records what it is given.
class RecordingCache : public IDetectorCache {
 public:
  // Hands out a reference to the member, so a test chooses the cached content by writing to pair
  // before this call. An untouched pair counts as an empty cache: Knowledge then stays in
  // StateIgnorance.
  const SymbolRegionPair& get() override { return pair; }
  void put(const SymbolRegionPair& p) override {
    stored = p;
    ++puts;
  }
  void confirm() override {}
  SymbolRegionPair pair, stored;
  int puts = 0;
};

// A detector that answers from a list and counts its calls.
class ScriptedDetector : public ISymbolDetectorOnHints {
 public:
  // Gives answer number i to call number i, whatever hint it is asked about. An entry of kind
  // kKindNone stands for a failure at that position, and calls past the end of the list fail too.
  // Failed calls are counted as well, so calls is the number of attempts, not of successes.
  bool detect(int32_t, const SymbolHint&, const SMat& image, const cv::RotatedRect&, SymbolRegion& out) override {
    const size_t i = size_t(calls++);
    if (i >= answers.size() || answers[i].kind == kKindNone) return false;
    out = answers[i];
    // The answer takes the scale of the image it was asked on, as a region found in that image
    // would.
    out.imageScale = image.imageScale;
    return true;
  }
  std::vector<SymbolRegion> answers;
  int calls = 0;
};

// Builds an upright box whose corners run from (x, y) along the top edge and back along the
// bottom. corners[0] is therefore (x, y), and the tests read its x to tell which of several
// regions was chosen.
SymbolRegion region(int32_t kind, float x, float y, float w, float h) {
  SymbolRegion r;
  r.kind = kind;
  r.direction = cv::Point2f(1.f, 0.f);
  setRegionFromCorners(r, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, 0.f);
  return r;
}

// The stroke values and the 6 x 30 size are the same for each component, so within a test only
// position and ray direction can decide which components are kept.
ConnectedComponentSWT component(float x, float y, cv::Point2f direction) {
  ConnectedComponentSWT c;
  c.rect = cv::RotatedRect(cv::Point2f(x, y), cv::Size2f(6, 30), 0.f);
  c.rayDirection = direction;
  c.strokeUniformity = -0.1;
  c.strokeMean = 2.0;
  c.valid = true;
  return c;
}

}  // namespace

TEST(Pdf417DetectionEntry, ScaleToWidthAndLaplacian) {
  cv::Mat small(300, 400, CV_8U, cv::Scalar(7)), out;
  // An image already at the target width is handed on without a copy: out shares its pixels, so
  // writing to one changes the other.
  EXPECT_FLOAT_EQ(scaleToWidth(small, 400, out), 1.f);
  EXPECT_EQ(out.data, small.data);
  cv::Mat wide(100, 800, CV_8U, cv::Scalar(7));
  // The factor is 400 / 800 = 0.5, and the height follows it: 100 rows become 50.
  EXPECT_FLOAT_EQ(scaleToWidth(wide, 400, out), 0.5f);
  EXPECT_EQ(out.size(), cv::Size(400, 50));
  cv::Mat strip(3, 5000, CV_8U, cv::Scalar(7));  // would round to no rows
  // 400 / 5000 = 0.08 would leave 3 x 0.08 = 0.24 rows. The strip is passed on unscaled instead,
  // so a result wider than the requested width is possible.
  EXPECT_FLOAT_EQ(scaleToWidth(strip, 400, out), 1.f);
  EXPECT_EQ(out.data, strip.data);
  cv::Mat dot = cv::Mat::zeros(9, 9, CV_8U), lap;
  dot.at<uint8_t>(4, 4) = 50;
  laplacianMagnitude(dot, lap);
  EXPECT_EQ(lap.type(), CV_8U);
  // The kernel weighs the centre by -4 and its four direct neighbours by 1. The dot itself gives
  // |-4 x 50| = 200, and a neighbour sees the dot once, which gives 50.
  EXPECT_EQ(lap.at<uint8_t>(4, 4), 200);
  EXPECT_EQ(lap.at<uint8_t>(4, 5), 50);
  // On noise, before and after a larger image: the magnitude of the float
  // Laplacian, rounded and saturated (a centre of 4 x 255 saturates).
  cv::Mat noise(37, 53, CV_8U);
  cv::randu(noise, 0, 256);
  cv::Mat reference;
  // The reference is computed in float because the Laplacian can be negative; written straight to
  // 8 bits, negative values would be cut to 0 before their magnitude is taken.
  cv::Laplacian(noise, reference, CV_32F, 1, 1.0, 0.0, cv::BORDER_REFLECT_101);
  cv::Mat(cv::abs(reference)).convertTo(reference, CV_8U);
  // The first call leaves lap with the size of another image, once smaller and once larger than
  // the 37 x 53 noise. A size or row length carried over from that call would show in the
  // comparison.
  for (const cv::Size before : {cv::Size(10, 10), cv::Size(300, 200)}) {
    laplacianMagnitude(cv::Mat(before, CV_8U, cv::Scalar(9)), lap);
    laplacianMagnitude(noise, lap);
    ASSERT_EQ(lap.type(), CV_8U);
    EXPECT_EQ(cv::norm(lap, reference, cv::NORM_INF), 0.0) << "after " << before;
    // Makes sure that the noise really reaches the upper limit; without such a pixel the
    // comparison above would say nothing about saturation.
    EXPECT_GT(cv::countNonZero(lap == 255), 0);
  }
}

TEST(Pdf417DetectionEntry, LaplacianMagnitudeAsTheLibraryMakesIt) {
  // The float Laplacian's magnitude rounded and saturated, on images of
  // every small size, strips, a page and a part of a larger image; noise,
  // extreme checks (whose centres saturate) and gentle ramps.
  const cv::Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {2, 7}, {7, 2}, {3, 3}, {8, 5}, {9, 9}, {16, 3},
                            {17, 4}, {31, 33}, {400, 200}};
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  cv::RNG rng(11);
  for (const cv::Size size : sizes) {
    for (int kind = 0; kind < 3; ++kind) {
      cv::Mat image(size, CV_8U);
      if (kind == 0) rng.fill(image, cv::RNG::UNIFORM, 0, 256);
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
          // Checks: a 255 pixel has only 0 pixels as direct neighbours and the reverse, so the
          // magnitude is 4 x 255 = 1020 and must be stored as 255. The mirrored border keeps the
          // pattern going, except where a side is one pixel long.
          if (kind == 1) image.at<uint8_t>(y, x) = (x + y) % 2 ? 255 : 0;
          // On an even ramp the Laplacian is 0, so the values that remain come from the mirrored
          // borders and from the jumps where the sum passes 255. At the left border, for example,
          // both horizontal neighbours are 3 higher, which gives 6.
          if (kind == 2) image.at<uint8_t>(y, x) = uint8_t((3 * x + 5 * y) % 256);
        }
      const cv::Mat large(size.height + 4, size.width + 6, CV_8U, cv::Scalar(77));
      // The part has two rows and three columns of 77 around it. OpenCV filters read such
      // surrounding pixels instead of mirroring at the edge of the part, so its border values
      // differ from those of the separate image, and laplacianMagnitude has to follow the library
      // in both cases.
      const cv::Mat part = large(cv::Rect(3, 2, size.width, size.height));
      // Size and type match, so the copy writes into the large image and does not allocate a new
      // one; part stays a submatrix.
      image.copyTo(part);
      for (const cv::Mat& input : {image, part}) {
        cv::Mat reference, lap;
        cv::Laplacian(input, reference, CV_32F, 1, 1.0, 0.0, cv::BORDER_REFLECT_101);
        cv::convertScaleAbs(reference, reference);
        laplacianMagnitude(input, lap);
        ASSERT_EQ(lap.type(), CV_8U);
        ASSERT_EQ(lap.size(), size);
        EXPECT_EQ(cv::norm(lap, reference, cv::NORM_INF), 0.0)
            << size << " kind " << kind << (input.isSubmatrix() ? " part" : "");
      }
    }
  }
}

TEST(Pdf417DetectionEntry, WholeImageIsTriedWithADescriptionOrASmallImage) {
  // The reading settings are shared by the whole process and some tests change them, so a test
  // that depends on them sets them first.
  setReadingSettings(false, 0);
  const cv::Mat blank(120, 160, CV_8U, cv::Scalar(230));
  // On a blank page nothing can be found, so the result depends on the two flags alone. The whole
  // image is offered unless there is no description and the image is not small; only the last case
  // meets both conditions.
  struct Case {
    bool noDescription, smallImage, expected;
  } cases[] = {{false, false, true}, {true, true, true}, {true, false, false}};
  for (const auto& c : cases) {
    std::vector<DetectionQuad> detections;
    SymbolRegion start, stop;
    EXPECT_EQ(detectSymbols(blank, detections, start, stop, c.noDescription, c.smallImage), c.expected);
    if (c.expected) {
      ASSERT_EQ(detections.size(), 1u);
      // The integer box around float corners can come out a pixel larger than the corners
      // themselves, hence the tolerance of 2 below.
      const cv::Rect r =
          cv::boundingRect(std::vector<cv::Point2f>(detections[0].corners.begin(), detections[0].corners.end()));
      EXPECT_NEAR(r.width, 160, 2);
      EXPECT_NEAR(r.height, 120, 2);
    }
    // The whole image as a detection comes without guard regions, so both kinds stay kKindNone in
    // all three cases.
    EXPECT_EQ(start.kind, kKindNone);
    EXPECT_EQ(stop.kind, kKindNone);
  }
}

TEST(Pdf417StateMachine, NothingFoundEndsInAnEmptyFinalState) {
  Knowledge k;
  RecordingCache cache;
  k.useCache(cache.get());
  EXPECT_NE(dynamic_cast<const StateIgnorance*>(&k.state()), nullptr);
  const SMat blank(cv::Mat(100, 100, CV_8U, cv::Scalar(200)), 1.0);
  cv::Mat gx, gy;
  k.findComponents(blank, gx, gy, blank);
  EXPECT_NE(dynamic_cast<const StateIgnorance*>(&k.state()), nullptr);
  // Before the final state there is no result to store, so this call must leave the cache alone.
  // After finish the same call stores once, even though nothing was found.
  k.storeToCache(cache);
  EXPECT_EQ(cache.puts, 0);
  k.finish(blank);
  ASSERT_NE(dynamic_cast<const StateFinal*>(&k.state()), nullptr);
  k.storeToCache(cache);
  EXPECT_EQ(cache.puts, 1);
  // The list starts with one entry, so finding it empty afterwards shows that getResult replaces
  // the content instead of adding to it.
  std::vector<DetectionQuad> out{DetectionQuad{}};
  SymbolRegion start, stop;
  k.getResult(out, start, stop);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(start.kind, kKindNone);
}

TEST(Pdf417StateMachine, CachedRegionBecomesOneComponent) {
  Knowledge k;
  RecordingCache empty;
  k.useCache(empty.get());
  EXPECT_NE(dynamic_cast<const StateIgnorance*>(&k.state()), nullptr);
  RecordingCache cache;
  // A single cached guard region is enough to leave StateIgnorance; the stop region of the pair
  // stays empty.
  cache.pair.start = region(kKindStart, 100, 40, 34, 200);
  k.useCache(cache.get());
  ASSERT_NE(dynamic_cast<const StateKnowSymbolsFromCache*>(&k.state()), nullptr);
  const SMat componentImage(cv::Mat(150, 400, CV_8U, cv::Scalar(200)), 0.5);
  cv::Mat gx, gy;
  k.findComponents(componentImage, gx, gy, componentImage);
  const auto* cc = dynamic_cast<const StateKnowCC*>(&k.state());
  ASSERT_NE(cc, nullptr);
  ASSERT_EQ(cc->components.size(), 1u);
  // The cached region spans x 100 to 134 and y 40 to 240, so its centre is (117, 140). The
  // component image has half that scale, which moves the centre to (58.5, 70).
  EXPECT_NEAR(cc->components[0].rect.center.x, 58.5, 1.0);
  EXPECT_NEAR(cc->components[0].rect.center.y, 70.0, 1.0);
  EXPECT_DOUBLE_EQ(cc->components[0].imageScale, 0.5);
}

TEST(Pdf417StateMachine, HintLoopTriesAtMostTheAllowedComponentsAndPrunes) {
  setReadingSettings(false, 0);
  // 100 components far apart; no detector answer: 40 attempts.
  ComponentList many;
  for (int i = 0; i < 100; ++i) many.push_back(component(10.f + 3 * i, 50, {1.f, 0.f}));
  const SMat texture(cv::Mat(200, 400, CV_8U, cv::Scalar(10)), 1.0), detector(texture, 1.0);
  {
    Knowledge k;
    // The state is given a pointer to the Knowledge that takes ownership of it, so it must be put
    // into that same object.
    k.replace(std::make_unique<StateKnowCC>(&k, many));
    ScriptedDetector d;
    k.detectOnHints(detector, texture, d);
    EXPECT_EQ(d.calls, 40);
    EXPECT_NE(dynamic_cast<const StateNoExactSymbols*>(&k.state()), nullptr);
  }
  // After the first success only aligned components far enough along the
  // found region's strip stay; the loop restarts from the head of that list.
  ComponentList list{component(50, 100, {1.f, 0.f}),    // the hint that succeeds
                     component(60, 100, {1.f, 0.f}),    // too close
                     component(300, 100, {0.f, 1.f}),   // not aligned
                     component(300, 180, {1.f, 0.f}),   // off the strip
                     component(320, 100, {1.f, 0.f})};  // the other guard pattern
  Knowledge k;
  k.replace(std::make_unique<StateKnowCC>(&k, list));
  ScriptedDetector d;
  // Both answers are stop patterns. Two of one kind do not make a pair, so the search ends with
  // one exact symbol, and the second answer is kept because it is 40 wide against 36.
  d.answers = {region(kKindStop, 40, 85, 36, 30), region(kKindStop, 300, 85, 40, 30)};
  k.detectOnHints(detector, texture, d);
  // The first call succeeds on the component at 50, which prunes the list to the one at 320; the
  // second call is for that one. More calls would mean that a pruned component was still tried.
  EXPECT_EQ(d.calls, 2);
  const auto* one = dynamic_cast<const StateKnowOneExactSymbol*>(&k.state());
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->symbol.kind, kKindStop);
  EXPECT_NEAR(one->symbol.corners[0].x, 300, 1);  // the larger stop pattern
  // The pruning left only the far, aligned component on the strip.
  ASSERT_EQ(one->components.size(), 1u);
  EXPECT_FLOAT_EQ(one->components[0].rect.center.x, 320.f);
}

TEST(Pdf417StateMachine, StartAndStopFromHintsGiveTwoExactSymbols) {
  setReadingSettings(false, 0);
  const SMat texture(cv::Mat(200, 400, CV_8U, cv::Scalar(10)), 1.0);
  Knowledge k;
  k.replace(std::make_unique<StateKnowCC>(
      &k, ComponentList{component(50, 100, {1.f, 0.f}), component(320, 100, {1.f, 0.f})}));
  ScriptedDetector d;
  // One guard pattern of each kind, found one after the other, settles the search with two exact
  // symbols.
  d.answers = {region(kKindStart, 40, 85, 34, 30), region(kKindStop, 300, 85, 36, 30)};
  k.detectOnHints(texture, texture, d);
  const auto* two = dynamic_cast<const StateKnowTwoExactSymbols*>(&k.state());
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->first.kind, kKindStart);
  EXPECT_EQ(two->second.kind, kKindStop);
}

TEST(Pdf417StateMachine, ModelDetectorRoads) {
  const SMat image(cv::Mat(200, 400, CV_8U, cv::Scalar(200)), 1.0);
  ComponentList list{component(50, 100, {1.f, 0.f})};
  // Switched off for video: the state stays.
  setReadingSettings(true, 0);
  {
    Knowledge k;
    k.replace(std::make_unique<StateNoExactSymbols>(&k, list));
    ScriptedDetector d;
    d.answers = {region(kKindStart, 40, 85, 34, 30)};
    k.detectWithModel(image, image, d);
    // An answer is ready in the list, so a count of 0 shows that the detector was not even asked.
    EXPECT_EQ(d.calls, 0);
    EXPECT_NE(dynamic_cast<const StateNoExactSymbols*>(&k.state()), nullptr);
  }
  setReadingSettings(false, 0);
  // Only approximate regions: the best-scored one leads.
  {
    Knowledge k;
    // The same component is listed twice because the detector is asked once for each component;
    // with one entry the second answer would not be reached.
    k.replace(std::make_unique<StateNoExactSymbols>(&k, ComponentList{list[0], list[0]}));
    ScriptedDetector d;
    SymbolRegion low = region(kKindAny, 40, 85, 34, 30), high = region(kKindAny, 200, 85, 34, 30);
    low.exact = high.exact = false;
    low.score = 0.4f;
    high.score = 0.8f;
    // The weaker region is answered first, so the order checked below must come from sorting by
    // score and not from the order of discovery.
    d.answers = {low, high};
    k.detectWithModel(image, image, d);
    const auto* approx = dynamic_cast<const StateKnowApproxSymbols*>(&k.state());
    ASSERT_NE(approx, nullptr);
    ASSERT_EQ(approx->approxSymbols.size(), 2u);
    EXPECT_FLOAT_EQ(approx->approxSymbols[0].score, 0.8f);
  }
  // Exact regions of an unsettled kind change nothing.
  {
    Knowledge k;
    k.replace(std::make_unique<StateNoExactSymbols>(&k, list));
    ScriptedDetector d;
    d.answers = {region(kKindAny, 40, 85, 34, 30)};
    k.detectWithModel(image, image, d);
    EXPECT_NE(dynamic_cast<const StateNoExactSymbols*>(&k.state()), nullptr);
  }
  // One exact symbol and an approximate partner: two symbols, start first.
  {
    Knowledge k;
    // The stop pattern is the one already known and the start pattern is found later. The order in
    // the resulting state goes by kind, not by time.
    k.replace(std::make_unique<StateKnowOneExactSymbol>(&k, region(kKindStop, 300, 85, 36, 30), list));
    ScriptedDetector d;
    SymbolRegion partner = region(kKindStart, 40, 85, 34, 30);
    partner.exact = false;
    d.answers = {partner};
    k.detectWithModel(image, image, d);
    const auto* two = dynamic_cast<const StateKnowTwoExactSymbols*>(&k.state());
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->first.kind, kKindStart);
    EXPECT_EQ(two->second.kind, kKindStop);
  }
}

TEST(Pdf417StateMachine, ApproximatePartnerMustLieOnTheRowsFarEnough) {
  setReadingSettings(false, 0);
  const SMat image(cv::Mat(200, 600, CV_8U, cv::Scalar(200)), 1.0);
  // With 3 px per module the known start pattern is 51 / 3 = 17 modules wide. It lies at x 40 to
  // 91, and its rows cover y 85 to 145; the cases below are placed against this band.
  SymbolRegion known = region(kKindStart, 40, 85, 51, 60);
  known.moduleWidth = 3.f;
  auto approximate = [](float x, float y, float score, cv::Point2f direction = {1.f, 0.f}) {
    SymbolRegion r = region(kKindStop, x, y, 12, 30);
    r.exact = false;
    r.score = score;
    r.direction = direction;
    return r;
  };
  // partnerX is the left edge of the partner expected to win and is read only when paired is true.
  // The fit at 450 starts 410 px, about 137 modules, from the known pattern, and its rows 100 to
  // 130 lie inside the band.
  struct Case {
    const char* name;
    std::vector<SymbolRegion> answers;
    bool paired;
    float partnerX;
  } cases[] = {
      {"inside the symbol", {approximate(150, 100, 0.9f)}, false, 0},        // 110 px = 37 modules away
      {"off the rows", {approximate(450, 160, 0.9f)}, false, 0},             // below the band
      {"turned the other way", {approximate(450, 100, 0.9f, {0.f, 1.f})}, false, 0},
      {"far along the rows", {approximate(450, 100, 0.9f)}, true, 450},
      {"best one unfit, next one fit", {approximate(150, 100, 0.9f), approximate(500, 95, 0.5f)}, true, 500},
  };
  for (const auto& c : cases) {
    Knowledge k;
    // One component for each answer, so that all the answers of the case are asked for.
    ComponentList list(c.answers.size(), component(50, 100, {1.f, 0.f}));
    k.replace(std::make_unique<StateKnowOneExactSymbol>(&k, known, list));
    ScriptedDetector d;
    d.answers = c.answers;
    k.detectWithModel(image, image, d);
    const auto* two = dynamic_cast<const StateKnowTwoExactSymbols*>(&k.state());
    EXPECT_EQ(two != nullptr, c.paired) << c.name;
    if (!c.paired) {
      // An unfit partner must not cost what was known: the exact symbol stays as the state.
      EXPECT_NE(dynamic_cast<const StateKnowOneExactSymbol*>(&k.state()), nullptr) << c.name;
      continue;
    }
    ASSERT_NE(two, nullptr) << c.name;
    EXPECT_EQ(two->first.kind, kKindStart) << c.name;
    // In the last case the region at 150 has the better score, 0.9 against 0.5, but is too close.
    // The position shows that the search went on to the next one instead of giving up.
    EXPECT_NEAR(two->second.corners[0].x, c.partnerX, 1) << c.name;
  }
}

TEST(Pdf417StateMachine, FinishOnFinalKeepsDetections) {
  Knowledge k;
  DetectionQuad q;
  q.score = 3.f;
  k.replace(std::make_unique<StateKnowDetections>(&k, std::vector<DetectionQuad>{q}, region(kKindStart, 1, 1, 34, 60),
                                                  SymbolRegion()));
  const SMat image(cv::Mat(10, 10, CV_8U), 1.0);
  k.finish(image);
  // Finishing again must be harmless: the state is already final, and its detections and start
  // region have to survive the second call.
  k.finish(image);
  std::vector<DetectionQuad> out;
  SymbolRegion start, stop;
  k.getResult(out, start, stop);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].score, 3.f);
  EXPECT_EQ(start.kind, kKindStart);
}

TEST(Pdf417StateMachine, RoughFitsWaitUntilWantedAndAreThoseMadeAtOnce) {
  // The rough search's fits are put off until the reader wants more than
  // the whole image; made late, after the random sequence they draw on was
  // used elsewhere, they are the very detections made at once, behind the
  // same guard regions.
  setReadingSettings(false, 0);
  cv::Mat pixels(200, 400, CV_8U, cv::Scalar(10));
  // A light bar on a dark ground, x 40 to 340 and y 80 to 125, covers both guard regions and gives
  // the rough search something to fit.
  pixels(cv::Rect(40, 80, 300, 45)).setTo(200);
  const SMat texture(pixels, 1.0);
  const cv::Mat none;
  const SymbolRegion start = region(kKindStart, 40, 85, 34, 30), stop = region(kKindStop, 300, 85, 36, 30);
  SymbolRegion rough = region(kKindAny, 40, 85, 34, 30);
  rough.exact = false;
  // Cases hold a function and not a finished state, because a state needs the pointer of its own
  // Knowledge and each case is built more than once.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<State>(Knowledge*)> make;
  } cases[] = {
      {"two exact", [&](Knowledge* k) { return std::make_unique<StateKnowTwoExactSymbols>(k, start, stop); }},
      {"one exact", [&](Knowledge* k) { return std::make_unique<StateKnowOneExactSymbol>(k, stop, ComponentList{}); }},
      {"approximate",
       [&](Knowledge* k) { return std::make_unique<StateKnowApproxSymbols>(k, std::vector<SymbolRegion>{rough}); }},
  };
  auto detectRough = [&](const Case& c, Knowledge& k) {
    k.replace(c.make(&k));
    // Both runs start from the same random state; otherwise their fits would differ for reasons
    // that have nothing to do with the delay.
    detectionRandomState() = 0xFFFFFFFFull;
    k.detectRough(texture, texture, none, none);
    k.finish(texture);
  };
  for (const auto& c : cases) {
    Knowledge now;
    detectRough(c, now);
    std::vector<DetectionQuad> made;
    SymbolRegion startNow, stopNow;
    now.getResult(made, startNow, stopNow);
    // Without at least one detection the comparisons below would hold trivially.
    ASSERT_FALSE(made.empty()) << c.name;

    Knowledge later;
    detectRough(c, later);
    std::vector<DetectionQuad> detections;
    SymbolRegion startLater, stopLater;
    PendingDetections rest;
    // Unlike getResult, takeResult leaves the fits undone in rest; the guard regions are handed
    // over at once and must already be the final ones.
    later.takeResult(detections, startLater, stopLater, rest);
    EXPECT_TRUE(detections.empty()) << c.name;
    ASSERT_TRUE(rest.waiting()) << c.name;
    EXPECT_EQ(startLater.kind, startNow.kind) << c.name;
    EXPECT_EQ(stopLater.kind, stopNow.kind) << c.name;
    EXPECT_EQ(startLater.corners, startNow.corners) << c.name;
    EXPECT_EQ(stopLater.corners, stopNow.corners) << c.name;
    // Stands for other work that draws random numbers in between. The late fits can only match if
    // they start from the random state of the time they were put off, not from this one.
    detectionRandomState() = 12345;
    rest.makeInto(detections);
    EXPECT_FALSE(rest.waiting()) << c.name;
    ASSERT_EQ(detections.size(), made.size()) << c.name;
    for (size_t i = 0; i < made.size(); ++i) {
      // Compared for exact equality: the same draws and the same arithmetic must give the same
      // bits, so no tolerance is needed.
      EXPECT_EQ(detections[i].corners, made[i].corners) << c.name << " " << i;
      EXPECT_EQ(detections[i].score, made[i].score) << c.name << " " << i;
    }
    rest.makeInto(detections);  // made once
    EXPECT_EQ(detections.size(), made.size()) << c.name;
  }
  // Without attempts nothing would be fitted: nothing waits, and the guard
  // regions go as they do when the search finds nothing.
  readingSettings().roughAttempts = 0;
  for (const auto& c : cases) {
    Knowledge k;
    detectRough(c, k);
    std::vector<DetectionQuad> detections;
    SymbolRegion s, t;
    PendingDetections rest;
    k.takeResult(detections, s, t, rest);
    EXPECT_FALSE(rest.waiting()) << c.name;
    EXPECT_TRUE(detections.empty()) << c.name;
    // The same three states gave guard regions or fits above. With no attempts allowed, even exact
    // start and stop regions are not reported.
    EXPECT_EQ(s.kind, kKindNone) << c.name;
    EXPECT_EQ(t.kind, kKindNone) << c.name;
  }
  // The shared settings still hold roughAttempts = 0; they are set again so that later tests in
  // this process do not run with it.
  setReadingSettings(false, 0);
}

TEST(Pdf417SymbolDetectors, KindsToSearchAndQuadHelpers) {
  // The kinds are flags that can be combined. With nothing known, any kind is searched; with one
  // known, its partner of the same reading direction. When both start and stop are set, the answer
  // is the partner of start.
  EXPECT_EQ(kindsToSearch(0), kKindAny);
  EXPECT_EQ(kindsToSearch(kKindStart), kKindStop);
  EXPECT_EQ(kindsToSearch(kKindStop), kKindStart);
  EXPECT_EQ(kindsToSearch(kKindStartReversed), kKindStopReversed);
  EXPECT_EQ(kindsToSearch(kKindStopReversed), kKindStartReversed);
  EXPECT_EQ(kindsToSearch(kKindStart | kKindStop), kKindStop);
  const DetectionQuad q = detectionFromRect(cv::Rect(10, 20, 30, 40));
  const cv::RotatedRect r = rectFromDetection(q);
  // The centre follows from the corner and half the size: 10 + 30 / 2 = 25 and 20 + 40 / 2 = 40.
  EXPECT_NEAR(r.center.x, 25, 1e-4);
  EXPECT_NEAR(r.center.y, 40, 1e-4);
  EXPECT_EQ(q.score, 0.f);
}

TEST(Pdf417SymbolDetectors, GrowthStaysWithinBounds) {
  const cv::Rect bounds(0, 0, 199, 99);
  cv::RotatedRect thin(cv::Point2f(100, 50), cv::Size2f(2, 60), 0.f);  // a thin bar near no border
  // Only the side along the given direction may grow. From x = 100 there are about 99 px to either
  // border, so the requested growth does not fit and a smaller one has to be found.
  growAcrossWithin(cv::Point2f(1.f, 0.f), 100.f, thin, bounds);
  EXPECT_TRUE(rectInside(thin.boundingRect(), bounds));
  EXPECT_GT(thin.size.width, 150.f);  // widened as far as the bisection allows
  EXPECT_FLOAT_EQ(thin.size.height, 60.f);
  cv::RotatedRect box(cv::Point2f(50, 50), cv::Size2f(20, 10), 0.f);
  growWithin(5.0, box, bounds);
  EXPECT_TRUE(rectInside(box.boundingRect(), bounds));
  // Both sides gain the same number of pixels, not the same ratio, so the box does not keep its
  // proportions.
  EXPECT_FLOAT_EQ(box.size.width - 20.f, box.size.height - 10.f);
  cv::RotatedRect fits(cv::Point2f(100, 50), cv::Size2f(10, 10), 0.f);
  // Here the full growth fits: a factor of 1 adds 10 px to the 10 px box, which then reaches from
  // 90 to 110 and from 40 to 60.
  growWithin(1.0, fits, bounds);
  EXPECT_FLOAT_EQ(fits.size.width, 20.f);
}

TEST(Pdf417SymbolDetectors, HintDetectorRejectsHintsLeavingTheImage) {
  SymbolDetectorOnHints d;
  const SMat image(cv::Mat(100, 200, CV_8U, cv::Scalar(200)), 1.0);
  // The component is 6 px wide and centred on the last column, so it reaches to x = 202 in an
  // image of 200 columns.
  ConnectedComponentSWT hint = component(199, 50, {1.f, 0.f});
  SymbolRegion out;
  EXPECT_FALSE(d.detect(0, hint, image, cv::RotatedRect(), out));
}

TEST(Pdf417SymbolDetectors, ModelDetectorThresholdAndApproximateRegion) {
  MLSymbolDetector d;
  const SMat image(cv::Mat(200, 400, CV_8U, cv::Scalar(200)), 1.0);
  SymbolPatch patch(image, cv::RotatedRect(cv::Point2f(200, 100), cv::Size2f(20, 60), 0.f));
  patch.moduleHint = 14.0;
  // The patch lies on its side: the upright box of 20 x 60 is cut out as 60 columns and 20 rows,
  // with the long side along the columns.
  ASSERT_EQ(patch.patch.size(), cv::Size(60, 20));
  SymbolRegion out;
  // Empty forest: NaN, rejected.
  EXPECT_FALSE(d.detect(0, patch, image, cv::RotatedRect(), out));
  // A one-leaf forest of exactly the threshold is rejected too.
  const auto forest = [](float leaf) {
    std::string b;
    const int32_t one = 1, feature = 0, tag = 0x3FFFFFFF;
    b.append(reinterpret_cast<const char*>(&one), 4);
    b.append(reinterpret_cast<const char*>(&feature), 4);
    b.append(reinterpret_cast<const char*>(&leaf), 4);
    b.append(reinterpret_cast<const char*>(&tag), 4);
    return b;
  };
  d.loadFromBytes(forest(0.3f));
  EXPECT_FALSE(d.detect(0, patch, image, cv::RotatedRect(), out));
  MLSymbolDetector sure;
  sure.loadFromBytes(forest(0.9f));
  // Nothing to find on a blank image: an approximate region of half the
  // patch's size, of every kind when nothing was known.
  ASSERT_TRUE(sure.detect(0, patch, image, cv::RotatedRect(), out));
  EXPECT_FALSE(out.exact);
  EXPECT_EQ(out.kind, kKindAny);
  EXPECT_FLOAT_EQ(out.score, 0.9f);
  // The approximate region is half as wide as the box it came from: 20 / 2 = 10.
  EXPECT_NEAR(out.patternWidth, 10.f, 0.5);
  EXPECT_NEAR(out.moduleWidth, 2.f, 1e-5);  // 14 / 7 for a patch that is not thin
}

TEST(Pdf417DetectionEntry, DegenerateImagesGiveNoDetectionsAndNoFailure) {
  setReadingSettings(false, 0);
  cv::RNG rng(3);
  cv::Mat noise(300, 500, CV_8U);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat colour(200, 300, CV_8UC3, cv::Scalar(10, 200, 30));
  // Extremes of shape: a single pixel, strips that would shrink to no rows or no columns worth
  // reading, then noise, a three-channel image and an empty one.
  const cv::Mat images[] = {cv::Mat(1, 1, CV_8U, cv::Scalar(0)), cv::Mat(3, 5000, CV_8U, cv::Scalar(128)),
                            cv::Mat(5000, 3, CV_8U, cv::Scalar(128)), cv::Mat(2, 2, CV_8U, cv::Scalar(255)), noise,
                            colour, cv::Mat()};
  for (const auto& image : images) {
    std::vector<DetectionQuad> detections;
    SymbolRegion start, stop;
    // These flags rule out the whole image as a fallback, so what comes back is from the search
    // itself. The return value is not checked, since noise may or may not give detections; only
    // their corners must be finite.
    EXPECT_NO_THROW(detectSymbols(image, detections, start, stop, true, false)) << image.size();
    for (const auto& q : detections)
      for (const auto& c : q.corners) EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y));
  }
  std::vector<DetectionQuad> detections;
  SymbolRegion start, stop;
  // With a description possible a blank page is offered as a whole, but an image without pixels
  // has nothing to offer, so even then the answer is false.
  EXPECT_FALSE(detectSymbols(cv::Mat(), detections, start, stop, false, false));
}

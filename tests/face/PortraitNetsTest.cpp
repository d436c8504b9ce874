// The portrait networks: head-pose priors and decoding (checked against the
// numpy rewrite in scripts/docnets/gen_portrait_nets.py), the angle limits,
// both networks through their stand-in archives, and what the holder and
// runner promise every network (shared registry entry, input geometry,
// batch reshape, refused runs).
#include <mutex>
#include <numeric>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/imgcodecs.hpp>

#include "common/files/FilePathCallback.h"
#include "common/resources/ResourceStore.h"
#include "face/FaceTestFiles.h"
#include "face/FieldPosFixture.h"
#include "face/PortraitNets.h"
#include "face/DnnInitializer.h"

using fieldpos_test::Page;
using fieldpos_test::Pages;
using fieldpos_test::PortraitFiles;

namespace {

// The lock is held only for the lookup, so the answer is a snapshot of the registry.
bool keyListed(const std::string& key) {
  auto& store = common::resources::instance();
  std::lock_guard<std::mutex> lock(store.networksMutex);
  return store.liveNetworks.count(key) != 0;
}

// Each prior is four floats: centre x, centre y, width and height, as fractions of the image. The
// counts fit two priors per cell at steps of 8, 16 and 32 pixels: 640 x 480 gives 9600 + 2400 +
// 600 = 12600. Partial cells count as whole ones: 64 x 48 gives 96 + 24 + 8 = 128, the last from 2
// x 2 cells although 48 / 32 is 1.5.
TEST(HeadposePriors, CountsAndValues) {
  struct Case {
    int w, h;
    size_t count;
  } cases[] = {{640, 480, 12600}, {64, 48, 128}, {0, 48, 0}};
  for (const Case& c : cases) EXPECT_EQ(CHeadposeChecker::buildPriors(c.w, c.h).size(), 4 * c.count) << c.w;
  const std::vector<float> p = CHeadposeChecker::buildPriors(640, 480);
  // Column sums and single priors of the numpy rewrite.
  double sums[4] = {0, 0, 0, 0};
  for (size_t k = 0; k < p.size(); ++k) sums[k % 4] += p[k];
  const double expected[4] = {6300.0, 6300.0, 270.0, 360.0};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(sums[i], expected[i], 1e-3) << i;
  // Index 1 is the second prior of the first cell, centred on pixel 4, 4 with a side of 8. Index
  // 9600 is the first one of the 16-pixel step, centred on 8, 8 with a side of 16. Index 12599 is
  // the very last, so a change in the order of steps, rows or sizes shows up here.
  struct Prior {
    size_t index;
    float values[4];
  } priors[] = {{1, {0.00625f, 0.00833333f, 0.0125f, 0.01666667f}},
                {9600, {0.0125f, 0.01666667f, 0.025f, 0.03333334f}},
                {12599, {0.975f, 0.96666664f, 0.2f, 0.26666668f}}};
  for (const Prior& q : priors)
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[4 * q.index + i], q.values[i], 1e-6) << q.index;
}

// Network outputs for n priors in the order decode expects: box offsets (4 per prior), scores (2),
// landmarks (16, eight points) and angles (3). Everything starts at zero, so a prior without a
// face has score 0.
struct Outputs {
  explicit Outputs(size_t n) : v{std::vector<float>(4 * n), std::vector<float>(2 * n), std::vector<float>(16 * n),
                                 std::vector<float>(3 * n)} {}
  // The face score is the second of the two columns; the first stays 0. Only the first two of the
  // eight landmarks are set, the others remain at zero offset.
  void face(size_t k, float score, std::array<float, 4> loc, std::array<float, 4> marks, std::array<float, 3> angles) {
    v[1][2 * k + 1] = score;
    for (int i = 0; i < 4; ++i) v[0][4 * k + i] = loc[i];
    for (int i = 0; i < 4; ++i) v[2][16 * k + i] = marks[i];
    for (int i = 0; i < 3; ++i) v[3][3 * k + i] = angles[i];
  }
  std::vector<std::vector<float>> v;
};

TEST(HeadposeDecode, BoxesLandmarksAndAngles) {
  CHeadposeChecker net;
  Outputs out(12600);
  // Prior 12300 is centred on pixel 336, 240 with a side of 64. The expected numbers fit offsets
  // weighted by 0.1 and sizes by exp(0.2 * value): the width is 64 * exp(0.04) / 1.6 = 41.6,
  // rounded to 42. Landmarks are cut instead of rounded: the second x is (336 - 3.3 * 6.4) / 1.6 =
  // 196.8, which gives 196.
  out.face(12300, 0.9f, {0.5f, -0.5f, 0.2f, -0.1f}, {1.3f, 2.3f, -3.3f, 0.7f}, {10, -20, 10});
  // Zero offsets return the prior itself: centre 4, 244 and side 8 become a box at 0, 150 with
  // side 5 after division by 1.6.
  out.face(4801, 0.5f, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3});
  std::vector<cv::Rect> faces;
  std::vector<std::vector<cv::Point>> marks;
  std::vector<std::vector<float>> angles;
  // A 200 x 300 portrait on 640 x 480 is scaled by 1.6.
  ASSERT_TRUE(net.decode(out.v, 1.6, 640, 480, faces, marks, angles));
  ASSERT_EQ(faces.size(), 2u);
  // The face with score 0.9 comes first although its prior has the higher index.
  EXPECT_EQ(faces[0], cv::Rect(191, 128, 42, 39));
  EXPECT_EQ(faces[1], cv::Rect(0, 150, 5, 5));
  ASSERT_EQ(marks[0].size(), 8u);
  EXPECT_EQ(marks[0][0], cv::Point(215, 159));
  EXPECT_EQ(marks[0][1], cv::Point(196, 152));
  EXPECT_EQ(angles[0], (std::vector<float>{10, -20, 10}));
  EXPECT_EQ(angles[1], (std::vector<float>{1, 2, 3}));
}

TEST(HeadposeDecode, FailedDetections) {
  CHeadposeChecker net;
  std::vector<cv::Rect> faces;
  std::vector<std::vector<cv::Point>> marks;
  std::vector<std::vector<float>> angles;
  Outputs weak(12600);
  weak.face(100, 0.3f, {0, 0, 0, 0}, {0, 0, 0, 0}, {50, 50, 50});
  // No face above the score limit is a valid answer, so decode returns true with empty lists;
  // false is kept for outputs of the wrong shape, as in the two calls below.
  EXPECT_TRUE(net.decode(weak.v, 1.0, 640, 480, faces, marks, angles));
  EXPECT_TRUE(faces.empty());
  EXPECT_TRUE(angles.empty());
  Outputs fewerRows(12599);
  EXPECT_FALSE(net.decode(fewerRows.v, 1.0, 640, 480, faces, marks, angles));
  Outputs three(12600);
  three.v.pop_back();
  EXPECT_FALSE(net.decode(three.v, 1.0, 640, 480, faces, marks, angles));
}

// The limits are 10, 20 and 10 in either direction, and a value exactly on its limit passes. One
// face beyond a limit fails the whole portrait, a face with fewer than three angles does not count
// against it, and no face at all gives -1.
TEST(HeadposeAngles, Limits) {
  struct Case {
    std::vector<std::vector<float>> angles;
    int32_t verdict;
  } cases[] = {
      {{{10, -20, 10}}, 1},
      {{{0, -20.5f, 0}}, 0},
      {{{10.5f, 0, 0}}, 0},
      {{{0, 0, -10.1f}}, 0},
      {{{1, 2, 3}, {0, 25, 0}}, 0},
      {{{1, 2}}, 1},
      {{}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(HeadposeChecker::judgeAngles(c.angles), c.verdict);
}

TEST(HeadposeCheck, ThroughTheArchive) {
  struct Case {
    const char* variant;
    bool portrait;
    int32_t code, flag;
  } cases[] = {{"pass", true, 0, 1}, {"fail", true, 0, 0}, {"rows", true, 0, 7}, {"missing", true, 2, 7},
               {"pass", false, 2, 7}};
  const cv::Mat face(300, 200, CV_8UC3, cv::Scalar(120, 140, 170));
  for (const Case& c : cases) {
    PortraitFiles files(c.variant);
    CHeadposeChecker net;
    nuvex::initDnnHolderSync(net);
    EXPECT_EQ(net.ready, std::string(c.variant) != "missing") << c.variant;
    Page page;
    if (c.portrait) page.portrait(TRect{10, 10, 210, 310}, face);
    Pages pages;
    // 7 is not a verdict, so a 7 afterwards means the check left the flag alone. The rows variant
    // shows that this can go with code 0: the network loads and the call succeeds, yet no verdict
    // is written, so callers cannot take code 0 as proof of one.
    int32_t flag = 7;
    EXPECT_EQ(HeadposeChecker::checkHeadpose(net, pages.list({&page}), flag), c.code) << c.variant;
    EXPECT_EQ(flag, c.flag) << c.variant;
  }
}

TEST(ReplacePhoto, ProbabilityThroughTheArchive) {
  PortraitFiles files("pass");
  CReplacePhotoMex net;
  float probability = -1;
  // Before initialisation the call must return 2 and leave the probability alone, which the -1
  // makes visible.
  EXPECT_EQ(ReplacePhotoMex::detectPhotoReplacement(net, cv::Mat(300, 400, CV_8UC3), probability), 2);
  EXPECT_EQ(probability, -1);
  nuvex::initDnnHolderSync(net);
  ASSERT_TRUE(net.ready);
  EXPECT_EQ(net.netInputWidth, 32);
  EXPECT_EQ(net.inputChannels, 3);
  struct Case {
    int level;
    float probability;
  } cases[] = {{255, 1.0f}, {0, 0.0f}, {51, 0.2f}};
  // This archive's network answers with the brightness of the page, so 51 must give 51 / 255 =
  // 0.2. A wrong input scaling would shift that middle value even if both ends still matched.
  for (const Case& c : cases) {
    EXPECT_EQ(ReplacePhotoMex::detectPhotoReplacement(net, cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(c.level)),
                                                      probability),
              0);
    EXPECT_NEAR(probability, c.probability, 1e-4) << c.level;
  }
  EXPECT_EQ(ReplacePhotoMex::detectPhotoReplacement(net, cv::Mat(), probability), 2);
}

TEST(PortraitHolders, ShareOneRegistryEntry) {
  std::string key;
  {
    // Held by pointer so that it can be destroyed while the second holder is still alive.
    auto first = std::make_unique<CHeadposeChecker>();
    CHeadposeChecker second;
    key = first->key();
    EXPECT_EQ(key, "auth/DNNRPH.dat/photo/headpose");
    EXPECT_EQ(second.key(), key);
    EXPECT_TRUE(keyListed(key));
    // Neither has a network: destroying either erases the entry.
    first.reset();
    EXPECT_FALSE(keyListed(key));
  }
  // The second holder has now been destroyed with its entry already gone, which must neither fail
  // nor bring the entry back.
  EXPECT_FALSE(keyListed(key));
}

struct Plain : nuvex::DnnHolder {
  Plain() : DnnHolder("x.dat", "g", "n", -1, -1, -1) {}
};

TEST(PortraitHolders, InputGeometryFromTheDescription) {
  Plain h;
  Json::Value p;
  // The values are positions in the shape, not sizes: w = 3 picks 320 and h = 2 picks 240 from 1,
  // 3, 240, 320. Without c the channel index stays at -1.
  p["w"] = 3;
  p["h"] = 2;
  ASSERT_TRUE(h.readInputDimensions(p, {{1, 3, 240, 320}}));
  EXPECT_EQ(h.netInputWidth, 320);
  EXPECT_EQ(h.netInputHeight, 240);
  EXPECT_EQ(h.inputChannelIndex, -1);
  p["c"] = 1;
  ASSERT_TRUE(h.readInputDimensions(p, {{1, 3, 240, 320}}));
  EXPECT_EQ(h.inputChannels, 3);
  EXPECT_EQ(h.inputChannelIndex, 1);
  EXPECT_FALSE(h.channelsLast);
  // The first shape has no axis with a usual channel count, the second has only three axes. A
  // refused shape must leave the holder as it was, so one holder serves for both.
  Plain d;
  for (const std::vector<int64_t>& bad : {std::vector<int64_t>{1, 7, 224, 224}, std::vector<int64_t>{1, 3, 224}}) {
    EXPECT_FALSE(d.detectInputDimensions({bad}));
    EXPECT_EQ(d.netInputWidth, 0);
    EXPECT_EQ(d.inputChannelIndex, -1);
  }
}

// The shipped face network's graph, for runs on 64 x 64 inputs.
std::vector<uint8_t> FaceGraph() {
  const std::string bytes = face_test::bytesOf("DNNFD.dat");
  ZipArchiveReader reader;
  std::vector<uint8_t> model;
  // The function returns a value, so a fatal gtest assertion cannot be used here; callers stop on
  // an empty model instead.
  if (!reader.open(bytes.data(), bytes.size()) || reader.extractEntry("face/faceDetection.onnx", model) != 0)
    ADD_FAILURE() << "no face graph in DNNFD.dat";
  return model;
}

TEST(PortraitRunner, BatchAndRefusedRuns) {
  const std::vector<uint8_t> model = FaceGraph();
  ASSERT_FALSE(model.empty());
  inference::InferenceRunnerORT runner({{"input", {1, 3, 64, 64}}}, {{"loc", {}}, {"conf", {}}, {"landms", {}}},
                                       model.data(), model.size());
  std::vector<std::vector<float>> out;
  // Batch 4 on [1, 3, 64, 64]: the buffer holds four images.
  ASSERT_TRUE(runner.run(4, std::vector<std::vector<float>>{std::vector<float>(4 * 3 * 64 * 64, 0.5f)}, {}, out));
  ASSERT_EQ(out.size(), 3u);
  // One 64 x 64 image gives 84 rows of four box values, so batch 4 must return 4 * 336 = 1344
  // floats.
  const size_t locOne = 4 * 84;
  EXPECT_EQ(out[0].size(), 4 * locOne);
  const auto kept = out;
  // One buffer fewer than the network's inputs, or a buffer of one image at
  // batch 4: refused, the outputs of the last run stay.
  EXPECT_FALSE(runner.run(1, std::vector<std::vector<float>>{}, {}, out));
  EXPECT_EQ(out, kept);
  EXPECT_FALSE(runner.run(4, std::vector<std::vector<float>>{std::vector<float>(3 * 64 * 64, 0.5f)}, {}, out));
  EXPECT_EQ(out, kept);
  // Wrong on two counts: 100 bytes are far short of one image, and the graph has no input for the
  // extra integer list.
  EXPECT_FALSE(runner.run(1, std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(100, 1)},
                          std::vector<std::vector<int64_t>>{{1}}, out));
  EXPECT_EQ(out, kept);
  // After three refusals the runner must still work and shrink its input from batch 4 back to
  // batch 1.
  ASSERT_TRUE(runner.run(1, std::vector<std::vector<float>>{std::vector<float>(3 * 64 * 64, 0.5f)}, {}, out));
  EXPECT_EQ(out[0].size(), locOne);
}

// The one-input run reads the caller's buffer where it lies: its outputs are
// those of the listed run, buffer for buffer, and a buffer of the wrong
// length is refused with the last outputs left in place.
TEST(PortraitRunner, SingleInputRunIsTheListedRun) {
  const std::vector<uint8_t> model = FaceGraph();
  ASSERT_FALSE(model.empty());
  inference::InferenceRunnerORT runner({{"input", {1, 3, 64, 64}}}, {{"loc", {}}, {"conf", {}}, {"landms", {}}},
                                       model.data(), model.size());
  std::vector<float> noise(3 * 64 * 64), ramp(3 * 64 * 64);
  uint32_t seed = 67;
  // The unsigned arithmetic wraps by design and the top byte is used, so values run from -117 to
  // 138 and are the same on every run.
  for (float& v : noise) v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 24) - 117.f;
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 64) - 32.f;
  std::vector<std::vector<float>> single, listed, kept;
  for (const std::vector<float>* input : {&noise, &ramp}) {
    ASSERT_TRUE(runner.runSingle(1, *input, single));
    ASSERT_TRUE(runner.run(1, std::vector<std::vector<float>>{*input}, {}, listed));
    ASSERT_EQ(single.size(), 3u);
    // The comparison is exact, without a tolerance: both ways must feed the same numbers to the
    // same network.
    EXPECT_EQ(single, listed);
    kept = single;
  }
  std::vector<std::vector<float>> out = kept;
  EXPECT_FALSE(runner.runSingle(1, std::vector<float>(100, 0.f), out));
  EXPECT_EQ(out, kept);
}

// Outputs handed back to the next run are replaced whole, whatever they held
// (more vectors, other lengths), with the values a run into new vectors
// gives; their vectors keep their memory, so a run no larger than the one
// before writes where that one did.
TEST(PortraitRunner, OutputsGivenBackAreReplacedInTheirOwnMemory) {
  const std::vector<uint8_t> model = FaceGraph();
  ASSERT_FALSE(model.empty());
  inference::InferenceRunnerORT runner({{"input", {1, 3, 64, 64}}}, {{"loc", {}}, {"conf", {}}, {"landms", {}}},
                                       model.data(), model.size());
  const size_t image = 3 * 64 * 64;
  std::vector<float> noise(4 * image), ramp(4 * image);
  uint32_t seed = 41;
  for (float& v : noise) v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 24) - 117.f;
  // 97 does not divide the 12288 floats of an image, so the four images of the batch differ and a
  // mix-up between them would change the outputs.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 97) - 48.f;
  struct Run {
    int32_t batch;
    const std::vector<float>* input;
  };
  const std::vector<float> noiseOne(noise.begin(), noise.begin() + image), rampOne(ramp.begin(), ramp.begin() + image);
  // The order matters: batch 1 after 4 must shrink in place, the second batch 4 must fit in the
  // memory kept from the first, and the last two runs repeat a size with other values.
  const Run runs[] = {{4, &noise}, {1, &rampOne}, {4, &ramp}, {1, &noiseOne}, {1, &rampOne}};
  // Five vectors of seven values are wrong in number and length, so leftovers of either kind would
  // show.
  std::vector<std::vector<float>> reused(5, std::vector<float>(7, -3.f));
  for (const Run& r : runs) {
    SCOPED_TRACE("batch " + std::to_string(r.batch));
    std::vector<const float*> before;
    std::vector<size_t> lengthsBefore;
    for (const auto& v : reused) {
      before.push_back(v.data());
      // This is the capacity, not the length: a vector that shrank for batch 1 can still take
      // batch 4 without moving.
      lengthsBefore.push_back(v.capacity());
    }
    ASSERT_TRUE(runner.runSingle(r.batch, *r.input, reused));
    std::vector<std::vector<float>> fresh;
    ASSERT_TRUE(runner.runSingle(r.batch, *r.input, fresh));
    ASSERT_EQ(reused.size(), 3u);
    EXPECT_EQ(reused, fresh);
    for (size_t k = 0; k < reused.size() && k < before.size(); ++k) {
      // Outputs that outgrow the earlier capacity may move, as in the first run, where seven
      // floats are too few.
      if (reused[k].size() <= lengthsBefore[k]) {
        EXPECT_EQ(reused[k].data(), before[k]) << "output " << k;
      }
    }
  }
}

}  // namespace

namespace {

void answerShipped(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + std::string(name);
  // std::string::copy writes no terminator, hence the next line. A path longer than the buffer is
  // cut, and both lines use the same limit so that the zero lands right after the last copied
  // character.
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// The shipped replacement network, trained on rendered pages
// (scripts/docnets/train_replace_photo.py), on the held-out renders that
// script wrote after its training and test sets: portraits printed into
// the page and portraits pasted onto it.
TEST(ReplacePhoto, ShippedNetworkOnHeldOutRenders) {
  SetFilePathFunction(&answerShipped);
  CReplacePhotoMex net;
  nuvex::initDnnHolderSync(net);
  // The callback is needed only while the network loads. It is taken back before the first
  // assertion, since a failed one leaves the test at once and later tests would inherit it.
  SetFilePathFunction(nullptr);
  ASSERT_TRUE(net.ready);
  EXPECT_EQ(net.netInputWidth, 128);
  EXPECT_EQ(net.netInputHeight, 96);
  // Pasted portraits read clearly higher than printed ones (the accuracy
  // itself is reported by bench_fieldpos and data/auth/DNNRPH.txt).
  double sum[2] = {0, 0};
  for (int i = 0; i < 10; ++i)
    for (const bool pasted : {false, true}) {
      const std::string file = std::string(TAVRIN_TEST_DATA_DIR) + "/fieldpos/" + (pasted ? "pasted_" : "printed_") +
                               std::to_string(i) + ".png";
      const cv::Mat page = cv::imread(file, cv::IMREAD_COLOR);
      ASSERT_FALSE(page.empty()) << file;
      float probability = -1;
      ASSERT_EQ(ReplacePhotoMex::detectPhotoReplacement(net, page, probability), 0) << file;
      EXPECT_GE(probability, 0.0f) << file;
      EXPECT_LE(probability, 1.0f) << file;
      // The bool serves as index: 0 collects printed pages, 1 pasted ones.
      sum[pasted] += probability;
    }
  // Only the means over ten pages are compared, so a single misjudged page does not fail the test.
  // With a printed mean of 0.2, the pasted mean must exceed 0.5.
  EXPECT_GT(sum[1] / 10, sum[0] / 10 + 0.3);
}

}  // namespace

// The symbol classifier file layout and voting, and the recognition aggregator.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "common/files/FilePathCallback.h"
#include "mrz/Classifier.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzAreaDetector.h"
#include "mrz/MrzTestPages.h"
#include "Scratch.h"
#include "results/rcl_holder.h"

using namespace mrz_detector;

namespace {

// Builds a forest file: count, then per tree the raw node stream.
class ForestBytes {
 public:
  ForestBytes& count(int32_t n) { return put(n); }
  ForestBytes& value(int16_t v) { return put(v); }
  ForestBytes& leaf(int16_t cls) { return value(cls).put(uint8_t{0}).put(int16_t{-1}); }
  // An inner node: value, threshold, then the left child's value follows.
  ForestBytes& inner(int16_t feature, uint8_t threshold) { return value(feature).put(threshold); }
  // The left child written after an inner node: its value was already given,
  // so a leaf continues with its threshold and -1.
  ForestBytes& leftLeaf(int16_t cls) { return value(cls).put(uint8_t{0}).put(int16_t{-1}); }
  std::string bytes;

 private:
  template <typename T>
  ForestBytes& put(T v) {
    bytes.append(reinterpret_cast<const char*>(&v), sizeof(v));
    return *this;
  }
};

// One stump: feature f against threshold t, left class l, right class r.
std::string stumps(const std::vector<std::tuple<int16_t, uint8_t, char, char>>& trees) {
  ForestBytes b;
  b.count(static_cast<int32_t>(trees.size()));
  for (const auto& [f, t, l, r] : trees) {
    b.inner(f, t);      // root value, threshold
    b.leftLeaf(l);      // left child's value, its threshold, -1
    b.leaf(r);          // right tree: value, threshold, -1
  }
  return b.bytes;
}

std::string singleLeaf(int16_t cls) {
  ForestBytes b;
  b.count(1).leaf(cls);
  return b.bytes;
}

std::vector<std::pair<int8_t, float>> classify(const Singleton& s, std::vector<float> f) {
  std::vector<std::pair<int8_t, float>> out;
  s.classify(f, out);
  return out;
}

TEST(Classifier, EmptyOrTreelessDataFails) {
  Singleton s;
  EXPECT_EQ(s.loadClassifier(""), 2);
  EXPECT_EQ(s.state, Singleton::Failed);
  ForestBytes zero;
  zero.count(0);
  EXPECT_EQ(s.loadClassifier(zero.bytes), 2);
  EXPECT_EQ(s.state, Singleton::Failed);
  EXPECT_FALSE(s.hasTrees());
}

TEST(Classifier, DataEndingInsideATreeDropsEverything) {
  Singleton s;
  std::string bytes = stumps({{5, 128, 'A', 'B'}, {5, 128, 'A', 'B'}});
  bytes.resize(bytes.size() - 2);
  EXPECT_EQ(s.loadClassifier(bytes), 2);
  EXPECT_FALSE(s.hasTrees());
}

TEST(Classifier, SingleLeafVotesForItsClass) {
  Singleton s;
  ASSERT_EQ(s.loadClassifier(singleLeaf(48)), 0);
  const auto out = classify(s, std::vector<float>(771, 3.0f));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first, '0');
  EXPECT_FLOAT_EQ(out[0].second, 1.0f);
}

TEST(Classifier, SplitGoesRightOnlyAboveTheThreshold) {
  Singleton s;
  ASSERT_EQ(s.loadClassifier(stumps({{5, 128, 'L', 'R'}})), 0);
  std::vector<float> f(771, 0.0f);
  f[5] = 128.0f;
  EXPECT_EQ(classify(s, f)[0].first, 'L');
  f[5] = 128.5f;
  EXPECT_EQ(classify(s, f)[0].first, 'R');
  EXPECT_EQ(s.maxFeatureIndex(), 5);
}

TEST(Classifier, DeeperTreesReadInPreOrder) {
  // Root f0 > 10 ? (f1 > 20 ? 'D' : 'C') : (f2 > 30 ? 'B' : 'A'), pre-order:
  // value, threshold, then -1 for a leaf or the left child's value; the
  // right child follows as a tree of its own.
  ForestBytes b;
  b.count(1);
  b.inner(0, 10);   // root
  b.inner(2, 30);   // left child (value given here), its threshold
  b.leftLeaf('A');  // its left leaf
  b.leaf('B');      // its right tree
  b.inner(1, 20);   // root's right tree
  b.leftLeaf('C');
  b.leaf('D');
  Singleton s;
  ASSERT_EQ(s.loadClassifier(b.bytes), 0);
  const std::vector<std::pair<std::vector<float>, char>> cases = {
      {{0, 0, 0}, 'A'}, {{0, 0, 31}, 'B'}, {{11, 0, 99}, 'C'}, {{11, 21, 0}, 'D'}, {{10, 99, 30}, 'A'}};
  for (const auto& [f, expected] : cases) EXPECT_EQ(classify(s, f)[0].first, expected);
}

// A tree as deep as its file allows: a chain of a million left children
// (an 8 MB file) loads, classifies and is freed without exhausting the stack.
TEST(Classifier, AMillionDeepTreeLoadsClassifiesAndIsFreed) {
  constexpr int kDepth = 1000000;
  ForestBytes b;
  b.count(1);
  b.inner(0, 200);
  for (int i = 1; i < kDepth; ++i) b.inner(0, 200);  // each the left child of the one before
  b.value(int16_t{-1});                               // ... the last of them a leaf
  for (int i = 1; i < kDepth; ++i) b.leaf('R');       // every right child a leaf
  ASSERT_GT(b.bytes.size(), 8u * 1000 * 1000);
  {
    Singleton s;
    ASSERT_EQ(s.loadClassifier(b.bytes), 0);
    std::vector<float> f(771, 0.0f);
    EXPECT_EQ(classify(s, f)[0].first, 0);  // the deepest left leaf
    f[0] = 255.0f;
    EXPECT_EQ(classify(s, f)[0].first, 'R');
    s.clear();
    EXPECT_FALSE(s.hasTrees());
    ASSERT_EQ(s.loadClassifier(b.bytes), 0);
  }  // freed with the object
  Singleton reloaded;
  ASSERT_EQ(reloaded.loadClassifier(b.bytes), 0);
  EXPECT_EQ(reloaded.loadClassifier(singleLeaf('7')), 0);  // the deep forest goes on reload
  EXPECT_EQ(classify(reloaded, {0.0f})[0].first, '7');
}

TEST(Classifier, VotesAreSharesOfTheTreesAndAtMostFourComeBack) {
  Singleton s;
  ASSERT_EQ(s.loadClassifier(stumps({{0, 0, 'A', 'B'}, {0, 0, 'C', 'D'}})), 0);
  auto out = classify(s, std::vector<float>(771, 1.0f));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].second, 0.5f);
  EXPECT_FLOAT_EQ(out[1].second, 0.5f);
  EXPECT_NE(out[0].first, out[1].first);

  ASSERT_EQ(s.loadClassifier(stumps({{0, 0, 'A', 'A'}, {0, 0, 'A', 'A'}, {0, 0, 'B', 'B'}, {0, 0, 'C', 'C'},
                                     {0, 0, 'D', 'D'}, {0, 0, 'E', 'E'}})),
            0);
  out = classify(s, std::vector<float>(771, 1.0f));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].first, 'A');
  EXPECT_NEAR(out[0].second, 2.0f / 6.0f, 1e-6);
  for (size_t i = 1; i < out.size(); ++i) EXPECT_NEAR(out[i].second, 1.0f / 6.0f, 1e-6);
}

std::string g_forestPath;
void forestPath(const char* name, char* buffer) {
  const std::string path = std::strcmp(name, kClassifierFileName) == 0 ? g_forestPath : std::string();
  std::snprintf(buffer, kFilePathBufferSize, "%s", path.c_str());
}

// Random forests of deep and shallow trees, written in the file's preorder.
struct RandomForest {
  explicit RandomForest(uint32_t seed) : state(seed) {}
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // A node's threshold and what follows it; `value` was written by the caller.
  void node(ForestBytes& b, int depth) {
    b.bytes.push_back(static_cast<char>(next() & 0xFF));  // threshold
    if (depth == 0 || next() % 5 == 0) {
      b.value(-1);  // a leaf
      return;
    }
    b.value(feature());
    node(b, depth - 1);
    b.value(feature());
    node(b, depth - 1);
  }
  // Inner values are feature indexes, some past the vectors classified;
  // where a node ends as a leaf the low byte is its class, some negative.
  int16_t feature() { return static_cast<int16_t>(next() % 70); }
  std::string forest(int trees, int depth) {
    ForestBytes b;
    b.count(trees);
    for (int t = 0; t < trees; ++t) {
      b.value(static_cast<int16_t>(next() % 2 ? feature() : 0x1F0 + next() % 15));
      node(b, depth);
    }
    return b.bytes;
  }
  uint32_t state;
};

// The votes as the linked nodes give them, walked here.
std::vector<std::pair<int8_t, float>> votesOfTheNodes(const Singleton& s, const std::vector<float>& features) {
  std::map<int8_t, float> votes;
  for (const auto& tree : s.trees) {
    const ClassifierNode* n = tree.get();
    while (n->left && n->right) {
      const size_t idx = static_cast<uint16_t>(n->value);
      const float f = idx < features.size() ? features[idx] : 0.0f;
      n = f > static_cast<float>(n->threshold) ? n->right.get() : n->left.get();
    }
    votes[static_cast<int8_t>(n->value & 0xFF)] += 1.0f;
  }
  std::vector<std::pair<int8_t, float>> out;
  for (const auto& [cls, v] : votes) out.emplace_back(cls, v / static_cast<float>(s.trees.size()));
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (out.size() > 4) out.resize(4);
  return out;
}

// The votes come from the trees laid out in one array: the same classes and
// shares, in the same order, as the linked nodes give, for forests of one to
// many trees (around the groups of eight walked together too), shallow and
// deep, on feature vectors shorter and longer than the features the trees
// test, with values on and around the thresholds.
TEST(Classifier, VotesAreThoseOfTheLinkedNodes) {
  struct Case {
    int trees, depth;
  };
  const Case cases[] = {{1, 0}, {1, 12}, {7, 3}, {8, 0}, {8, 6}, {9, 5}, {16, 11}, {17, 2}, {60, 9}, {150, 16}};
  RandomForest random(67);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.trees << " trees, depth " << c.depth);
    Singleton s;
    ASSERT_EQ(s.loadClassifier(random.forest(c.trees, c.depth)), 0);
    for (int v = 0; v < 200; ++v) {
      std::vector<float> features(40 + random.next() % 40);
      for (float& f : features) f = static_cast<float>(random.next() % 256) + (random.next() % 3 == 0 ? 0.5f : 0.0f);
      EXPECT_EQ(classify(s, features), votesOfTheNodes(s, features));
    }
  }
  // Trees that test features up to the last one a node's bits hold, and
  // past it (the forest is then walked unpacked), on vectors that reach
  // those features or stop before them, around the thresholds, in a forest
  // of nine trees (a group of eight and one more).
  for (const int16_t far : {int16_t{1022}, int16_t{1023}, int16_t{1500}}) {
    SCOPED_TRACE(testing::Message() << "feature " << far);
    std::vector<std::tuple<int16_t, uint8_t, char, char>> trees;
    for (int t = 0; t < 9; ++t)
      trees.emplace_back(t % 3 == 0 ? far : static_cast<int16_t>(t), static_cast<uint8_t>(100 + t), 'A' + t, 'a' + t);
    Singleton s;
    ASSERT_EQ(s.loadClassifier(stumps(trees)), 0);
    for (const size_t size : {size_t{9}, static_cast<size_t>(far), static_cast<size_t>(far) + 1})
      for (const float v : {99.5f, 100.0f, 100.5f, 103.0f, 108.0f, 108.25f, 300.0f, -1.0f}) {
        const std::vector<float> features(size, v);
        EXPECT_EQ(classify(s, features), votesOfTheNodes(s, features)) << size << " features of " << v;
      }
  }
  // A forest loaded after another votes with its own trees.
  Singleton s;
  ASSERT_EQ(s.loadClassifier(random.forest(30, 8)), 0);
  ASSERT_EQ(s.loadClassifier(stumps({{5, 128, 'A', 'B'}})), 0);
  EXPECT_EQ(classify(s, std::vector<float>(8, 200.f)), votesOfTheNodes(s, std::vector<float>(8, 200.f)));
  EXPECT_EQ(classify(s, std::vector<float>(8, 200.f)).front().first, 'B');
}

TEST(Classifier, ReadsTheDataFileOnceThroughTheHostPath) {
  g_forestPath = tavrin_test::RemoveAtExit(testing::TempDir() + std::to_string(::getpid()) + "-forest_once.dat").string();
  {
    std::ofstream(g_forestPath, std::ios::binary) << singleLeaf('7');
  }
  SetFilePathFunction(&forestPath);
  Singleton s;
  EXPECT_EQ(s.readClassifier(nullptr), 0);
  EXPECT_EQ(s.state, Singleton::Ready);
  // A second initialisation does not read the file again.
  {
    std::ofstream(g_forestPath, std::ios::binary) << singleLeaf('9');
  }
  EXPECT_EQ(s.readClassifier(nullptr), 0);
  EXPECT_EQ(classify(s, {0.0f})[0].first, '7');
  // Clearing frees the trees; the next load reads the new file.
  s.clear();
  EXPECT_EQ(s.state, Singleton::NotLoaded);
  EXPECT_EQ(s.readClassifier(nullptr), 0);
  EXPECT_EQ(classify(s, {0.0f})[0].first, '9');
  // A file of N = 0 fails and can be retried.
  {
    ForestBytes zero;
    zero.count(0);
    std::ofstream(g_forestPath, std::ios::binary) << zero.bytes;
  }
  s.clear();
  EXPECT_EQ(s.readClassifier(nullptr), 2);
  EXPECT_EQ(s.state, Singleton::Failed);
  SetFilePathFunction(nullptr);
}

// A forest gives exactly the votes the training script's own model gave for
// the held-out symbols of its samples file; `tenths` tenths of them are read right.
void expectVotesOfTheTrainingScript(const Singleton& s, const std::string& samples, int tenths) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/mrz/" + samples);
  ASSERT_TRUE(in) << samples;
  std::string line;
  int checked = 0, correct = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t a = line.find(" | "), b = line.find(" | ", a + 3);
    ASSERT_NE(b, std::string::npos);
    const char label = line[0];
    std::map<int, float> expected;
    std::istringstream votes(line.substr(a + 3, b - a - 3));
    std::string item;
    while (votes >> item) expected[std::stoi(item.substr(0, item.find(':')))] = std::stof(item.substr(item.find(':') + 1));
    std::vector<float> f;
    std::istringstream fs(line.substr(b + 3));
    float v;
    while (fs >> v) f.push_back(v);
    ASSERT_EQ(f.size(), 771u);
    const auto out = classify(s, f);
    ASSERT_EQ(out.size(), std::min<size_t>(4, expected.size()));
    std::vector<float> top;
    for (const auto& [cls, share] : expected) top.push_back(share);
    std::sort(top.rbegin(), top.rend());
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_TRUE(expected.count(out[i].first)) << line.substr(0, 40);
      EXPECT_NEAR(out[i].second, expected[out[i].first], 1e-6);
      EXPECT_NEAR(out[i].second, top[i], 1e-6);
    }
    ++checked;
    if (out[0].first == label) ++correct;
  }
  EXPECT_GE(checked, 40);
  EXPECT_GE(correct, checked * tenths / 10);
}

// The shipped forest gives exactly the votes the training script's own model
// gave for held-out symbols.
TEST(Classifier, ShippedForestAgreesWithTheTrainingScript) {
  const Singleton& s = mrz_test::shippedClassifier();
  ASSERT_TRUE(s.hasTrees());
  EXPECT_LT(s.maxFeatureIndex(), 771);
  expectVotesOfTheTrainingScript(s, "forest_samples.txt", 9);
}

// ---------------------------------------------------------------------------
// The small-character forest

// The zones it reads: those of an image enlarged for reading whose pitch, in
// the pixels of the image as given, is at most kSmallCharacterPitch.
TEST(SmallCharacterForest, ReadsOnlyEnlargedZonesOfSmallPitch) {
  struct Case {
    int enlargement, width, symbols;
    bool small;
  };
  const Case cases[] = {
      {1, 44 * 5, 44, false},          // read as given, however small
      {1, 44 * 30, 44, false},
      {2, 2 * 44 * 5, 44, true},       // 5 px characters enlarged twice
      {3, 3 * 30 * 8, 30, true},
      {2, 1012, 44, true},             // 11.5 px
      {2, 1013, 44, false},            // just above
      {2, 2 * 36 * 15, 36, false},     // a 150 dpi page without a resolution
      {2, 0, 44, false},               // no zone
      {2, 400, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readsAsSmallCharacters(c.enlargement, c.width, c.symbols), c.small)
        << c.enlargement << " " << c.width << " " << c.symbols;
}

TEST(SmallCharacterForest, VotesOnlyWhileChosenAndLoaded) {
  Singleton s;
  ASSERT_EQ(s.loadClassifier(singleLeaf('A')), 0);
  {
    // Chosen without a small forest: the main one votes.
    const SmallCharacterReading chosen(s, true);
    EXPECT_EQ(classify(s, {0.0f})[0].first, 'A');
  }
  ASSERT_TRUE(s.loadSmallClassifier(singleLeaf('B')));
  EXPECT_TRUE(s.hasSmallForest());
  EXPECT_EQ(classify(s, {0.0f})[0].first, 'A');
  {
    const SmallCharacterReading chosen(s, true);
    EXPECT_EQ(classify(s, {0.0f})[0].first, 'B');
    {
      const SmallCharacterReading other(s, false);
      EXPECT_EQ(classify(s, {0.0f})[0].first, 'A');
    }
    EXPECT_EQ(classify(s, {0.0f})[0].first, 'B');
  }
  EXPECT_FALSE(s.readsSmallCharacters);
  EXPECT_EQ(classify(s, {0.0f})[0].first, 'A');
  {
    const EnlargedReading enlarged(s, 2);
    EXPECT_EQ(s.readingEnlargement, 2);
    // The enlargement alone does not choose the forest.
    EXPECT_EQ(classify(s, {0.0f})[0].first, 'A');
  }
  EXPECT_EQ(s.readingEnlargement, 1);
  s.clear();
  EXPECT_FALSE(s.hasSmallForest());
}

TEST(SmallCharacterForest, DataWithoutAForestLeavesTheMainOne) {
  Singleton s;
  ASSERT_EQ(s.loadClassifier(singleLeaf('A')), 0);
  ForestBytes zero;
  zero.count(0);
  for (const std::string& bytes : {std::string(), zero.bytes, stumps({{5, 128, 'A', 'B'}}).substr(0, 7)}) {
    ASSERT_TRUE(s.loadSmallClassifier(singleLeaf('B')));
    EXPECT_FALSE(s.loadSmallClassifier(bytes));
    EXPECT_FALSE(s.hasSmallForest());
    const SmallCharacterReading chosen(s, true);
    EXPECT_EQ(classify(s, {0.0f})[0].first, 'A');
    EXPECT_EQ(s.state, Singleton::Ready);
  }
}

std::string g_smallForestPath;
void bothForestPaths(const char* name, char* buffer) {
  const std::string path = std::strcmp(name, kClassifierFileName) == 0        ? g_forestPath
                           : std::strcmp(name, kSmallClassifierFileName) == 0 ? g_smallForestPath
                                                                              : std::string();
  std::snprintf(buffer, kFilePathBufferSize, "%s", path.c_str());
}

// The file is looked for once, found or not, until the forests are cleared.
TEST(SmallCharacterForest, ReadsTheDataFileOnceThroughTheHostPath) {
  const std::string stem = testing::TempDir() + std::to_string(::getpid());
  g_forestPath = tavrin_test::RemoveAtExit(stem + "-main_forest.dat").string();
  g_smallForestPath = tavrin_test::RemoveAtExit(stem + "-small_forest.dat").string();
  std::ofstream(g_forestPath, std::ios::binary) << singleLeaf('A');
  SetFilePathFunction(&bothForestPaths);
  Singleton s;
  ASSERT_EQ(s.readClassifier(nullptr), 0);
  EXPECT_FALSE(s.readSmallClassifier(nullptr));
  std::ofstream(g_smallForestPath, std::ios::binary) << singleLeaf('B');
  EXPECT_FALSE(s.readSmallClassifier(nullptr));
  s.clear();
  ASSERT_EQ(s.readClassifier(nullptr), 0);
  EXPECT_TRUE(s.readSmallClassifier(nullptr));
  std::ofstream(g_smallForestPath, std::ios::binary) << singleLeaf('C');
  EXPECT_TRUE(s.readSmallClassifier(nullptr));
  const SmallCharacterReading chosen(s, true);
  EXPECT_EQ(classify(s, {0.0f})[0].first, 'B');
  SetFilePathFunction(nullptr);
}

// The reading of a page through the detection flow: its lines joined by
// "^", with the classifier told that the image was enlarged `enlargement`
// times for reading.
std::string readThroughTheFlow(Singleton& core, const cv::Mat& image, int enlargement) {
  DetectorSettings settings;
  configureDetector(settings, 2);
  settings.correct = false;
  const EnlargedReading enlarged(core, enlargement);
  std::vector<std::vector<uint8_t>> lines;
  common::container::RclHolder output;
  detectAndRecognize(core, settings, image, 0.0f, lines, output);
  std::string text;
  for (const auto& l : lines) text += (text.empty() ? "" : "^") + std::string(l.begin(), l.end());
  return text;
}

// The flow records the character pitch of the area it read in pixels of the
// image as taken: a TD3 at 70 dpi (a pitch of 7 px) measures the same read as
// given and read enlarged twice, and of two areas the smaller pitch stays.
TEST(SmallCharacterForest, TheFlowMeasuresTheAreasPitchInPixelsOfTheImageTaken) {
  Singleton core;
  ASSERT_EQ(core.loadClassifier(mrz_test::readFile(std::string(TAVRIN_DATA_DIR) + "/MRZDetector.dat")), 0);
  const mrz_test::Page& small = mrz_test::renderPage("--specimen td3 --dpi 70");
  const mrz_test::Page& large = mrz_test::renderPage("--specimen td3 --dpi 140");
  ASSERT_FALSE(small.image.empty());
  ASSERT_FALSE(large.image.empty());
  const auto& boxes = small.boxes.front();
  ASSERT_GT(boxes.size(), 1u);
  const float truth = static_cast<float>(boxes.back().x - boxes.front().x) / static_cast<float>(boxes.size() - 1);
  const auto pitchOf = [&](const cv::Mat& image, int enlargement, float before) {
    DetectorSettings settings;
    configureDetector(settings, 2);
    settings.correct = false;
    settings.pitchEnlargement = enlargement;
    settings.areaPitch = before;
    std::vector<std::vector<uint8_t>> lines;
    common::container::RclHolder output;
    detectAndRecognize(core, settings, image, 0.0f, lines, output);
    return settings.areaPitch;
  };
  EXPECT_NEAR(pitchOf(small.image, 1, 0.0f), truth, 0.1f * truth);
  EXPECT_NEAR(pitchOf(enlargedForReading(small.image, 2, 0.0), 2, 0.0f), truth, 0.1f * truth);
  EXPECT_NEAR(pitchOf(large.image, 1, 0.0f), 2.0f * truth, 0.2f * truth);
  EXPECT_FLOAT_EQ(pitchOf(large.image, 1, 5.0f), 5.0f);
  EXPECT_NEAR(pitchOf(small.image, 1, 100.0f), truth, 0.1f * truth);
  EXPECT_FLOAT_EQ(pitchOf(cv::Mat(300, 400, CV_8UC1, cv::Scalar(255)), 1, 0.0f), 0.0f);
}

// The flow chooses the forest per zone: a small forest that reads every
// symbol as 'X' shows where it was used. It reads the zone of small
// characters in an image enlarged for reading, and neither the same image
// read as given nor an enlarged zone of large characters.
TEST(SmallCharacterForest, TheFlowReadsOnlyEnlargedSmallZonesWithIt) {
  Singleton core;
  ASSERT_EQ(core.loadClassifier(mrz_test::readFile(std::string(TAVRIN_DATA_DIR) + "/MRZDetector.dat")), 0);
  ASSERT_TRUE(core.loadSmallClassifier(singleLeaf('X')));
  const mrz_test::Page& small = mrz_test::renderPage("--specimen td3 --dpi 100");
  const mrz_test::Page& large = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(small.image.empty());
  ASSERT_FALSE(large.image.empty());
  const std::string truth = small.lines[0] + "^" + small.lines[1];
  const cv::Mat smallEnlarged = enlargedForReading(small.image, 2, 0.0);
  EXPECT_EQ(readThroughTheFlow(core, smallEnlarged, 1), truth);
  const std::string enlarged = readThroughTheFlow(core, smallEnlarged, 2);
  EXPECT_NE(enlarged, truth);
  EXPECT_NE(enlarged.find("XXXX"), std::string::npos) << enlarged;
  EXPECT_EQ(readThroughTheFlow(core, large.image, 2), large.lines[0] + "^" + large.lines[1]);
  // The choice ends with the reading.
  EXPECT_FALSE(core.readsSmallCharacters);
  EXPECT_EQ(core.readingEnlargement, 1);
}

// What a reading through the flow reported: its lines, the texts of the
// fields with their validity and symbol boxes, the MRZ position and the
// detector record, and the parameters as the reading left them.
struct FlowReading {
  int status = 0;
  std::vector<std::vector<uint8_t>> lines;
  std::string fields;
  std::vector<uint8_t> records;
  MRZDetectorParams params;
  float areaPitch = 0.0f;
  bool operator==(const FlowReading&) const = default;
};

void PrintTo(const FlowReading& r, std::ostream* os) {
  *os << "status " << r.status << ", lines";
  for (const auto& l : r.lines) *os << " " << std::string(l.begin(), l.end());
  *os << ", fields " << r.fields << ", " << r.records.size() << " bytes of records, largest working side "
      << r.params.maxImageSide << ", pitch " << r.areaPitch;
}

FlowReading reportedBy(int status, const std::vector<std::vector<uint8_t>>& lines,
                       common::container::RclHolder& output, const DetectorSettings& settings) {
  FlowReading r{status, lines, {}, {}, *settings.params, settings.areaPitch};
  for (TResultContainer* c : output.findByType(3)) {
    const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
    for (uint32_t i = 0; info && i < info->nFields; ++i) {
      const TDocVisualExtendedField& f = info->pArrayFields[i];
      r.fields += std::to_string(f.FieldType) + ":" + (f.Buf_Text ? f.Buf_Text : "") + ":" +
                  std::to_string(f.Validity) + ";";
      for (int32_t l = 0; l < f.StringsCount && f.StringsResult; ++l)
        for (uint32_t k = 0; k < f.StringsResult[l].SymbolsCount && f.StringsResult[l].StringResult; ++k) {
          const TRect& b = f.StringsResult[l].StringResult[k].SymbolRect;
          r.fields += std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
                      std::to_string(b.bottom) + " ";
        }
    }
  }
  for (uint32_t type : {61u, static_cast<uint32_t>(kResultTypeMrzDetector)})
    for (TResultContainer* c : output.findByType(type))
      r.records.insert(r.records.end(), c->buffer, c->buffer + c->buf_length);
  return r;
}

// The areas one detection of an enlarged image found, read by the main
// forest and then (a copy of them, made before that reading) by the
// small-character forest, as the detector's enlarged readings do, give what
// each forest reads from a detection of its own: the detection is the same
// for both, the copy keeps nothing the first reading changed, and the
// second reading starts from the parameters the detection left, though a
// detection of another image ran between the two. Pages of small
// characters enlarged with and without sharpening, upside down and
// blurred.
TEST(SmallCharacterForest, AreasDetectedOnceReadAsDetectedAfresh) {
  Singleton core;
  ASSERT_EQ(core.loadClassifier(mrz_test::readFile(std::string(TAVRIN_DATA_DIR) + "/MRZDetector.dat")), 0);
  ASSERT_TRUE(core.loadSmallClassifier(mrz_test::readFile(std::string(TAVRIN_DATA_DIR) + "/MRZDetectorSmall.dat")));
  auto upsideDown = [](const cv::Mat& image) {
    cv::Mat turned;
    cv::rotate(image, turned, cv::ROTATE_180);
    return turned;
  };
  auto blurred = [](const cv::Mat& image) {
    cv::Mat soft;
    cv::GaussianBlur(image, soft, cv::Size(0, 0), 0.7);
    return soft;
  };
  struct Case {
    const char* name;
    cv::Mat image;
    int factor;
    double sharpening;
    int flags;
  };
  const cv::Mat td3 = mrz_test::renderPage("--specimen td3 --dpi 70").image;
  const cv::Mat td2 = mrz_test::renderPage("--specimen td2 --dpi 60 --blur 0.5 --noise 3 --seed 8").image;
  const cv::Mat td1 = mrz_test::renderPage("--specimen td1 --dpi 300").image;
  const Case cases[] = {
      {"td3 at 70 dpi, sharpened", td3, 2, kEnlargedSharpening, 6},
      {"td3 at 70 dpi", td3, 2, 0.0, 6},
      {"td3 at 70 dpi, rows as given", td3, 2, 0.0, 2},
      {"td2 at 60 dpi, upside down", upsideDown(td2), 2, kEnlargedSharpening, 6},
      {"td2 at 60 dpi, upside down, rows as given", upsideDown(td2), 2, kEnlargedSharpening, 2},
      {"td2 at 60 dpi, four times", td2, 4, kEnlargedSharpening, 6},
      {"td3 at 70 dpi, blurred", blurred(td3), 2, 0.0, 6},
      {"td1 at 300 dpi shrunk to 90", [&] {
         cv::Mat half;
         cv::resize(td1, half, cv::Size(), 0.3, 0.3, cv::INTER_AREA);
         return half;
       }(), 2, kEnlargedSharpening, 6},
  };
  // Nothing to find: the detection retries at a larger working size.
  const cv::Mat blank(600, 800, CV_8UC1, cv::Scalar(235));
  int smallRead = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.image.empty());
    const cv::Mat image = enlargedForReading(c.image, c.factor, c.sharpening);
    auto readAfresh = [&](bool smallForest) {
      DetectorSettings settings;
      configureDetector(settings, c.flags);
      const EnlargedReading enlarged(core, smallForest ? c.factor : 1);
      settings.pitchEnlargement = c.factor;
      std::vector<std::vector<uint8_t>> lines;
      common::container::RclHolder output;
      const int status = detectAndRecognize(core, settings, image, 0.0f, lines, output);
      return reportedBy(status, lines, output, settings);
    };
    const FlowReading mainForest = readAfresh(false);
    const FlowReading smallForest = readAfresh(true);
    ASSERT_FALSE(mainForest.lines.empty());
    smallRead += smallForest.lines != mainForest.lines;

    DetectorSettings settings;
    configureDetector(settings, c.flags);
    settings.pitchEnlargement = c.factor;
    cv::Mat store;
    DetectedAreas areas;
    detectAreas(core, settings, image, 0.0f, false, store, areas);
    DetectedAreas copy = copyOfDetectedAreas(areas);
    std::vector<std::vector<uint8_t>> lines;
    common::container::RclHolder output;
    int status = recognizeAreas(core, settings, areas, lines, output);
    EXPECT_EQ(reportedBy(status, lines, output, settings), mainForest);

    // Another detection between the two readings leaves other parameters.
    std::vector<std::vector<uint8_t>> between;
    common::container::RclHolder elsewhere;
    detectAndRecognize(core, settings, blank, 0.0f, between, elsewhere);
    EXPECT_FALSE(*settings.params == copy.left);
    ASSERT_TRUE(detectsAlike(copy.given, *settings.params));

    settings.areaPitch = 0.0f;
    const EnlargedReading enlarged(core, c.factor);
    output.clear();
    status = recognizeAreas(core, settings, copy, lines, output);
    EXPECT_EQ(reportedBy(status, lines, output, settings), smallForest);
  }
  // The small-character forest read otherwise than the main one somewhere.
  EXPECT_GT(smallRead, 0);
}

// The shipped small-character forest gives the training script's votes.
TEST(SmallCharacterForest, ShippedForestAgreesWithTheTrainingScript) {
  Singleton s;
  ASSERT_EQ(s.loadClassifier(mrz_test::readFile(std::string(TAVRIN_DATA_DIR) + "/MRZDetector.dat")), 0);
  ASSERT_TRUE(s.loadSmallClassifier(mrz_test::readFile(std::string(TAVRIN_DATA_DIR) + "/" + kSmallClassifierFileName)));
  const SmallCharacterReading chosen(s, true);
  expectVotesOfTheTrainingScript(s, "small_forest_samples.txt", 8);
}

// ---------------------------------------------------------------------------

RecognitionResult textResult(const std::string& text) {
  RecognitionResult r;
  r.lines.emplace_back();
  for (char c : text) {
    RecognizedSymbol s;
    s.candidates.push_back({c, 0.9f});
    r.lines.back().push_back(s);
  }
  r.score = 0.5f;
  return r;
}

std::string aggregated(RecognitionAggregator& agg) {
  RecognitionResult out;
  agg.aggregate(out);
  return out.toText();
}

TEST(RecognitionAggregator, ConfirmsATextSeenTwiceAmongTheLastEight) {
  RecognitionAggregator agg;
  agg.push(textResult("A"));
  EXPECT_EQ(aggregated(agg), "");
  agg.push(textResult("A"));
  EXPECT_EQ(aggregated(agg), "A");

  agg.clear();
  agg.push(textResult("A"));
  agg.push(textResult("B"));
  EXPECT_EQ(aggregated(agg), "");
  agg.push(textResult("A"));
  EXPECT_EQ(aggregated(agg), "A");
}

TEST(RecognitionAggregator, KeepsEightEntries) {
  RecognitionAggregator agg;
  for (int i = 0; i < 7; ++i) agg.push(textResult(std::string(1, static_cast<char>('A' + i))));
  agg.push(textResult("A"));
  EXPECT_EQ(agg.history.size(), 8u);
  EXPECT_EQ(aggregated(agg), "A");

  agg.clear();
  for (int i = 0; i < 8; ++i) agg.push(textResult(std::string(1, static_cast<char>('A' + i))));
  agg.push(textResult("A"));
  EXPECT_EQ(agg.history.size(), 8u);
  RecognitionResult out;
  agg.aggregate(out);
  EXPECT_TRUE(out.lines.empty());
  EXPECT_FLOAT_EQ(out.score, 0.5f);  // score copied even when not confirmed
}

TEST(RecognitionAggregator, EmptyHistoryLeavesTheResult) {
  RecognitionAggregator agg;
  RecognitionResult r = textResult("KEEP");
  agg.aggregate(r);
  EXPECT_EQ(r.toText(), "KEEP");
}

}  // namespace

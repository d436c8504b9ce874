#include "mrz/Classifier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "mrz/LineNet.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAVRIN_FOREST_AVX2 1
#endif

namespace mrz_detector {

namespace {

constexpr const char* kTag = "MrzDetector";

class Reader {
 public:
  explicit Reader(const std::string& bytes) : data_(bytes) {}
  template <typename T>
  T get() {
    if (pos_ + sizeof(T) > data_.size()) throw std::out_of_range("classifier data ends inside a tree");
    T v;
    std::memcpy(&v, data_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }

 private:
  const std::string& data_;
  size_t pos_ = 0;
};

// Pre-order nodes: value, threshold, then -1 for a leaf or the left child's
// value; the right child follows as a tree of its own. Written with an
// explicit stack so that deep trees cannot exhaust the call stack.
std::unique_ptr<ClassifierNode> readTree(Reader& in) {
  auto root = std::make_unique<ClassifierNode>();
  root->value = in.get<int16_t>();
  std::vector<ClassifierNode*> needRight;
  ClassifierNode* current = root.get();
  for (;;) {
    current->threshold = in.get<uint8_t>();
    const int16_t w = in.get<int16_t>();
    if (w != -1) {
      current->left = std::make_unique<ClassifierNode>();
      current->left->value = w;
      needRight.push_back(current);
      current = current->left.get();
      continue;
    }
    // A leaf: the next node read is the right child of the nearest node
    // still waiting for one.
    if (needRight.empty()) break;
    ClassifierNode* parent = needRight.back();
    needRight.pop_back();
    parent->right = std::make_unique<ClassifierNode>();
    parent->right->value = in.get<int16_t>();
    current = parent->right.get();
  }
  return root;
}

int maxIndex(const ClassifierNode* n) {
  int best = -1;
  std::vector<const ClassifierNode*> stack{n};
  while (!stack.empty()) {
    const ClassifierNode* c = stack.back();
    stack.pop_back();
    if (c->left && c->right) {
      best = std::max(best, static_cast<int>(c->value));
      stack.push_back(c->left.get());
      stack.push_back(c->right.get());
    }
  }
  return best;
}

// The packed forest's features as levels: a feature exceeds a threshold
// (a whole number from 0 to 255) exactly when the least whole number at or
// above it, held to 0 .. 256, does; NaN exceeds none. Indexes from `known`
// on read 0, and the leaves' index exceeds every threshold.
constexpr size_t kLevels = 1024;

// One tree of the packed forest walked down to its leaf's class byte.
inline uint8_t packedLeaf(const uint32_t* nodes, int32_t i, const int32_t* levels, uint32_t leafIndex) {
  for (;;) {
    const uint32_t node = nodes[i];
    const uint32_t feature = (node >> 8) & 0x3FF;
    if (feature == leafIndex) return static_cast<uint8_t>(node & 0xFF);
    i += levels[feature] > static_cast<int32_t>(node & 0xFF) ? static_cast<int32_t>(node >> 18) : 1;
  }
}

#ifdef TAVRIN_FOREST_AVX2
bool forestByAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have;
}

// The levels, eight values at a time: rounded up, NaN and all below 0 made
// 0 (the maximum takes its second operand when the first is NaN), held to
// 256; the values past the vector's eights one by one, then the indexes
// past the features and the leaves' index.
__attribute__((target("avx2"))) void levelsAvx2(const float* values, size_t known, uint32_t leafIndex,
                                                 int32_t* levels) {
  const size_t n = std::min(known, static_cast<size_t>(leafIndex));
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(256.0f);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 up = _mm256_round_ps(_mm256_loadu_ps(values + i), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
    const __m256 held = _mm256_min_ps(_mm256_max_ps(up, zero), top);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + i), _mm256_cvttps_epi32(held));
  }
  for (; i < n; ++i) {
    const float f = values[i];
    levels[i] = f > 0.0f ? static_cast<int32_t>(std::min(std::ceil(f), 256.0f)) : 0;
  }
  for (; i < kLevels; ++i) levels[i] = 0;
  levels[leafIndex] = 256;
}

// N groups of eight trees walked together, a step of each tree in turn; a
// tree at its leaf stays there (the leaf's level exceeds its class byte and
// its right child is itself), and the walk ends when every tree is at one.
template <size_t N>
__attribute__((target("avx2"))) void packedLeavesAvx2(const uint32_t* nodes, const int32_t* roots,
                                                       const int32_t* levels, uint32_t leafIndex, uint8_t* classes) {
  const __m256i leaf = _mm256_set1_epi32(static_cast<int>(leafIndex)), one = _mm256_set1_epi32(1);
  const __m256i byte = _mm256_set1_epi32(0xFF), field = _mm256_set1_epi32(0x3FF);
  __m256i at[N], node[N];
  for (size_t v = 0; v < N; ++v) at[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(roots + 8 * v));
  const int* base = reinterpret_cast<const int*>(nodes);
  for (;;) {
    __m256i done = _mm256_set1_epi32(-1);
    for (size_t v = 0; v < N; ++v) {
      node[v] = _mm256_i32gather_epi32(base, at[v], 4);
      const __m256i feature = _mm256_and_si256(_mm256_srli_epi32(node[v], 8), field);
      done = _mm256_and_si256(done, _mm256_cmpeq_epi32(feature, leaf));
      const __m256i level = _mm256_i32gather_epi32(levels, feature, 4);
      const __m256i right = _mm256_cmpgt_epi32(level, _mm256_and_si256(node[v], byte));
      at[v] = _mm256_add_epi32(at[v], _mm256_blendv_epi8(one, _mm256_srli_epi32(node[v], 18), right));
    }
    if (_mm256_movemask_epi8(done) == -1) break;
  }
  for (size_t v = 0; v < N; ++v) {
    alignas(32) int32_t c[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(c), _mm256_and_si256(node[v], byte));
    for (size_t k = 0; k < 8; ++k) classes[8 * v + k] = static_cast<uint8_t>(c[k]);
  }
}

// The class bytes of the leaves of `groups` groups of eight trees, up to
// eight groups walked together.
void packedGroupLeavesAvx2(const uint32_t* nodes, const int32_t* roots, size_t groups, const int32_t* levels,
                           uint32_t leafIndex, uint8_t* classes) {
  constexpr size_t kMost = 8;
  while (groups > 0) {
    // Chunks as even as may be: nine groups are walked as five and four.
    const size_t chunks = (groups + kMost - 1) / kMost;
    const size_t n = (groups + chunks - 1) / chunks;
    switch (n) {
      case 1: packedLeavesAvx2<1>(nodes, roots, levels, leafIndex, classes); break;
      case 2: packedLeavesAvx2<2>(nodes, roots, levels, leafIndex, classes); break;
      case 3: packedLeavesAvx2<3>(nodes, roots, levels, leafIndex, classes); break;
      case 4: packedLeavesAvx2<4>(nodes, roots, levels, leafIndex, classes); break;
      case 5: packedLeavesAvx2<5>(nodes, roots, levels, leafIndex, classes); break;
      case 6: packedLeavesAvx2<6>(nodes, roots, levels, leafIndex, classes); break;
      case 7: packedLeavesAvx2<7>(nodes, roots, levels, leafIndex, classes); break;
      default: packedLeavesAvx2<8>(nodes, roots, levels, leafIndex, classes); break;
    }
    roots += 8 * n;
    classes += 8 * n;
    groups -= n;
  }
}
#endif

}  // namespace

ClassifierNode::~ClassifierNode() {
  std::vector<std::unique_ptr<ClassifierNode>> pending;
  if (left) pending.push_back(std::move(left));
  if (right) pending.push_back(std::move(right));
  while (!pending.empty()) {
    std::unique_ptr<ClassifierNode> node = std::move(pending.back());
    pending.pop_back();
    if (node->left) pending.push_back(std::move(node->left));
    if (node->right) pending.push_back(std::move(node->right));
  }
}

void IRecognitionAggregator::push(const RecognitionResult& result) {
  history.push_back(result);
  if (history.size() >= 9) history.erase(history.begin());
}

void RecognitionAggregator::aggregate(RecognitionResult& result) {
  if (history.empty()) return;
  const RecognitionResult& newest = history.back();
  const std::string text = newest.toText();
  int count = 0;
  for (const auto& r : history)
    if (r.toText() == text) ++count;
  result.lines = newest.lines;
  result.lineBytes = newest.lineBytes;
  result.score = newest.score;
  if (count < confirmationCount) result.lines.clear();
}

int Singleton::readClassifier(const TResultContainerList* list) {
  if (state == Ready) return 0;
  state = NotLoaded;
  if (!trees.empty()) {
    state = Ready;
    return 0;
  }
  std::string bytes;
  readConfigFileText(list, kClassifierFileName, bytes);
  return loadClassifier(bytes);
}

int Singleton::loadClassifier(const std::string& bytes) {
  state = NotLoaded;
  trees.clear();
  flat_.clear();
  flatRoots_.clear();
  packed_.clear();
  if (bytes.empty()) {
    state = Failed;
    return 2;
  }
  auto logger = common::log::get_logger();
  logger->log(kTag, common::log::level::Info, "begin read classifier");
  try {
    Reader in(bytes);
    const int32_t n = in.get<int32_t>();
    for (int32_t i = 0; i < n; ++i) trees.push_back(readTree(in));
  } catch (const std::out_of_range&) {
    trees.clear();
  }
  if (trees.empty()) {
    logger->log(kTag, common::log::level::Error, "can not read classifier");
    state = Failed;
    return 2;
  }
  logger->log(kTag, common::log::level::Info, "classifier is read");
  flatten();
  state = Ready;
  return 0;
}

void Singleton::flatten() {
  flat_.clear();
  flatRoots_.clear();
  for (const auto& tree : trees) {
    flatRoots_.push_back(static_cast<int32_t>(flat_.size()));
    // Preorder with a work list of its own (trees may be deep): each node's
    // slot is written when it is taken; its right child's index is filled
    // in when the right child is taken.
    std::vector<std::pair<const ClassifierNode*, int32_t>> stack{{tree.get(), -1}};
    while (!stack.empty()) {
      const auto [n, parent] = stack.back();
      stack.pop_back();
      const auto index = static_cast<int32_t>(flat_.size());
      if (parent >= 0) flat_[static_cast<size_t>(parent)].right = index;
      const bool inner = n->left && n->right;
      flat_.push_back(FlatNode{static_cast<float>(n->threshold), static_cast<uint16_t>(n->value),
                               static_cast<uint8_t>(inner ? 0 : 1), -1});
      if (!inner) continue;
      stack.emplace_back(n->right.get(), index);
      stack.emplace_back(n->left.get(), -1);
    }
  }
  pack();
}

void Singleton::pack() {
  packed_.clear();
  std::vector<uint32_t> packed;
  packed.reserve(flat_.size());
  for (size_t i = 0; i < flat_.size(); ++i) {
    const FlatNode& n = flat_[i];
    if (n.leaf) {
      packed.push_back((kPackedLeaf << 8) | (n.feature & 0xFFu));
      continue;
    }
    const int64_t distance = static_cast<int64_t>(n.right) - static_cast<int64_t>(i);
    // The thresholds are bytes; a feature or a distance past its bits
    // leaves the forest unpacked.
    if (n.feature >= kPackedLeaf || distance <= 0 || distance >= (1 << 14) || !(n.threshold >= 0.0f) ||
        n.threshold > 255.0f || n.threshold != static_cast<float>(static_cast<uint32_t>(n.threshold)))
      return;
    packed.push_back((static_cast<uint32_t>(distance) << 18) | (static_cast<uint32_t>(n.feature) << 8) |
                     static_cast<uint32_t>(n.threshold));
  }
  packed_ = std::move(packed);
}

bool readsAsSmallCharacters(int enlargement, int zoneWidth, int symbolsPerLine) {
  if (enlargement <= 1 || zoneWidth <= 0 || symbolsPerLine <= 0) return false;
  const float pitch = static_cast<float>(zoneWidth) / static_cast<float>(symbolsPerLine * enlargement);
  return pitch <= kSmallCharacterPitch;
}

bool Singleton::readSmallClassifier(const TResultContainerList* list) {
  if (smallLooked_) return hasSmallForest();
  smallLooked_ = true;
  std::string bytes;
  readConfigFileText(list, kSmallClassifierFileName, bytes);
  auto logger = common::log::get_logger();
  if (bytes.empty()) {
    logger->log(kTag, common::log::level::Warning,
                "the data file \"{}\" is missing: zones enlarged for reading are read by the main forest",
                kSmallClassifierFileName);
    return false;
  }
  if (!loadSmallClassifier(bytes)) {
    logger->log(kTag, common::log::level::Warning,
                "the data file \"{}\" holds no forest: zones enlarged for reading are read by the main forest",
                kSmallClassifierFileName);
    return false;
  }
  logger->log(kTag, common::log::level::Info, "small-character forest read ({} trees)", small_->flatRoots_.size());
  return true;
}

bool Singleton::loadSmallClassifier(const std::string& bytes) {
  auto forest = std::make_unique<Singleton>();
  if (forest->loadClassifier(bytes) != 0) {
    small_.reset();
    return false;
  }
  // It only votes: its linked nodes (about three times the memory of the
  // laid-out ones) are freed.
  forest->trees.clear();
  small_ = std::move(forest);
  smallLooked_ = true;
  return true;
}

const MrzLineNet* Singleton::readLineNet(const TResultContainerList* list) {
  if (lineNetLooked_) return lineNet_.get();
  lineNetLooked_ = true;
  std::string bytes;
  readConfigFileText(list, kLineNetFileName, bytes);
  auto logger = common::log::get_logger();
  if (bytes.empty()) {
    logger->log(kTag, common::log::level::Warning,
                "the data file \"{}\" is missing: areas no forest reads are read at their fixed pitch only",
                kLineNetFileName);
    return nullptr;
  }
  if (!loadLineNet(bytes)) {
    logger->log(kTag, common::log::level::Warning,
                "the data file \"{}\" holds no line network: areas no forest reads are read at their fixed pitch only",
                kLineNetFileName);
    return nullptr;
  }
  logger->log(kTag, common::log::level::Info, "MRZ line network read");
  return lineNet_.get();
}

bool Singleton::loadLineNet(const std::string& bytes) {
  auto net = std::make_shared<MrzLineNet>();
  lineNetLooked_ = true;
  if (!net->load(bytes)) {
    lineNet_.reset();
    return false;
  }
  lineNet_ = std::move(net);
  return true;
}

void Singleton::classify(const std::vector<float>& features, std::vector<std::pair<int8_t, float>>& out) const {
  if (readsSmallCharacters && hasSmallForest()) {
    small_->classify(features, out);
    return;
  }
  out.clear();
  if (flatRoots_.empty()) return;
  // Votes per class, counted in the order of the classes (-128 to 127).
  std::array<float, 256> votes{};
  std::array<bool, 256> voted{};
  auto vote = [&](int16_t value) {
    const auto slot = static_cast<size_t>(static_cast<int>(static_cast<int8_t>(value & 0xFF)) + 128);
    votes[slot] += 1.0f;
    voted[slot] = true;
  };
  const float* values = features.data();
  const size_t known = features.size();
  const size_t trees = flatRoots_.size();
  bool walked = false;
#ifdef TAVRIN_FOREST_AVX2
  if (!packed_.empty() && forestByAvx2()) {
    // The packed forest: the features as levels, whole groups of eight trees
    // by the vector unit's gathers, the rest one by one.
    alignas(32) int32_t levels[kLevels];
    std::array<uint8_t, 256> leaves;
    std::vector<uint8_t> many;
    uint8_t* classes = trees <= leaves.size() ? leaves.data() : (many.resize(trees), many.data());
    levelsAvx2(values, known, kPackedLeaf, levels);
    size_t t = trees / 8 * 8;
    packedGroupLeavesAvx2(packed_.data(), flatRoots_.data(), trees / 8, levels, kPackedLeaf, classes);
    for (; t < trees; ++t) classes[t] = packedLeaf(packed_.data(), flatRoots_[t], levels, kPackedLeaf);
    for (size_t k = 0; k < trees; ++k) vote(classes[k]);
    walked = true;
  }
#endif
  if (!walked) walkFlat(values, known, vote);
  const float count = static_cast<float>(flatRoots_.size());
  for (size_t slot = 0; slot < votes.size(); ++slot)
    if (voted[slot]) out.emplace_back(static_cast<int8_t>(static_cast<int>(slot) - 128), votes[slot] / count);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (out.size() > 4) out.resize(4);
}

template <typename Vote>
void Singleton::walkFlat(const float* values, size_t known, Vote& vote) const {
  const FlatNode* nodes = flat_.data();
  // One step down a tree; an index beyond the vector reads as 0 (a forest
  // for longer vectors).
  auto step = [&](int32_t i) {
    const size_t idx = nodes[i].feature;
    const float f = idx < known ? values[idx] : 0.0f;
    return f > nodes[i].threshold ? nodes[i].right : i + 1;
  };
  // The trees are walked a group at a time, a step of each in turn, so that
  // the loads of their nodes overlap. The votes are whole counts, the same
  // in any order of the trees.
  constexpr size_t kGroup = 8;
  const size_t trees = flatRoots_.size();
  size_t t = 0;
  for (; t + kGroup <= trees; t += kGroup) {
    int32_t at[kGroup];
    for (size_t k = 0; k < kGroup; ++k) at[k] = flatRoots_[t + k];
    for (bool walking = true; walking;) {
      walking = false;
      for (size_t k = 0; k < kGroup; ++k)
        if (!nodes[at[k]].leaf) {
          at[k] = step(at[k]);
          walking = true;
        }
    }
    for (size_t k = 0; k < kGroup; ++k) vote(static_cast<int16_t>(nodes[at[k]].feature));
  }
  for (; t < trees; ++t) {
    int32_t i = flatRoots_[t];
    while (!nodes[i].leaf) i = step(i);
    vote(static_cast<int16_t>(nodes[i].feature));
  }
}

void Singleton::clear() {
  small_.reset();
  smallLooked_ = false;
  lineNet_.reset();
  lineNetLooked_ = false;
  trees.clear();
  flat_.clear();
  flatRoots_.clear();
  packed_.clear();
  state = NotLoaded;
}

int Singleton::maxFeatureIndex() const {
  int best = -1;
  for (const auto& t : trees) best = std::max(best, maxIndex(t.get()));
  return best;
}

}  // namespace mrz_detector

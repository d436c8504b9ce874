#include "mrz/Classifier.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <stdexcept>

#include "common/log/logger.h"
#include "common/resources/DataFiles.h"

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
  const FlatNode* nodes = flat_.data();
  // One step down a tree; an index beyond the vector reads as 0 (a forest
  // for longer vectors).
  const float* values = features.data();
  const size_t known = features.size();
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
  const float count = static_cast<float>(flatRoots_.size());
  for (size_t slot = 0; slot < votes.size(); ++slot)
    if (voted[slot]) out.emplace_back(static_cast<int8_t>(static_cast<int>(slot) - 128), votes[slot] / count);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (out.size() > 4) out.resize(4);
}

void Singleton::clear() {
  small_.reset();
  smallLooked_ = false;
  trees.clear();
  flat_.clear();
  flatRoots_.clear();
  state = NotLoaded;
}

int Singleton::maxFeatureIndex() const {
  int best = -1;
  for (const auto& t : trees) best = std::max(best, maxIndex(t.get()));
  return best;
}

}  // namespace mrz_detector

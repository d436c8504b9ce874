// The MRZ symbol classifier: a forest of binary decision trees over the grey
// values of a normalised symbol image, read from "MRZDetector.dat", and the
// aggregator that confirms a recognition over successive frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mrz/MrzTypes.h"

struct TResultContainerList;

namespace mrz_detector {

struct ClassifierNode {
  ClassifierNode() = default;
  ClassifierNode(const ClassifierNode&) = delete;
  ClassifierNode& operator=(const ClassifierNode&) = delete;
  // Frees the subtree with a work list of its own: a tree read from a data
  // file may be as deep as the file is long.
  ~ClassifierNode();

  std::unique_ptr<ClassifierNode> left;
  std::unique_ptr<ClassifierNode> right;
  int16_t value = 0;
  uint8_t threshold = 0;
};

class IRecognitionAggregator {
 public:
  virtual ~IRecognitionAggregator() = default;
  virtual void aggregate(RecognitionResult& result) = 0;
  virtual void clear() { history.clear(); }
  virtual void push(const RecognitionResult& result);

  std::vector<RecognitionResult> history;
};

class RecognitionAggregator : public IRecognitionAggregator {
 public:
  void aggregate(RecognitionResult& result) override;
  int32_t confirmationCount = 2;
};

inline constexpr const char* kClassifierFileName = "MRZDetector.dat";

class Singleton {
 public:
  enum State : uint32_t { Ready = 0, Failed = 2, NotLoaded = 3 };

  // 0 ready, 2 failure. Reads "MRZDetector.dat" once.
  int readClassifier(const TResultContainerList* list);
  // Reads a forest from the bytes of a data file; 0 ready, 2 failure.
  int loadClassifier(const std::string& bytes);
  void classify(const std::vector<float>& features, std::vector<std::pair<int8_t, float>>& out) const;
  // Frees the trees; the state becomes "not loaded".
  void clear();
  bool hasTrees() const { return !trees.empty(); }
  // The largest feature index the trees test (-1 without inner nodes).
  int maxFeatureIndex() const;

  std::vector<std::unique_ptr<ClassifierNode>> trees;
  uint32_t state = NotLoaded;
  RecognitionAggregator aggregator;
  RecognitionResult lastResult;
  // The bytes of the top-first working image, kept from page to page.
  cv::Mat flipStore;

 private:
  // The loaded trees laid out node after node in one array, each tree in
  // preorder (a node's left child follows it), for the votes: the same
  // decisions as the linked nodes, without chasing their pointers. Made
  // when the forest is read, the one place the trees are set.
  struct FlatNode {
    float threshold;
    uint16_t feature;  // inner nodes; a leaf's class in the low byte
    uint8_t leaf;
    int32_t right;  // index of the right child
  };
  void flatten();
  std::vector<FlatNode> flat_;
  std::vector<int32_t> flatRoots_;
};

}  // namespace mrz_detector

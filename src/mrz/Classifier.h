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

class MrzLineNet;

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
// The forest for small characters: trained on MRZs of 4-11 px characters as
// an enlarged reading sees them (scripts/train_mrz_classifier.py
// --small-pages). It reads only zones of small characters in an image
// enlarged for reading, in the reading made when those of the main forest
// did not verify every check digit; every other zone is read by the main
// forest. Without the file that reading is not made.
inline constexpr const char* kSmallClassifierFileName = "MRZDetectorSmall.dat";

class Singleton {
 public:
  enum State : uint32_t { Ready = 0, Failed = 2, NotLoaded = 3 };

  // 0 ready, 2 failure. Reads "MRZDetector.dat" once.
  int readClassifier(const TResultContainerList* list);
  // Reads a forest from the bytes of a data file; 0 ready, 2 failure.
  int loadClassifier(const std::string& bytes);
  void classify(const std::vector<float>& features, std::vector<std::pair<int8_t, float>>& out) const;
  // Frees the trees (the small-character forest's too); the state becomes
  // "not loaded".
  void clear();
  // Reads "MRZDetectorSmall.dat" once (after the main forest); true when the
  // small-character forest is there. A missing or unreadable file is logged
  // once and leaves the main forest for every reading.
  bool readSmallClassifier(const TResultContainerList* list);
  // Reads the small-character forest from the bytes of a data file; false
  // (and no small forest) when they hold none.
  bool loadSmallClassifier(const std::string& bytes);
  bool hasSmallForest() const { return small_ && !small_->flatRoots_.empty(); }
  // False once the small-character forest was looked for and is not there
  // (true before it was looked for, which this does not do).
  bool mayHaveSmallForest() const { return !smallLooked_ || hasSmallForest(); }
  // Reads "MRZLineNet.dat" once; the line network, or null when the file is
  // missing or holds none (logged once: areas are then read by the forests
  // and the fixed pitch only).
  const MrzLineNet* readLineNet(const TResultContainerList* list);
  // The line network from the bytes of a data file; false (and no network)
  // when they hold none.
  bool loadLineNet(const std::string& bytes);
  // While set, classify() votes with the small-character forest when one is
  // loaded (see SmallCharacterReading).
  bool readsSmallCharacters = false;
  // The factor the image being read was enlarged by (1: as given); set for
  // the enlarged readings (see EnlargedReading).
  int readingEnlargement = 1;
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
  // The flat nodes packed into 32 bits each when the forest allows it
  // (features below kPackedLeaf, right children fewer than 2^14 nodes on):
  // bits 0-7 the threshold (a leaf's class), 8-17 the feature (kPackedLeaf
  // for a leaf), 18-31 the distance to the right child (0 for a leaf, which
  // so leads to itself). Empty otherwise. Walked by the vector unit's
  // gathers where the processor has AVX2; the flat nodes otherwise.
  static constexpr uint32_t kPackedLeaf = 1023;
  void pack();
  // The votes of the flat nodes, for a forest that is not packed.
  template <typename Vote>
  void walkFlat(const float* values, size_t known, Vote& vote) const;
  std::unique_ptr<Singleton> small_;
  bool smallLooked_ = false;
  std::shared_ptr<MrzLineNet> lineNet_;
  bool lineNetLooked_ = false;
  std::vector<FlatNode> flat_;
  std::vector<int32_t> flatRoots_;
  std::vector<uint32_t> packed_;
};

// Sets one reading setting of a classifier for its lifetime, then restores
// the value it had before.
template <typename T, T Singleton::*Setting>
class ScopedReadingSetting {
 public:
  ScopedReadingSetting(Singleton& core, T value) : core_(core), before_(core.*Setting) { core_.*Setting = value; }
  ~ScopedReadingSetting() { core_.*Setting = before_; }
  ScopedReadingSetting(const ScopedReadingSetting&) = delete;
  ScopedReadingSetting& operator=(const ScopedReadingSetting&) = delete;

 private:
  Singleton& core_;
  T before_;
};

// The forest choice for the reading of one zone.
using SmallCharacterReading = ScopedReadingSetting<bool, &Singleton::readsSmallCharacters>;
// The enlargement of the image a classifier reads.
using EnlargedReading = ScopedReadingSetting<int, &Singleton::readingEnlargement>;

// A zone is read by the small-character forest when its image was enlarged
// for reading and its character pitch (the zone's width over its symbols
// per line) is, in the pixels of the image as given, at most
// kSmallCharacterPitch: the sizes that forest was trained on (40-110 dpi,
// a pitch of 4-11 px). Zones of larger characters in an enlarged image, and
// every zone of an image read as given, are read by the main forest.
inline constexpr float kSmallCharacterPitch = 11.5f;
bool readsAsSmallCharacters(int enlargement, int zoneWidth, int symbolsPerLine);

}  // namespace mrz_detector

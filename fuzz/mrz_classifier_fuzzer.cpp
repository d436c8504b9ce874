// Feeds arbitrary bytes to the reader of the MRZ symbol forest
// ("MRZDetector.dat"), then classifies fixed feature vectors with whatever
// it loaded and frees it: no read past the data, no walk outside a tree,
// and trees as deep as the data allows are freed without recursion.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mrz/Classifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mrz_detector::Singleton forest;
  if (forest.loadClassifier(std::string(reinterpret_cast<const char*>(data), size)) != 0) return 0;
  forest.maxFeatureIndex();
  std::vector<std::pair<int8_t, float>> votes;
  for (float value : {0.0f, 127.5f, 255.0f}) {
    forest.classify(std::vector<float>(771, value), votes);
    forest.classify(std::vector<float>(3, value), votes);  // shorter than the trees ask
  }
  forest.classify({}, votes);
  forest.clear();
  return 0;
}

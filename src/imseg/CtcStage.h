// The recognition stage of a text field: runs a text-line network on every
// normalised line image and decodes the per-frame class scores into a symbol
// sequence under the line's mask.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "face/DnnHolder.h"
#include "imseg/TextLines.h"

namespace imseg {

class CTCDNN : public ITextLinesVisitor {
 public:
  CTCDNN();
  // Called once, right after construction, by the engine.
  void setParameters(const std::vector<int32_t>& alphabet, std::shared_ptr<inference::InferenceRunnerORT> runner,
                     const std::map<int32_t, int32_t>& charsetMap, std::pair<int32_t, int32_t> inputSize,
                     int32_t classCount, const std::string& networkName, std::pair<int32_t, int32_t> version);
  // Every line is recognised on its own; a line that fails is logged and
  // gets no sequence, and nothing leaves this call.
  void visit(RichTextLines& lines) override;
  // One network run over `images`; `logits` gets one frames x classes matrix
  // per image, nothing when the run failed.
  void forward(const std::vector<cv::Mat>& images, std::vector<cv::Mat>& logits);

  // The per-field masks, one per line; lines past the end get the arbitrary
  // mask.
  std::vector<std::shared_ptr<IFieldMask>> lineMasks;

  std::pair<int32_t, int32_t> networkVersion() const { return m_networkVersion; }

  int32_t inputWidth = 0;
  int32_t inputHeight = 0;
  int32_t classCount = 0;
  // The networks of the engine's packages read the normaliser's float lines
  // as they are; otherwise float images are grey levels 0..1 sent as bytes.
  bool floatInput = false;
  float secondHypProbDivisor;
  std::vector<int32_t> alphabet;

 private:
  std::shared_ptr<inference::InferenceRunnerORT> m_runner;
  std::map<int32_t, int32_t> m_charsetMap;
  std::string m_networkName;
  std::pair<int32_t, int32_t> m_networkVersion{0, 0};
  std::shared_ptr<FieldMaskArbitrarySymbols> m_defaultMask;
};

// The normalised pixels of one frame of a line `width` x `height` decoded
// into `length` frames: width / length rounded (to the nearest for a field
// language, down for language 0), one more when the rest exceeds the height.
int32_t lineFrameWidth(int32_t width, int32_t height, size_t length, int64_t topPriorityLcid);

// For every non-blank symbol of every sequence, the neighbours up to three
// frames before and after whose alternatives read the same class above 0.1.
void computeNeighbourCounts(RichTextLines& lines);

}  // namespace imseg

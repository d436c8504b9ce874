// Decoding of one text line's network scores (rows = frames, columns =
// classes, the last class the blank) into one symbol per frame: a best-path
// search constrained by the line's mask, with look-alikes and second
// hypotheses as alternatives.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "imseg/Correctors.h"
#include "imseg/TextLines.h"

namespace imseg {

struct DecodingParameters {
  float secondHypProbDivisor = 10000.0f;
  std::vector<int32_t> alphabet;  // the code point of each class
};

using ClassCodes = std::vector<std::vector<int64_t>>;

// Row-wise softmax (the row's largest value subtracted first), as floats.
cv::Mat softmaxRows(const cv::Mat& scores);

struct CTCBeamNode {
  std::shared_ptr<CTCHypoth> hypoth;
  std::shared_ptr<CTCBeamNode> parent;
  float score = 0.0f;  // sum of the logarithms of the path's probabilities
  // Kept with the node so that no step walks the whole path again: the
  // number of symbols of the path, and its text as the chain's repeat
  // merging leaves it (blanks dropped, a run of one class giving its most
  // probable frame).
  size_t depth = 0;
  std::u16string text;
};

// The symbols of `node` and its parents in frame order; empty for none.
CTCSequence pathToSymbols(const std::shared_ptr<CTCBeamNode>& node);

class CTCBeamSearch {
 public:
  CTCBeamSearch(std::shared_ptr<IFieldMask> mask, int64_t frameCount);
  // Extends every path of the beam by frame `frame` (one row of
  // probabilities, `classCount` entries) and prunes.
  void step(const float* row, int64_t classCount, const ClassCodes& codes, int64_t frame);
  // Best first, one node per text, nothing far below the best, at most the
  // beam width.
  void prune(std::vector<std::shared_ptr<CTCBeamNode>>& nodes);

  std::vector<std::shared_ptr<CTCBeamNode>> beam;
  std::shared_ptr<IFieldMask> mask;
  int64_t width = 1;
  int64_t frameCount = 0;
  float pruneFactor = 1000000.0f;

 private:
  void extend(const std::shared_ptr<CTCBeamNode>& node, const float* row, int64_t classCount, const ClassCodes& codes,
              int64_t frame, std::vector<std::shared_ptr<CTCBeamNode>>& out);
  CTCSequence m_path;
  std::vector<std::shared_ptr<CTCBeamNode>> m_pathNodes;
};

// The logarithm a path score adds for a probability. Probabilities of 0 or
// less (an underflowed softmax entry) count as the smallest positive float,
// so they never score better than a real probability.
float pathScoreOf(float probability);

CTCSequence decodeUnconstrained(const cv::Mat& logits, const cv::Mat& probabilities, const ClassCodes& codes);
CTCSequence decodeConstrained(const std::shared_ptr<IFieldMask>& mask, const cv::Mat& logits,
                              const cv::Mat& probabilities, const ClassCodes& codes);

// Other classes of the frame less probable than the symbol but more than its
// probability / `divisor`, then the alternatives sorted, most probable first.
void addSecondHypotheses(float divisor, const float* row, int64_t classCount, const ClassCodes& codes,
                         CTCHypoth& symbol);
// Copies of the symbol for every allowed other member of its look-alike
// group.
void addLookAlikeAlternatives(const std::set<int64_t>& allowed, CTCHypoth& symbol);

// Decodes one line: greedy path, the constrained search when the greedy
// path does not fill the mask, alternatives, probabilities capped at 1.
void decodeLine(const DecodingParameters& parameters, CTCSequence& out, const std::set<int64_t>& allowed,
                const std::shared_ptr<IFieldMask>& mask, const cv::Mat& logits);

}  // namespace imseg

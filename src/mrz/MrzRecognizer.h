// Recognition of a detected MRZ area: symbol images in a fixed orientation
// read by the classifier, lines completed or trimmed to the format, doubtful
// symbols re-read and 0 told from O by height profiles.
#pragma once

#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "mrz/Classifier.h"
#include "mrz/Geometry.h"
#include "mrz/MrzTypes.h"
#include "mrz/SymbolImage.h"

namespace mrz_detector {

enum SymbolOrientation : int32_t { Unknown = 0, Upright = 1, UpsideDownMirror = 2, Turned180 = 3, LeftRightMirror = 4 };

class MrzRecognizer {
 public:
  explicit MrzRecognizer(int32_t mode);
  MrzRecognizer(int32_t mode, Singleton* borrowed);
  ~MrzRecognizer();
  MrzRecognizer(const MrzRecognizer&) = delete;
  MrzRecognizer& operator=(const MrzRecognizer&) = delete;

  Singleton* owner = nullptr;
  bool ownsOwner = true;
  RecognitionResult result;
  SymbolExtractionSettings extraction;
  float minScore = 0.0f;
  int32_t sampleCount = 10;
  float orientationMargin = 0.05f;
  float weakConfidence = 0.3f;
  float acceptConfidence = 0.7f;
  float foundConfidence = 0.15f;
  float distanceGap = 3.0f;
  float confidenceGap = 0.4f;
  float decisiveGap = 0.9f;
  float likelihoodLimit = 28.0f;
  std::string straightLetters = "AEFHKLMNPRUVWXY";
  std::string referenceDigits = "345679";
  float surplusRatio = 0.2f;
};

using Answers = std::vector<RecognitionCandidate>;
using Lines = std::vector<std::vector<RecognizedSymbol>>;

// Symbol reading.
void classifySymbolImage(const MrzRecognizer& r, const cv::Mat& image, Answers& out);
void applyOrientation(cv::Mat& image, int32_t code);
void classifyWithOrientation(const MrzRecognizer& r, int32_t& orientation, cv::Mat& image,
                             const std::vector<int32_t>& orientations, Answers& out);
int32_t extractSymbol(const MrzRecognizer& r, const MrzCandidate& c, size_t line, size_t index, int32_t& orientation,
                      const std::vector<int32_t>& orientations, cv::Mat& image, cv::Rect& box,
                      RecognizedSymbol& symbol);
void extractSymbolAt(const MrzRecognizer& r, RecognizedSymbol& symbol, const cv::Rect& box, const MrzCandidate& c,
                     cv::Mat& image);
// The symbol read again from `box`; the read replaces the symbol's when it is
// clear (its best candidate more than twice as sure as the next) and surer,
// or with `fragment` (the symbol's box holds only part of its character)
// whenever it is clear.
void reclassifyAt(const MrzRecognizer& r, const cv::Rect& box, const MrzCandidate& c, RecognizedSymbol& symbol,
                  bool fragment = false);
void classifyRotatedContour(const MrzRecognizer& r, const cv::Mat& image, const std::vector<cv::Point2f>& points,
                            float angle, const std::vector<int32_t>& orientations, int32_t& orientation,
                            Answers& out);
int32_t detectDominantOrientation(const MrzRecognizer& r, const MrzCandidate& c,
                                  const std::vector<int32_t>& orientations);
void evaluateBlobPair(const MrzRecognizer& r, const MrzCandidate& c, Blob& first, Blob& second, float& firstConf,
                      float& secondConf, float& mergedConf);

// Recognition stage: 0 recognised, 1 failed, 2 low score.
int recognizeMrzArea(MrzRecognizer& r, MrzCandidate& c, bool update);
void refineRecognition(MrzRecognizer& r, MrzCandidate& c);
void refineSingleLine30(MrzRecognizer& r, MrzCandidate& c);

// Line repair.
void fillMissingAcrossLines(const MrzRecognizer& r, const MrzCandidate& c, Lines& lines, cv::Mat& mask);
bool searchSymbolAtOffsets(const MrzRecognizer& r, std::unordered_set<int32_t>& seen, int startX, int startY,
                           const std::vector<int>& offsets, float shift, cv::Mat& mask, const MrzCandidate& c,
                           RecognizedSymbol& out);
void fillGapsInLines(const MrzRecognizer& r, const MrzCandidate& c, Lines& lines, cv::Mat& mask);
void removeSurplusSymbols(const MrzRecognizer& r, const MrzCandidate& c, Lines& lines);
void reboxOutliers(const MrzRecognizer& r, const MrzCandidate& c, Lines& lines);

// 0 against O.
void computeHeightProfiles(MrzRecognizer& r, const MrzCandidate& c);
void profileLikelihoods(const RecognizedSymbol& s, const std::vector<RobustStats>& letters,
                        const std::vector<RobustStats>& digits, float& letterScore, float& digitScore);
void disambiguateZeroAndO(MrzRecognizer& r, const MrzCandidate& c);

float bestConfidenceOf(const RecognizedSymbol& s);

}  // namespace mrz_detector

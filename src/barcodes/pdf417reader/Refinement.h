// Turns a detection into upright symbol candidates: crops and turns the image
// around it, finds the guard patterns again, searches the symbol's top and
// bottom, straightens perspective and shear from the guard patterns' outer
// corners and turns a symbol seen upside down.
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <vector>

#include "barcodes/pdf417reader/Records.h"

namespace pdf417reader {

struct RefineParams {
  double dropRatio = 0.2;
  double levelRatio = 0.3;
  int detectSize = 1000;
};

// Receives each candidate as soon as it is made; true stops the refinement
// (the candidates after it are never made).
using CandidateConsumer = std::function<bool(SymbolCandidate&)>;

// The candidates of one detection, in order: the whole image refined as it
// is (when asked and it finds a symbol), else the detection's crop.
bool refineDetection(const RefineParams& params, bool tryWholeImage, const cv::Mat& image,
                     const SymbolRegion& startRegion, const SymbolRegion& stopRegion, const DetectionQuad& detection,
                     const CandidateConsumer& take);
// All the candidates of one detection at once.
bool refineDetection(const RefineParams& params, bool tryWholeImage, const cv::Mat& image,
                     const SymbolRegion& startRegion, const SymbolRegion& stopRegion, const DetectionQuad& detection,
                     std::vector<SymbolCandidate>& candidates);
// Top and bottom rows of the symbol in a full-height strip; false when the
// search finds no extent.
bool findTopBottom(const RefineParams& params, const cv::Mat& strip, int topGuess, int bottomGuess, int& top,
                   int& bottom);
bool rectifyByCorners(const cv::Mat& image, const PositionPDF417& position, std::vector<SymbolCandidate>& candidates);

}  // namespace pdf417reader

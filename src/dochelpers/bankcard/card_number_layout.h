// The card number of a bank card among detected text blocks: the blocks are
// filtered by aspect, clustered into lines, and each line is matched against
// the known number layouts (4-4-4-4 and 4-5-3 digit groups and their merged
// forms); the best geometric agreement decides the layout, and the width of
// the number line gives the image resolution.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "results/result_container.h"

namespace Json {
class Value;
}

// One detected text block (pixels, top-left origin) with its probability.
struct TextBlock {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  float score = 0.0f;
};

// Blocks on one line and their bounding rectangle.
struct TextCluster {
  cv::Rect rect;
  std::vector<TextBlock> blocks;
};

// The number line found on a card.
struct CardNumberResult {
  int32_t x = 0, y = 0, w = 0, h = 0;  // bounding rectangle of the number line
  std::vector<cv::Rect> blocks;        // the blocks of the chosen layout, left to right
  int32_t resolution = 0;              // from the line width; 0 for an unknown layout
  int32_t ccType = 0;                  // layout key 4444 or 453; 0 when none was accepted
  float angle = 0.0f;                  // angle of the line (set by the caller)
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
};

// One group of a layout: the block kind and the space after it in units of
// the mean block height.
struct CardLayoutElement {
  int32_t kind;
  float gap;
};

// Width-to-height ratio of a block of each kind.
inline constexpr std::array<float, 5> kCardBlockAspects = {3.0f, 1.0f, 7.02f, 3.85f, 4.3f};

// The layouts by key, ascending; equal keys keep their order.
std::multimap<int32_t, std::vector<CardLayoutElement>> BuildCardNumberLayouts();

// The main entry: filters the blocks by height and aspect (the kept ones go
// to `kept` when given), clusters them, matches the layouts and sets the
// resolution. Always 0.
int32_t FilterTextBlocksByAspect(const std::vector<TextBlock>& blocks, CardNumberResult& result,
                                 std::vector<TextBlock>* kept = nullptr);
// Groups blocks whose vertical centres and heights agree within the
// tolerances, seeded by the block with most neighbours.
std::vector<TextCluster> ClusterTextBlocks(const std::vector<TextBlock>& blocks, float centreTolerance,
                                           float heightTolerance);
// Tries every layout on every choice of blocks of every cluster and keeps the
// best candidate scoring below 0.4.
void MatchCardNumberLayout(std::vector<TextCluster>& clusters, CardNumberResult& result);
// Geometric disagreement of blocks with a layout (lower is better); false
// when two neighbouring blocks overlap by more than 0.8 block heights.
bool ScoreCardNumberLayout(const CardNumberResult& result, const std::array<float, 5>& aspects,
                           const std::vector<TextBlock>& chosen,
                           const std::vector<CardLayoutElement>& elements, float& score,
                           int32_t& outliers);
// Moves four blocks onto the ideal positions of a four-group layout; false
// when the blocks disagree too much with any one unit size and start.
bool RefitCardNumberGroups(const std::array<float, 5>& aspects,
                           const std::vector<CardLayoutElement>& elements,
                           std::vector<TextBlock>& chosen, float tolerance);
// Mean of the k values closest to the plain mean (all for k 0 or k >= count).
float RobustMean(std::vector<float> values, int32_t k);
// Every k-element combination of 0..n-1 in lexicographic order.
std::vector<std::vector<int32_t>> EnumerateCombinations(int32_t n, int32_t k);

// Asks the text recognition engine (module command 316) for the text blocks
// of the input images. The answer text stays the module's. Always 0.
int32_t DetectCardTextBlocks(const TResultContainerList* input, std::vector<TextBlock>& blocks,
                             char** answer);
// Writes "angle", "w", "ccType" and "center" of the number line.
Json::Value& CardNumberToJson(Json::Value& object, const CardNumberResult& result);
// A copy of the image (grey made colour), flipped vertically, with the
// rectangles drawn.
cv::Mat DrawCardTextBlocks(const cv::Mat& image, const std::vector<cv::Rect>& rects,
                           const cv::Scalar& colour);

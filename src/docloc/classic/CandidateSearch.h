// The line search of the classic document finder and the scoring of its
// candidates: segments from the prepared images, line groups per dominant
// direction, quadrangles from two groups of each kind, their probabilities
// by proportion, size, side coverage and agreement with the MRZ, and the
// selections the detector reports from.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <json/value.h>
#include <opencv2/core/types.hpp>

#include "docloc/module/BoundsConfig.h"
#include "docloc/module/DocumentCandidate.h"
#include "docloc/pipeline/FormatCatalogue.h"
#include "docloc/pipeline/ImagePreparation.h"
#include "docloc/pipeline/LineGeometry.h"

namespace docloc {

// What the search of one call knows (all lengths in work pixels).
struct DetectionContext {
  int32_t resolution = 0;  // working resolution, pixels per metre; 0 unknown
  bool useDpiFromImage = true;
  int32_t minimumSide = 0;
  bool changingDpi = false;
  int32_t width = 0, height = 0;
  std::vector<cv::Point2f> mrzQuadrangle;
  const std::vector<TBoundsResult>* mrzPositions = nullptr;
  const std::vector<TBoundsResult>* mrzPositionsCopy = nullptr;
  bool faceValid = false;
  int32_t faceRect[4] = {0, 0, 0, 0};
  cv::Point2f faceCentre{};
  const BoundsModeParams* params = nullptr;
  const FormatCatalogue* catalogue = nullptr;  // the active formats, for the strict selection
  float coverageHigh = 0.5f, coverageLow = 0.2f;
  bool searchRan = false;
};

struct DirectionLists {
  std::array<std::vector<LineGroup>, 4> groups;  // near, far, border near, border far
  std::vector<int32_t> selectedNear, selectedFar;
};

struct SearchRecord {
  std::vector<CandidatePtr> candidates;
  std::vector<int32_t> within, other;
  std::vector<DirectionGroup> directions;
  std::vector<LineSegment> segments;
  std::vector<DirectionLists> lists;
};

void resetCandidate(DocumentCandidate& candidate);

// Width-to-height ratio of the rectangle a quadrangle (corners in cycle order,
// the first side along the width) shows through a pinhole camera whose axis
// meets the image at `centre`, with the focal length that makes the corners
// a rectangle's. False when no real focal length does (the quadrangle is no
// view of a rectangle from such a camera) or when one pair of sides is
// parallel and the other not (any focal length would do); `focal` is 0 for
// a parallelogram (a view from afar: the ratio is that of its sides).
bool rectifiedAspect(const std::array<cv::Point2f, 4>& corners, cv::Point2f centre, float& ratio, float& focal);
void swapCandidateAxes(DocumentCandidate& candidate);
// True when `page` is one page of the open booklet `spread`: the two share
// the page's side edges across the fold and its outer edge, the page's
// fourth side (the fold, a drawn line) lies about half way across the
// booklet, and the side edges are drawn on along most of the other page.
bool isSpreadHalf(const DocumentCandidate& page, const DocumentCandidate& spread);

// Line search.
// The contour numbers run through `context` across the calls of one
// detection, so that the segments a search takes over from an earlier
// search never share a number with its own.
void gatherSearchLines(const std::vector<const BoundsProcessMode*>& modes, size_t start,
                       std::vector<SearchRecord>& records, ImagesListProcess& images, const BoundsModeParams& params,
                       size_t& next, SegmentContext& context);
int32_t extractContourLines(const std::vector<cv::Mat>& images, const BoundsModeParams& params, double epsilon,
                            std::vector<LineSegment>& segments, SegmentContext& context);
int32_t buildCandidatesFromLines(int32_t minimumLength, SearchRecord& record, const BoundsModeParams& params,
                                 const FormatCatalogue& catalogue, DetectionContext& context);
int32_t enumerateSideQuadruples(const std::vector<const LineGroup*>& first, const std::vector<const LineGroup*>& second,
                                const FormatCatalogue& catalogue, DetectionContext& context, int32_t minimumLength,
                                std::vector<CandidatePtr>& candidates, int32_t allowedBorderSides);
void evaluateQuadrangle(const FormatCatalogue& catalogue, DetectionContext& context, CandidatePtr candidate,
                        std::vector<CandidatePtr>& candidates);
void filterCandidatesByDpiAndAngle(const Json::Value& request, std::vector<CandidatePtr>& candidates, float scale);

// Scoring.
bool checkCandidateSides(DocumentCandidate& candidate, float minimumNoBorder, float minimumWithBorder,
                         bool searchRan, int32_t& count, float& sum);
void scoreCandidates(const std::vector<int32_t>& indices, std::vector<CandidatePtr>& candidates, int32_t mode,
                     const DetectionContext& context);
int32_t countSharedContours(const DocumentCandidate& candidate);
void rateMrzFit(DocumentCandidate& candidate, const DetectionContext& context);
float mrzPositionDistance(const TBoundsResult& position, const DocumentCandidate& candidate);
float mrzBandDistance(const std::array<float, 4>& p, const std::array<float, 4>& q);
void rateCandidatesBySize(const std::vector<int32_t>& indices, std::vector<CandidatePtr>& candidates,
                          std::vector<int32_t>& out, bool mrzFilter);

// Filters; each clears its output and keeps the input order.
void filterByCombinedProbability(float limit, const std::vector<int32_t>& indices,
                                 const std::vector<CandidatePtr>& candidates, std::vector<int32_t>& out);
void filterByMrzFit(const std::vector<int32_t>& indices, const std::vector<CandidatePtr>& candidates,
                    std::vector<int32_t>& out);
void splitByPerspective(float limit, const std::vector<CandidatePtr>& candidates, std::vector<int32_t>& below,
                        std::vector<int32_t>& rest);
void raiseCombinedProbability(float limit, std::vector<CandidatePtr>& candidates);
void topCandidates(size_t n, const std::vector<int32_t>& indices, const std::vector<CandidatePtr>& candidates,
                   std::vector<int32_t>& out);
void nonOverlappingCandidates(const DocumentCandidate& reference, const std::vector<int32_t>& indices,
                              const std::vector<CandidatePtr>& candidates, std::vector<int32_t>& out);
int32_t bestCandidateByCoverage(const std::vector<int32_t>& indices, const std::vector<CandidatePtr>& candidates,
                                int32_t& out);

// Selections.
void selectCandidatesByProportion(const std::vector<int32_t>& indices, std::vector<CandidatePtr>& candidates,
                                  std::vector<int32_t>& out, bool mrz, const DetectionContext& context);
void selectCandidatesByCoverage(const std::vector<int32_t>& indices, std::vector<CandidatePtr>& candidates,
                                std::vector<int32_t>& out, bool mrz, int32_t mode, bool borderFilter, size_t n,
                                const DetectionContext& context);
void selectCandidatesStrict(const std::vector<int32_t>& indices, std::vector<CandidatePtr>& candidates,
                            std::vector<int32_t>& out, bool mrz, const DetectionContext& context);

// Documents of the reference's format and size that do not overlap it or
// each other, best first.
void selectCandidatesWithMrz(const BoundsModeParams& params, const DocumentCandidate& reference,
                             const std::vector<int32_t>& indices, std::vector<CandidatePtr>& candidates,
                             const FormatCatalogue& catalogue, std::vector<int32_t>& out,
                             const DetectionContext& context);

}  // namespace docloc

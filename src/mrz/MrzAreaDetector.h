// Detection of MRZ areas on a page image: resolution adaptation, blob
// extraction on a working image, lines of blobs, per-format line sets and
// combinations, candidate evaluation with the blob filters and the
// segmentation improvement.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "mrz/BlobExtractor.h"
#include "mrz/Classifier.h"
#include "mrz/Geometry.h"
#include "mrz/MrzTypes.h"

namespace mrz_detector {

using LineSet = std::vector<BlobLine>;

struct LineCombination {
  int32_t set = 0;
  std::vector<int32_t> lines;
  float score = 0.0f;
};

class MrzAreaDetector {
 public:
  MrzAreaDetector(std::shared_ptr<MRZDetectorParams> params, Singleton* classifier);

  int detect(const cv::Mat& source, float resolution, const std::vector<MrzFormat>& formats,
             std::vector<MrzCandidate>& candidates);

  float minBlobArea = 0.0f;
  float maxBlobArea = 0.0f;
  std::shared_ptr<MRZDetectorParams> params;
  BlobExtractor extractor;
  Singleton* classifier = nullptr;
  // The turned band of the last line combination evaluated, for the next one
  // at the same angle; cleared by runDetectionPass when it starts and ends.
  BandWarpStore bandWarps;
  // The corners and window levels of the working image a pass extracted its
  // blobs from when that image is the pass's source itself (not resized):
  // a second pass of detect() over the same source (a retry at a larger
  // working size that needs no resizing either) binarises the very same
  // pixels and takes them from here. The image is held so that its bytes
  // stay where they are; detect() clears it when it returns.
  struct SourceCorners {
    cv::Mat image;
    int method = 0;
    CornerStore store;
  } sourceCorners;
};

void adaptToResolution(MRZDetectorParams& params, float resolution, int width, int height);
// Whether detect() works alike given parameters `a` or `b`: they differ at
// most in what adaptToResolution sets afresh when it starts.
bool detectsAlike(const MRZDetectorParams& a, const MRZDetectorParams& b);
int runDetectionPass(MrzAreaDetector& d, const cv::Mat& source, cv::Mat& thresholdMap,
                     const std::vector<MrzFormat>& formats, std::vector<Blob>& remembered,
                     std::vector<MrzCandidate>& candidates);
// With `corners`, the store of `image`'s corners (see CornerStore) both
// extractions take; without, one of their own.
void findBlobs(MrzAreaDetector& d, const std::vector<MrzFormat>& formats, const cv::Mat& image, cv::Mat& thresholdMap,
               float minArea, float maxArea, bool checkCircularity, std::vector<Blob>& blobs,
               BlobDebug* debug = nullptr, CornerStore* corners = nullptr);
void addRememberedBlobs(const std::vector<Blob>& remembered, std::vector<Blob>& blobs);
void dropUnlikelyBlobs(const MrzAreaDetector& d, std::vector<Blob>& blobs);
void findCandidateLines(const MrzAreaDetector& d, const cv::Mat& working, const std::vector<Blob>& blobs,
                        std::vector<BlobLine>& lines);
void cropCandidateFromSource(const cv::Mat& source, MrzCandidate& candidate);

// Line sets and combinations.
int searchFormat(MrzAreaDetector& d, const cv::Mat& source, const cv::Mat& working, const RotationFrame& passFrame,
                 const std::vector<BlobLine>& lines, const std::vector<Blob>& blobs, const MrzFormat& format,
                 MrzCandidate& candidate);
void buildLineSets(MrzAreaDetector& d, const cv::Mat& working, const std::vector<BlobLine>& lines,
                   const std::vector<Blob>& blobs, const MrzFormat& format, std::vector<LineSet>& sets);
void groupParallelLines(const MrzAreaDetector& d, const cv::Mat& working, std::vector<BlobLine> lines,
                        const MrzFormat& format, std::vector<LineSet>& sets);
void splitOverlongLine(const MrzAreaDetector& d, BlobLine& line, const MrzFormat& format, BlobLine& first,
                       BlobLine& second);
void chooseLineCombinations(MrzAreaDetector& d, const cv::Mat& source, const cv::Mat& working,
                            const RotationFrame& passFrame, std::vector<LineSet>& sets, const MrzFormat& format,
                            std::vector<LineCombination>& out);
int classifyLineRole(MrzAreaDetector& d, const cv::Mat& source, const cv::Mat& working, const RotationFrame& passFrame,
                     BlobLine& line, int formatId);

// Candidate evaluation.
int evaluateCombination(MrzAreaDetector& d, const std::vector<LineSet>& sets, const LineCombination& combination,
                        const cv::Mat& working, const MrzFormat& format, MrzCandidate& candidate);
bool checkSymbolSpacing(const MrzAreaDetector& d, const cv::Mat& crop, const MrzFormat& format, float halfDeviation,
                        const std::vector<BlobLine>& lines, float unit);
void sortLinesAndBlobs(std::vector<std::vector<BlobPtr>>& lines);
void flipIfTurned(MrzAreaDetector& d, MrzCandidate& candidate);

// Blob filters.
void filterByDistance(MrzAreaDetector& d, std::vector<BlobLine>& lines, int symbols, float direction,
                      float gapLimit, const cv::Mat& image, bool bridging);
bool findBlobsInPatch(MrzAreaDetector& d, const cv::Mat& patch, float margin, std::vector<Blob>& out);
void filterOnBoundary(std::vector<BlobLine>& lines, int width, int height, float unit);
void filterByColor(const MrzAreaDetector& d, std::vector<BlobLine>& lines, const cv::Mat& image);
void filterByY(const MrzAreaDetector& d, std::vector<BlobLine>& lines);
void filterMRZBlobsBySize(const MrzAreaDetector& d, std::vector<BlobLine>& lines, const cv::Mat& image);
void filterOutlierBlobs(const MrzAreaDetector& d, std::vector<BlobLine>& lines, const cv::Mat& image,
                        bool protectEnds, bool twoSided, bool span);
bool findMissingAtLineEnds(MrzAreaDetector& d, const cv::Mat& image, const MrzFormat& format, float unit,
                           bool earlyExit, std::vector<BlobLine>& lines);
bool findMissingAtLineEndsOfLists(MrzAreaDetector& d, const cv::Mat& image, const MrzFormat& format, float unit,
                                  std::vector<std::vector<BlobPtr>>& lists);

// Segmentation improvement.
void improveSegmentation(MrzAreaDetector& d, MrzCandidate& candidate);
void tryToSplit(MrzCandidate& candidate);
// The character pitch of an area's lines as a straight function of the
// place along them (the blobs' centres, the lines turned level), fitted to
// the steps between neighbouring blobs that are neither a character's
// pieces nor a gap of characters missed; over [first, last], the centres'
// span.
struct PitchAlongLines {
  float atZero = 0.0f;
  float slope = 0.0f;
  float first = 0.0f;
  float last = 0.0f;
  float at(float x) const { return atZero + slope * std::clamp(x, first, last); }
  // The larger pitch of the span's ends over the smaller.
  float growth() const { return std::max(at(first), at(last)) / std::min(at(first), at(last)); }
};
// The fewest steps a pitch is fitted to.
inline constexpr size_t kLeastPitchSteps = 8;
// The growth of the pitch along the lines (a photograph's perspective) from
// which the blobs' common box, of the larger characters' size, overlaps the
// neighbours of the smaller ones.
inline constexpr float kPitchGrowthOfPerspective = 1.15f;
// The least step between two blobs' centres, a share of the pitch there,
// at which they are two characters, not pieces of one.
inline constexpr float kStepOfTwoCharacters = 0.9f;
// False when too few steps fit it or it comes to no positive pitch.
bool pitchAlongLines(const std::vector<std::vector<BlobPtr>>& lines, PitchAlongLines& out);
// Neighbouring blobs of a line whose boxes overlap are united, or one of
// them dropped, as the classifier judges the pair (merged without one).
// With `pitch`, blobs at least kStepOfTwoCharacters of the pitch apart, of
// a line that holds no more blobs than its layout's characters, are left as
// two characters however their boxes overlap.
void uniteBlobs(MrzAreaDetector& d, MrzCandidate& candidate, const PitchAlongLines* pitch = nullptr);
bool findMising(MrzAreaDetector& d, MrzCandidate& candidate);
std::pair<float, float> makeAllBlobsEqual(const MrzAreaDetector& d, std::vector<std::vector<BlobPtr>>& lines);
void removeCoveredBlobs(MrzCandidate& candidate);

}  // namespace mrz_detector

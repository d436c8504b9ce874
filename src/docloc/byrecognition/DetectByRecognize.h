// Deciding among the classic detector's candidates by recognising their
// crops: each check variant proposes a candidate, the whole image, several
// documents or the MRZ-derived document; each proposal is cropped with the
// location module's own command 519 and recognised with the type
// recognition's 2504, both through the module orchestrator, and the most
// confident proposal's results are kept.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core/types.hpp>

#include "docloc/module/DocumentCandidate.h"
#include "docloc/pipeline/FormatCatalogue.h"
#include "results/rcl_holder.h"

namespace bounds::byrecognize {

using common::container::RclHolder;
using docloc::CandidatePtr;

// What detection by recognition keeps in the module between calls.
struct RecognitionState {
  RclHolder results;
  bool resultFound = false;
  bool mrzCandidateUsed = false;
};

struct RecognitionInput {
  RclHolder* page = nullptr;                       // the page's containers with the request (51)
  std::vector<CandidatePtr>* candidates = nullptr;  // work coordinates; proposals are appended
  std::vector<int32_t> considered;
  const docloc::FormatCatalogue* catalogue = nullptr;
  std::vector<cv::Point2f> faceCentres;  // image coordinates
  std::vector<TBoundsResult> mrzPositions, mrzPositionsCopy;
  std::vector<cv::Point2f> mrzQuadrangle;
  int32_t mrzResolution = 0;
  std::vector<int32_t> variants;
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t frame[4] = {0, 0, 0, 0};  // left, top, right, bottom
  float workScale = 1.0f;
};

// Always 0; writes the state and may append candidates.
int32_t detectByRecognize(RecognitionInput& input, RecognitionState& state);

// 0 when the crop of the input's single position (85) was recognised, 2
// otherwise; the output receives the crop's images, the chosen candidates,
// the formats and the position.
int32_t checkCandidateByRecognize(RclHolder& input, RclHolder& output);

// Checks the listed candidates one by one; the result of the last crop, 2
// when none was checked. The best crop's results and index are kept.
int32_t checkCandidateList(std::vector<CandidatePtr>& candidates, RclHolder& page, const std::vector<int32_t>& indices,
                           const std::vector<TBoundsResult>& referenceCopy, float scale, std::vector<int32_t>& chosen,
                           RclHolder& results, bool withFormat, double minProbability, size_t minCount);

// Prunes and extends the variant list after a confident result (the
// smallest chosen probability above 0.8).
void updateRemainingVariants(std::vector<int32_t>& variants, size_t position, int32_t current, int32_t& format,
                             RclHolder& variantResults);

// The indices whose candidate is large enough for the format at the
// minimum resolution (pixels per metre of the work image).
void filterCandidatesByResolution(const std::vector<CandidatePtr>& candidates, const std::vector<int32_t>& indices,
                                  std::vector<int32_t>& out, int32_t format, int32_t minResolution);

// Several documents of one kind on the image; always 0.
int32_t checkMultipleDocuments(std::vector<CandidatePtr>& candidates, RclHolder& page,
                               const std::vector<int32_t>& indices, const std::vector<TBoundsResult>& referenceCopy,
                               std::vector<cv::Point2f> faceCentres, float scale, std::vector<int32_t>& chosen,
                               RclHolder& results, std::vector<int32_t>& failed);
// The document the MRZ gives; always 0. Its results follow T's pages.
int32_t checkMrzDerivedDocument(const TBoundsResult& position, RclHolder& page, RclHolder& results);
// Pool candidates compatible (similar area, no overlap) with the chosen
// ones and with each other.
void selectCompatibleCandidates(const std::vector<CandidatePtr>& candidates, const std::vector<int32_t>& pool,
                                const std::vector<int32_t>& chosen, std::vector<int32_t>& out, float shrink);
// True when a test point of A (corners, their mean, side midpoints; A
// shrunk along its diagonals by the factor) lies strictly inside B.
bool quadOverlaps(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b, float shrink);

using CandidatePair = std::pair<int32_t, int32_t>;

// Two pages of one size side by side sharing an edge (two corners within
// 5 % of the first one's width); with an MRZ the MRZ page comes first.
void buildEdgeSharingPairs(const std::vector<CandidatePtr>& candidates, const std::vector<int32_t>& indices,
                           std::vector<CandidatePair>& out, bool mrzPresent);
// The candidate (work coordinates) of a position derived from the MRZ:
// its geometry scaled by `scale`, its corner deviation, probability 0.8, and
// the MRZ fit (with the MRZ in range) of a position checked against the MRZ
// (status bit 2 or 4).
CandidatePtr mrzDerivedCandidate(const TBoundsResult& position, float scale);
// Pairs of similar area that do not overlap, by the mean probability of the
// two, highest first.
void buildSimilarSizePairs(const std::vector<CandidatePtr>& candidates, const std::vector<int32_t>& first,
                           const std::vector<int32_t>& second, std::vector<CandidatePair>& out, bool mrzPresent);
// Pairs of candidates as the two pages of a spread, each page recognised
// on its own, a later page restricted to the documents the first names;
// always 0.
int32_t checkCandidatePairs(std::vector<CandidatePtr>& candidates, RclHolder& page,
                            const std::vector<cv::Point2f>& faceCentres, const std::vector<CandidatePair>& pairs,
                            const std::vector<TBoundsResult>& referenceCopy, float scale, size_t maxCrops,
                            std::vector<int32_t>& chosen, RclHolder& results, std::vector<int32_t>& failed);

// One candidate spanning a spread, split into its two ID-3 pages: the whole
// image (`fullSplit2`, a third record retrying the first page) or the
// listed spread candidates (`id3x2Split2`); 0 when a candidate gave a
// complete spread, 1 otherwise (the results then empty).
int32_t checkFullImageSplit(std::vector<CandidatePtr>& candidates, RclHolder& page,
                            const std::vector<int32_t>& indices, float scale,
                            const std::vector<cv::Point2f>& mrzQuadrangle, std::vector<int32_t>& chosen,
                            RclHolder& results);
int32_t checkSplitCandidates(std::vector<CandidatePtr>& candidates, RclHolder& page,
                             const std::vector<int32_t>& indices, float scale,
                             const std::vector<cv::Point2f>& mrzQuadrangle, std::vector<int32_t>& chosen,
                             RclHolder& results);

}  // namespace bounds::byrecognize

// Lines of blob centres: Hough voting, least-squares refit in normal form,
// ordering along a line, evenness measures and small blob-set helpers.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "mrz/MrzTypes.h"

namespace mrz_detector {

// The three arrays run in parallel, one entry per sampled angle. Both searches also derive angles
// from step, so the members must not be changed apart from each other.
struct HoughAngleTable {
  explicit HoughAngleTable(float step);
  float step;
  std::vector<float> theta;
  std::vector<float> sinT;
  std::vector<float> cosT;
};

void findBlobLines(const HoughAngleTable& table, const std::vector<Blob>& blobs, int width, int height, float rhoStep,
                   int minVotes, int maxLines, std::vector<BlobLine>& out);
void findBlobLinesInAngleRange(const HoughAngleTable& table, const std::vector<Blob>& blobs, int width, int height,
                               float rhoStep, int minVotes, int maxLines, float lowest, float highest,
                               std::vector<BlobLine>& out);
void orderBlobsAlongLine(BlobLine& line);
void refitLine(BlobLine& line);
// Uses only as many points as the shorter of the two lists has.
void fitLineNormalForm(const std::vector<float>& xs, const std::vector<float>& ys, float& rho, float& theta);
// The result goes into line.spacing, where smaller means more even.
void spacingVariation(BlobLine& line);
void collectBlobsNearLine(BlobLine& line, const std::vector<Blob>& blobs);
bool sameBlobs(const BlobLine& a, const BlobLine& b);
void transformBlob(Blob& blob, const cv::Mat& matrix);
void toAxisAlignedBox(Blob& blob);
bool isBlurred(float threshold, const cv::Mat& image, const std::vector<Blob>& blobs);
// flags gets the shape of lists; true is returned when at least one value was flagged.
bool flagOutliers(double threshold, const std::vector<std::vector<double>>& lists, bool twoSided,
                  std::vector<std::vector<bool>>& flags);
std::string replaceChar(const std::string& text, char ch, char replacement);

}  // namespace mrz_detector

// The card access number: a row of six digits searched in two bands along
// the long edges of the located document and read with the symbol forest.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "dochelpers/imageops/Geometry.h"
#include "mrz/BlobLines.h"
#include "mrz/Geometry.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzAreaDetector.h"
#include "mrz/SymbolImage.h"

namespace mrz_detector {
namespace {

// Returns the upper of the two middle values for an even count (2, 3, 5, 9 gives 5) and 0 for no
// blobs.
float medianRadius(const std::vector<BlobPtr>& blobs) {
  std::vector<float> r;
  for (const auto& b : blobs) r.push_back(b->radius);
  if (r.empty()) return 0.0f;
  std::nth_element(r.begin(), r.begin() + static_cast<long>(r.size() / 2), r.end());
  return r[r.size() / 2];
}

float medianOf(std::vector<float> v) {
  if (v.empty()) return 0.0f;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

void canSearchWindows(const cv::RotatedRect& document, std::vector<cv::RotatedRect>& windows) {
  windows.clear();
  cv::Point2f p[4];
  document.points(p);
  // Gives the corners one fixed turning sense, so that q[3] to q[1] is the same diagonal whichever
  // corner comes first.
  if ((p[1].x - p[0].x) * (p[2].y - p[1].y) - (p[2].x - p[1].x) * (p[1].y - p[0].y) > 0) std::swap(p[1], p[3]);
  const double d1 = cv::norm(p[1] - p[0]);
  const double d2 = cv::norm(p[2] - p[1]);
  cv::Point2f q[4];
  double L = d1, S = d2;
  if (d2 <= d1) {
    std::copy(p, p + 4, q);
  } else {
    q[0] = p[1];
    q[1] = p[2];
    q[2] = p[3];
    q[3] = p[0];
    L = d2;
    S = d1;
  }
  const cv::Size2f size(static_cast<float>(static_cast<int>(L * 0.15 * 8.0)),
                        static_cast<float>(static_cast<int>(S * 0.15 * 3.1)));
  const cv::Point2f documentAxis = getRotatedRectMainAxis(document);
  for (float t : {0.1f, 0.9f}) {
    cv::RotatedRect w(q[3] + t * (q[1] - q[3]), size, document.angle);
    const cv::Point2f axis = getRotatedRectMainAxis(w);
    // A window takes over the document's angle, but its width is the long side while the
    // document's may be the short one. Main axes that disagree show this, and a quarter turn puts
    // the window along the long edge.
    if (std::fabs(documentAxis.dot(axis)) < 0.9f) w.angle += 90.0f;
    windows.push_back(w);
  }
}

// Searches for rows near the direction alpha, gives each the blobs within 1.5 radii, refits it and
// drops near duplicates. One tolerance, a fraction of the square root of the image area, serves as
// both distance bin and merging distance.
void findCanLines(MrzAreaDetector& d, const cv::Mat& working, const std::vector<Blob>& blobs, float alpha,
                  const MrzFormat& format, std::vector<BlobLine>& out) {
  out.clear();
  const MRZDetectorParams& p = *d.params;
  const float b = std::sqrt(static_cast<float>(working.rows) * static_cast<float>(working.cols));
  const float tolerance = b * format.rhoFraction;
  float phi = alpha + static_cast<float>(CV_PI / 2);
  const bool positive = alpha + CV_PI / 2 > 0;
  // Half turns bring the normal's angle into the table's turn, since the search does not wrap; a
  // normal turned by pi still stands for the same direction. For alpha = -2 phi goes from -0.43 to
  // 2.71.
  for (int guard = 0; (phi < 0 || phi > 2 * CV_PI) && guard < 16; ++guard)
    phi += positive ? -static_cast<float>(CV_PI) : static_cast<float>(CV_PI);
  HoughAngleTable table(p.lineAngleTolerance);
  std::vector<BlobLine> lines;
  const float range = p.lineAngleTolerance * format.angleRangeFactor;
  findBlobLinesInAngleRange(table, blobs, working.cols, working.rows, tolerance, format.houghMinVotes,
                            format.houghMaxLines, phi - range, phi + range, lines);
  std::vector<BlobLine> kept;
  for (auto& line : lines) {
    line.blobs.clear();
    const float c = std::cos(line.theta), s = std::sin(line.theta);
    for (const Blob& blob : blobs)
      if (std::fabs(blob.x * c + blob.y * s - line.rho) < 1.5f * blob.radius)
        line.blobs.push_back(std::make_shared<Blob>(blob));
    if (line.blobs.empty()) continue;
    refitLine(line);
    kept.push_back(std::move(line));
  }
  // Of near duplicates the one with the smallest rho survives. A dropped line drops no other: with
  // tolerance 5, rho 10 removes 14 but 18 stays.
  std::stable_sort(kept.begin(), kept.end(), [](const BlobLine& a, const BlobLine& b2) { return a.rho < b2.rho; });
  std::vector<bool> dropped(kept.size(), false);
  for (size_t i = 0; i < kept.size(); ++i) {
    if (dropped[i]) continue;
    // The sine of the difference treats angles pi apart as parallel.
    for (size_t j = i + 1; j < kept.size(); ++j)
      if (std::fabs(kept[i].rho - kept[j].rho) < tolerance &&
          std::fabs(std::sin(kept[i].theta - kept[j].theta)) < std::sin(p.lineAngleTolerance))
        dropped[j] = true;
  }
  for (size_t i = 0; i < kept.size(); ++i)
    if (!dropped[i]) out.push_back(std::move(kept[i]));
}

// Cuts each row at gaps wider than runGapFactor median radii and keeps the runs whose length is
// within runCountTolerance of the expected count. Nine blobs with one wide gap after the third
// give cuts -1, 2, 8, so runs of 3 and 6; for six symbols and a tolerance of 1 only the second
// passes.
void splitCanGroups(std::vector<BlobLine>& lines, const MrzFormat& format, std::vector<BlobLine>& groups) {
  groups.clear();
  for (auto& line : lines) line.countDeviation = static_cast<float>(line.blobs.size()) - format.symbolsPerLine;
  for (auto& line : lines) {
    const float m = medianRadius(line.blobs);
    orderBlobsAlongLine(line);
    const int count = static_cast<int>(line.blobs.size());
    std::vector<int> cuts{-1};
    for (int k = 0; k + 1 < count; ++k)
      if (std::fabs(line.blobs[k]->along - line.blobs[k + 1]->along) > m * format.runGapFactor) cuts.push_back(k);
    if (count >= 2) cuts.push_back(count - 1);
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      const int a = cuts[i], b = cuts[i + 1];
      if (std::fabs(static_cast<float>(b - a - format.symbolsPerLine)) > format.runCountTolerance) continue;
      BlobLine group = line;
      group.blobs.assign(line.blobs.begin() + a + 1, line.blobs.begin() + b + 1);
      group.countDeviation = static_cast<float>(b - a - format.symbolsPerLine);
      groups.push_back(std::move(group));
    }
  }
  // Sorted before the refit, which may drop blobs without updating countDeviation. Runs nearest
  // the expected count come first and so win ties in confidence later.
  std::stable_sort(groups.begin(), groups.end(), [](const BlobLine& a, const BlobLine& b) {
    return std::fabs(a.countDeviation) < std::fabs(b.countDeviation);
  });
  for (auto& g : groups) refitLine(g);
}

// Turns the group level, frames it with a margin, maps the frame back through the inverse and cuts
// the image from the unshrunk crop. The candidate's frame must carry the pass's scale on entry.
// False is returned only for an empty group.
bool buildCanCandidate(MrzAreaDetector& d, const MrzFormat& format, const BlobLine& group, const cv::Mat& working,
                       const cv::Mat& fullCrop, MrzCandidate& candidate) {
  candidate.format = format;
  if (group.blobs.empty()) return false;
  std::vector<BlobLine> lines{group};
  // The group shares its blobs with the row it was cut from, so they are copied before being
  // turned.
  for (auto& b : lines[0].blobs) b = std::make_shared<Blob>(*b);
  const float a = meanLineAngle(lines);
  const float scale = candidate.frame.scale;
  candidate.frame.set(a, working.cols, working.rows);
  candidate.frame.scale = scale;
  rotateLines(lines, candidate.frame.forward, working.cols, working.rows, a, candidate.frame.diagonal);
  std::vector<BlobPtr> blobs;
  std::vector<float> widths, heights;
  for (const auto& b : lines[0].blobs) {
    blobs.push_back(std::make_shared<Blob>(*b));
    if (b->points.size() >= 3) {
      widths.push_back(std::fabs(b->points[0].x - b->points[2].x));
      heights.push_back(std::fabs(b->points[0].y - b->points[2].y));
    }
  }
  candidate.symbolWidth = static_cast<float>(static_cast<int>(medianOf(widths)));
  candidate.symbolHeight = static_cast<float>(static_cast<int>(medianOf(heights)));
  candidate.meanDeviation = std::fabs(static_cast<float>(format.symbolsPerLine) - static_cast<float>(blobs.size()));
  const float o = medianRadius(blobs);
  candidate.unitSize = o;
  float minx = FLT_MAX, maxx = -FLT_MAX, miny = FLT_MAX, maxy = -FLT_MAX;
  for (const auto& b : blobs) {
    minx = std::min(minx, b->x);
    maxx = std::max(maxx, b->x);
    miny = std::min(miny, b->y);
    maxy = std::max(maxy, b->y);
  }
  const float A = o * format.marginFactor;
  const cv::Rect rect(static_cast<int>(minx - o - A), static_cast<int>(miny - o - A),
                      static_cast<int>(maxx + o + A) - static_cast<int>(minx - o - A),
                      static_cast<int>(maxy + o + A) - static_cast<int>(miny - o - A));
  const cv::Point2f origin(static_cast<float>(rect.x), static_cast<float>(rect.y));
  for (auto& b : blobs) {
    b->x -= origin.x;
    b->y -= origin.y;
    for (auto& pt : b->points) pt -= origin;
  }
  candidate.frame.shift = origin;
  candidate.blobLines = {blobs};
  cv::perspectiveTransform(rectCorners(rect), candidate.polygon, candidate.frame.inverse);
  candidate.tightPolygon = candidate.polygon;
  // The polygon is in pixels of the shrunk image; a scale of 0.5 enlarges it by 2 to fit fullCrop,
  // so this must precede the cropping.
  candidate.scale(1.0f / (scale > 0 ? scale : 1.0f));
  cropCandidateFromSource(fullCrop, candidate);
  flipIfTurned(d, candidate);
  return true;
}

void setCanBlobAreaBounds(MrzAreaDetector& d, const cv::Mat& working) {
  const MRZDetectorParams& p = *d.params;
  const float area = static_cast<float>(working.rows) * static_cast<float>(working.cols);
  d.minBlobArea = area * 35.0f * static_cast<float>(p.minBlobAreaFraction);
  d.maxBlobArea = area * 6.0f * static_cast<float>(p.maxBlobAreaFraction);
}

// Looks for missed digits in the gaps of a short row through the bridging of filterByDistance,
// which may also strip small runs at the ends. Without an image only the stripping is done.
void completeShortCanRow(MrzAreaDetector& d, const MrzFormat& format, MrzCandidate& candidate) {
  if (candidate.blobLines.empty() || static_cast<int>(candidate.blobLines[0].size()) >= format.symbolsPerLine)
    return;
  BlobLine line;
  line.blobs = candidate.blobLines[0];
  std::vector<BlobLine> one{line};
  filterByDistance(d, one, format.symbolsPerLine, 0.0f, 3.0f * candidate.unitSize, candidate.image, true);
  candidate.blobLines[0] = one[0].blobs;
}

// Reads each group as a candidate and keeps the reading with the highest minConfidence. An early
// return leaves digits alone, but once the groups are read digits is overwritten, with an empty
// string if none passed.
void recognizeCanCandidates(MrzAreaDetector& d, std::vector<Blob>& blobs, const MrzFormat& format,
                            const cv::Mat& working, const cv::RotatedRect& window, const RotationFrame& passFrame,
                            const cv::Mat& fullCrop, std::string& digits) {
  if (static_cast<int>(blobs.size()) < format.minLineBlobs) return;
  std::vector<BlobLine> lines;
  findCanLines(d, working, blobs, window.angle * static_cast<float>(CV_PI) / 180.0f, format, lines);
  if (lines.empty()) return;
  if (medianHalfSpacing(lines) <= 0) return;
  filterMRZBlobsBySize(d, lines, working);
  std::vector<BlobLine> groups;
  splitCanGroups(lines, format, groups);
  std::vector<MrzCandidate> kept;
  for (const auto& group : groups) {
    MrzCandidate candidate;
    candidate.frame = passFrame;
    if (!buildCanCandidate(d, format, group, working, fullCrop, candidate)) continue;
    completeShortCanRow(d, format, candidate);
    kept.push_back(std::move(candidate));
  }
  float best = 0.0f;
  std::string found;
  for (auto& candidate : kept) {
    if (candidate.image.empty()) continue;
    MrzRecognizer r(d.params->mode, d.classifier);
    const int status = recognizeMrzArea(r, candidate, true);
    if (status != 0 && status != 2) continue;
    const float confidence = r.result.minConfidence();
    if (!(confidence > 0.85f && confidence > best)) continue;
    std::string reading;
    bool allDigits = true;
    for (const auto& line : r.result.lines)
      for (const auto& s : line) {
        // A symbol without candidates becomes a zero character, fails the digit test and rejects
        // the whole reading; the letter O is read as 0.
        char ch = s.candidates.empty() ? '\0' : s.candidates[0].code;
        if (ch == 'O') ch = '0';
        if (ch < '0' || ch > '9') allDigits = false;
        reading += ch;
      }
    if (!allDigits || reading.empty()) continue;
    found = reading;
    best = confidence;
  }
  digits = found;
}

// Crops the window, shrinks it to maxImageSide, extracts blobs and reads them. p refers to the
// detector's own parameters, so the adaptation and the retry offset outlive this call.
void detectCanInWindow(MrzAreaDetector& d, const cv::Mat& image, float resolution, const cv::RotatedRect& window,
                       std::string& digits) {
  MRZDetectorParams& p = *d.params;
  adaptToResolution(p, resolution, image.cols, image.rows);
  const cv::Rect box = clipBox(window.boundingRect(), image.size());
  if (box.empty()) return;
  const cv::Mat crop = image(box);
  const int longer = std::max(crop.cols, crop.rows);
  float l = 1.0f;
  cv::Mat working = crop;
  // For a crop of 2000 by 600 and a limit of 1000, l is 0.5 and the working image 1000 by 300.
  // Without shrinking, working shares the crop's pixels.
  if (p.maxImageSide < longer) {
    l = static_cast<float>(p.maxImageSide) / static_cast<float>(longer);
    cv::resize(crop, working,
               cv::Size(static_cast<int>(l * static_cast<float>(crop.cols)),
                        static_cast<int>(l * static_cast<float>(crop.rows))),
               0, 0, cv::INTER_LINEAR);
  }
  if (working.empty()) return;
  RotationFrame passFrame;
  passFrame.scale = l;
  passFrame.width = working.cols;
  passFrame.height = working.rows;
  // The box origin is taken off before scaling: centre x 700 with box x 200 and l 0.5 becomes 250.
  const cv::RotatedRect local(cv::Point2f((window.center.x - static_cast<float>(box.x)) * l,
                                          (window.center.y - static_cast<float>(box.y)) * l),
                              cv::Size2f(static_cast<float>(static_cast<int>(l * window.size.width)),
                                         static_cast<float>(static_cast<int>(l * window.size.height))),
                              window.angle);
  const MrzFormat format = makeMrzFormat(4);
  // The detector keeps the bounds: the search for blobs in the gaps of a
  // short row reads them.
  setCanBlobAreaBounds(d, working);
  const float minArea = d.minBlobArea, maxArea = d.maxBlobArea;
  std::vector<Blob> blobs;
  bool large = false;
  d.extractor.checkCircularity = true;
  cv::Mat map;
  // A second extraction at another offset binarises the same image: it
  // takes the corners and window levels the first found.
  CornerStore corners;
  extractBlobs(d.extractor, large, working, blobs, map, minArea, maxArea, p.extractionOffset, 0.0f, true,
               p.extractionType, nullptr, &corners);
  recognizeCanCandidates(d, blobs, format, working, local, passFrame, crop, digits);
  // A second try is made only when nothing was read although there are more than
  // maxBlobsBeforeRetry blobs.
  if (digits.empty() && static_cast<int>(blobs.size()) > format.maxBlobsBeforeRetry) {
    p.extractionOffset = static_cast<int32_t>(format.retryExtractionOffset);
    blobs.clear();
    cv::Mat map2;
    extractBlobs(d.extractor, large, working, blobs, map2, minArea, maxArea, p.extractionOffset, 0.0f, true,
                 p.extractionType, nullptr, &corners);
    recognizeCanCandidates(d, blobs, format, working, local, passFrame, crop, digits);
  }
}

// Searches both windows of the document; the last one to give a reading wins, and digits stays as
// it was when neither does.
void detectCanInDocument(MrzAreaDetector& d, const cv::Mat& image, float resolution, const cv::RotatedRect& document,
                         std::string& digits) {
  cv::Mat working = image;
  cv::RotatedRect rect = document;
  // Mirroring the rows mirrors the rectangle too: with 800 rows, y 300 becomes 500 and an angle of
  // 10 becomes 350.
  if (d.params->flipInput) {
    working = flipRows(image);
    rect = cv::RotatedRect(cv::Point2f(document.center.x, static_cast<float>(image.rows) - document.center.y),
                           document.size, 360.0f - document.angle);
  }
  std::vector<cv::RotatedRect> windows;
  canSearchWindows(rect, windows);
  for (const auto& w : windows) {
    std::string found;
    detectCanInWindow(d, working, resolution, w, found);
    if (!found.empty()) digits = found;
  }
}

}  // namespace mrz_detector

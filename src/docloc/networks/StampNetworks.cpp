/*
 * Carries an image into each of three stamp networks and the answer back to image coordinates
 * along one path: warp the image to the network's input size, pack it as tensor data, run the
 * network, then undo the warp with the inverse matrix. That matrix waits in a member between the
 * first and last step, so an object handles one image at a time and the warp must precede the
 * decoding. The free functions at the top hold the steps that the classes share. Each process
 * method returns 0 or 2 and turns exceptions into 2.
 */
#include "docloc/networks/StampNetworks.h"

#include <cmath>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "results/image_geometry.h"

namespace nuvex {

std::vector<std::vector<cv::Point2f>> splitToPoints(const std::vector<float>& values, size_t rows, size_t rowLength) {
  std::vector<std::vector<cv::Point2f>> out;
  // The exact size check keeps every index below in range. No rows also gives an empty list, which
  // postprocess counts as a match for zero scores.
  if (values.empty() || rows == 0 || values.size() != rows * rowLength) return out;
  out.reserve(rows);
  for (size_t r = 0; r < rows; ++r) {
    std::vector<cv::Point2f> points;
    // An odd last value of a row has no partner and is dropped. A row of 8 values gives 4 points.
    for (size_t k = 0; k + 1 < rowLength; k += 2)
      points.emplace_back(values[r * rowLength + k], values[r * rowLength + k + 1]);
    out.push_back(std::move(points));
  }
  return out;
}

// Shifts and scales x and y independently. For a rectangle with corners at x = 100 and x = 300,
// the mean is 200 and the deviation 100, so with scale 80 they land 80 pixels left and right of
// the network's centre.
std::vector<cv::Point2f> normalizeLandmarks(const std::vector<cv::Point2f>& points, int32_t scale, cv::Size network) {
  if (points.empty()) return {};
  cv::Mat xs(static_cast<int>(points.size()), 1, CV_64F), ys(static_cast<int>(points.size()), 1, CV_64F);
  for (size_t i = 0; i < points.size(); ++i) {
    xs.at<double>(static_cast<int>(i)) = points[i].x;
    ys.at<double>(static_cast<int>(i)) = points[i].y;
  }
  cv::Scalar mx, sx, my, sy;
  cv::meanStdDev(xs, mx, sx);
  cv::meanStdDev(ys, my, sy);
  const float ix = static_cast<float>(1.0 / sx[0]), iy = static_cast<float>(1.0 / sy[0]);
  const float s = static_cast<float>(scale);
  std::vector<cv::Point2f> out;
  out.reserve(points.size());
  for (const cv::Point2f& p : points)
    out.emplace_back((p.x - static_cast<float>(mx[0])) * s * ix + network.width * 0.5f,
                     (p.y - static_cast<float>(my[0])) * s * iy + network.height * 0.5f);
  return out;
}

std::vector<float> imageToFloatBlob(cv::Mat& image, int32_t channels, bool channelsLast) {
  std::vector<float> blob;
  if (image.empty() || image.channels() != channels) return blob;
  // The factor 1.0 leaves the value range as it was: 8-bit input stays 0 to 255. The conversion
  // and the channel swap change the caller's image, so pass a working copy.
  if (image.type() != CV_32FC3) image.convertTo(image, CV_MAKETYPE(CV_32F, image.channels()), 1.0, 0.0);
  if (image.channels() == 3) cv::cvtColor(image, image, cv::COLOR_BGR2RGB);
  matsToTensorData({image}, blob, channelsLast);
  return blob;
}

cv::Mat binarizeStampChannel(const cv::Mat& map, int32_t channels) {
  if (map.empty()) return {};
  cv::Mat m;
  // Zeroes the other channels and stretches channel 1 to 0..255 for the threshold below. A
  // probability of 0.6 becomes 153 and passes, 0.58 becomes about 148 and does not.
  cv::multiply(map, cv::Scalar(0, 255, 0, 0), m);
  cv::threshold(m, m, 150, 255, cv::THRESH_BINARY);
  // Grows each stamp area by two pixels on every side and closes narrow gaps. It runs at network
  // resolution, so the growth in image pixels depends on the warp back.
  cv::dilate(m, m, cv::Mat::ones(5, 5, CV_8U));
  if (m.channels() != channels) return {};
  m.convertTo(m, CV_MAKETYPE(CV_8U, m.channels()));
  return m;
}

cv::Mat segmentationToMask(const std::vector<std::vector<float>>& outputs, const SegmentationGeometry& g,
                           std::vector<StampQuadrangle>* quadrangles) {
  if (outputs.empty()) return {};
  cv::Mat map;
  outputToMat(outputs, g.netWidth, g.netHeight, g.channels, g.channelsLast, map);
  if (map.empty()) return {};
  const cv::Mat binary = binarizeStampChannel(map, g.channels);
  // g.transform leads from image to network, so it has to be the one used for the input that
  // produced these outputs.
  const cv::Mat inverse = invertMatrix(g.transform);
  cv::Mat mask = WarpMaskBack(binary, inverse, {g.netWidth, g.netHeight}, {g.imageWidth, g.imageHeight});
  // Without a usable mask the caller's list is left untouched; it is cleared only once regions are
  // about to be searched.
  if (quadrangles != nullptr && !mask.empty() && mask.channels() > 1) {
    std::vector<cv::Mat> planes;
    cv::split(mask, planes);
    // The product is formed in double so that large images cannot overflow an int. A 1000 x 800
    // image gives a limit of 40000 pixels.
    const auto minArea = static_cast<int32_t>(static_cast<double>(g.imageWidth) * g.imageHeight * 0.05);
    quadrangles->clear();
    for (const cv::RotatedRect& r : FindStampRegions(planes[1], minArea)) {
      cv::Point2f corners[4];
      r.points(corners);
      quadrangles->push_back({corners[0], corners[1], corners[2], corners[3]});
    }
  }
  return mask;
}

namespace {

// Call this before preprocessing, which reads the network size and channels from the geometry. The
// old matrix is released so that none from an earlier image remains.
void fillGeometry(const DnnHolder& holder, const cv::Mat& image, SegmentationGeometry& g) {
  g.netWidth = holder.netInputWidth;
  g.netHeight = holder.netInputHeight;
  g.channels = holder.inputChannels;
  g.channelsLast = holder.channelsLast;
  g.imageWidth = image.cols;
  g.imageHeight = image.rows;
  g.transform.release();
}

}  // namespace

namespace stamps_detector {

StampsDetector::StampsDetector() : DnnHolder("DNNBD.dat", "EuropeanStamps", "detector", 1, 2, 3) {}

int StampsDetector::preprocess(const cv::Mat& image, std::vector<uint8_t>& blob) {
  blob.clear();
  cv::Mat letterboxed;
  // Kept as a member because postprocess inverts it to bring the landmarks back onto the same
  // image.
  inputTransform = WarpImageWithBorder(image, {netInputWidth, netInputHeight}, letterboxed, cv::Scalar::all(0));
  if (inputTransform.empty() || letterboxed.empty() || letterboxed.channels() != inputChannels) return 2;
  matsToByteTensorData({letterboxed}, blob, channelsLast);
  return blob.empty() ? 2 : 0;
}

// Reads output 0 as boxes, 1 as scores and 2 as landmarks; the number of scores sets the number of
// rows. With 5 scores, 20 box values and 40 landmark values are required. The boxes serve only
// this consistency check. Results are appended, so process empties the list first.
int StampsDetector::postprocess(const std::vector<std::vector<float>>& outputs,
                                std::vector<StampQuadrangle>& quadrangles) {
  if (outputs.size() < 3) return 2;
  const cv::Mat inverse = invertMatrix(inputTransform);
  if (inverse.empty()) return 2;
  const size_t n = outputs[1].size();
  const auto boxes = splitToPoints(outputs[0], n, static_cast<size_t>(boxRowLength));
  const auto landmarks =
      splitToPoints(outputs[2], n, static_cast<size_t>(boxRowLength) * static_cast<size_t>(landmarkMultiplier));
  if (boxes.size() != n || landmarks.size() != n) return 2;
  for (size_t i = 0; i < n; ++i) {
    // A score equal to the threshold is kept.
    if (scoreThreshold > outputs[1][i]) continue;
    std::vector<cv::Point2f> back;
    cv::perspectiveTransform(landmarks[i], back, inverse);
    if (back.size() != 4) continue;
    // Corner 0 stays first and the other three are reversed, which flips the direction around the
    // quadrangle.
    quadrangles.push_back({back[0], back[3], back[2], back[1]});
  }
  return 0;
}

int StampsDetector::process(const cv::Mat& image, std::vector<StampQuadrangle>& quadrangles) {
  common::log::function_scope fs_("nuvex::stamps_detector::StampsDetector::process");
  quadrangles.clear();
  try {
    if (image.empty()) {
      fs_.log(common::log::level::Error, "Error! Empty input image.");
      return 2;
    }
    std::vector<uint8_t> blob;
    if (!runner || preprocess(image, blob) != 0) {
      fs_.log(common::log::level::Error, "Error! Empty input blob has been recieved.");
      return 2;
    }
    std::vector<std::vector<float>> outputs;
    fs_.log("StampsDetector runner: start.");
    runner->run(batchValue, std::vector<std::vector<uint8_t>>{std::move(blob)}, outputs);
    fs_.log("StampsDetector runner: finish.");
    if (outputs.empty()) {
      fs_.log(common::log::level::Error, "Error! Stamps detector outputs are empty.");
      return 2;
    }
    return postprocess(outputs, quadrangles) != 0 ? 2 : 0;
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "Caught exception while running stamps detector NN: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "Caught exception while running stamps detector NN.");
  }
  // An exception may come after some quadrangles were added; a failed call must not hand out a
  // partial list.
  quadrangles.clear();
  return 2;
}

}  // namespace stamps_detector

namespace stamps_segmentator {

StampsSegmentator::StampsSegmentator() : DnnHolder("DNNBD.dat", "EuropeanStamps", "segmentator", 2, 3, 1) {}

// Needs geometry's network size and channels filled in beforehand, and leaves the transform there
// for segmentationToMask.
int StampsSegmentator::preprocess(const cv::Mat& image, const StampQuadrangle& quadrangle, std::vector<float>& blob) {
  blob.clear();
  if (image.empty() || quadrangle.size() != 4) return 2;
  const cv::Size network(geometry.netWidth, geometry.netHeight);
  const std::vector<cv::Point2f> target = normalizeLandmarks(quadrangle, landmarkScale, network);
  // The target is the quadrangle scaled and shifted per axis, so this matrix does just that: a
  // tilted stamp is not turned upright, only centred and brought to a standard spread.
  geometry.transform = cv::getPerspectiveTransform(quadrangle, target);
  cv::Mat warped;
  cv::warpPerspective(image, warped, geometry.transform, network, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                      cv::Scalar::all(0));
  blob = imageToFloatBlob(warped, geometry.channels, geometry.channelsLast);
  return blob.empty() ? 2 : 0;
}

int StampsSegmentator::process(const cv::Mat& image, const std::vector<StampQuadrangle>& landmarks, cv::Mat& mask) {
  common::log::function_scope fs_("nuvex::stamps_detector::StampsSegmentator::process");
  try {
    if (image.empty() || landmarks.empty()) {
      fs_.log(common::log::level::Error, "Error! Empty input image or empty previous step results.");
      return 2;
    }
    fillGeometry(*this, image, geometry);
    // Each pass overwrites the transform and the mask; masks are not merged. One failing
    // quadrangle ends the whole call, and mask may then still hold an earlier result, so read it
    // only after a 0.
    for (const StampQuadrangle& q : landmarks) {
      if (static_cast<int32_t>(q.size()) != landmarkCount) {
        fs_.log(common::log::level::Error, "Error! Empty landmarks vector.");
        return 2;
      }
      std::vector<float> blob;
      if (!runner || preprocess(image, q, blob) != 0) {
        fs_.log(common::log::level::Error, "Error! Empty input blob has been recieved.");
        return 2;
      }
      std::vector<std::vector<float>> outputs;
      fs_.log("StampsSegmentator runner: start.");
      runner->run(batchValue, std::vector<std::vector<float>>{std::move(blob)}, {}, outputs);
      fs_.log("StampsSegmentator runner: finish.");
      if (outputs.empty()) {
        fs_.log(common::log::level::Error, "Error! Stamps detector outputs are empty.");
        return 2;
      }
      mask = segmentationToMask(outputs, geometry, nullptr);
      if (mask.empty()) return 2;
    }
    return 0;
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "Caught exception while running stamps segmentator NN: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "Caught exception while running stamps segmentator NN.");
  }
  return 2;
}

}  // namespace stamps_segmentator

namespace rus_stamps_segmentator {

StampsSegmentator::StampsSegmentator() : DnnHolder("DNNBD.dat", "RussianStamps", "segmentator", -1, -1, -1) {}

// Every step is a rotation of the list, so the direction around the quadrangle never changes. A
// 100 wide, 200 high upright box ends as its bottom edge followed by its top edge.
void normalizeCornerOrder(StampQuadrangle& q) {
  if (q.size() != 4) return;
  q = {q[2], q[3], q[0], q[1]};
  auto length = [](const cv::Point2f& a, const cv::Point2f& b) {
    return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
  };
  // Turning by one makes the shorter edge the first. The swaps below turn by two, which puts the
  // opposite edge first and so keeps this choice for a rectangle.
  if (length(q[0], q[1]) > length(q[1], q[2])) q = {q[1], q[2], q[3], q[0]};
  if (q[0].x > q[2].x) {
    std::swap(q[0], q[2]);
    std::swap(q[1], q[3]);
  }
  // Image y grows downwards, so this puts the lower edge first and overrides the left-right choice
  // above. That choice stands only when both edges are equally high, as in a box 200 wide and 100
  // high, which starts with its left edge.
  if (q[2].y + q[3].y > q[0].y + q[1].y) {
    std::swap(q[0], q[2]);
    std::swap(q[1], q[3]);
  }
}

int StampsSegmentator::process(const cv::Mat& image, cv::Mat& mask, std::vector<StampQuadrangle>& quadrangles) {
  common::log::function_scope fs_("nuvex::rus_stamps_segmentator::StampsSegmentator::process");
  quadrangles.clear();
  try {
    if (image.empty()) {
      fs_.log(common::log::level::Error, "Error! Empty input image.");
      return 2;
    }
    fillGeometry(*this, image, geometry);
    cv::Mat letterboxed;
    // Must follow fillGeometry, which supplies the network size and releases the transform.
    geometry.transform =
        WarpImageWithBorder(image, {geometry.netWidth, geometry.netHeight}, letterboxed, cv::Scalar::all(0));
    std::vector<float> blob;
    if (!geometry.transform.empty() && !letterboxed.empty())
      blob = imageToFloatBlob(letterboxed, geometry.channels, geometry.channelsLast);
    if (blob.empty() || !runner) {
      fs_.log(common::log::level::Error, "Error! Empty input blob has been received.");
      return 2;
    }
    std::vector<std::vector<float>> outputs;
    fs_.log("StampsSegmentator runner: start.");
    runner->run(batchValue, std::vector<std::vector<float>>{std::move(blob)}, {}, outputs);
    fs_.log("StampsSegmentator runner: finish.");
    if (outputs.empty()) {
      fs_.log(common::log::level::Error, "Error! Russian registration stamps segmentator outputs are empty.");
      return 2;
    }
    mask = segmentationToMask(outputs, geometry, &quadrangles);
    if (mask.empty()) return 2;
    // Regions arrive in the corner order of cv::RotatedRect, which depends on the angle, hence the
    // reordering.
    for (StampQuadrangle& q : quadrangles) normalizeCornerOrder(q);
    return 0;
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error,
            "Caught exception while running russian registration stamps segmentator NN: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "Caught exception while running russian registration stamps segmentator NN.");
  }
  quadrangles.clear();
  return 2;
}

}  // namespace rus_stamps_segmentator

}  // namespace nuvex

// Channel model fits and point mapping.
#include "calibration/geometry/RTransModel.h"

#include <chrono>

#include <opencv2/calib3d.hpp>

#include "calibration/geometry/CalibrationLog.h"

namespace calibration {

namespace {

// Fits a channel model by treating matched point lists as one view of a flat target and letting
// OpenCV solve a camera with rational distortion. Both initCalibrateData overloads go through the
// same steps: acceptInput rejects unusable lists, prepare builds the single view and drops the old
// maps, calibrationRun solves, and adopt stores the result. mapPoints then applies a fitted model
// by projecting points with those parameters. The solver reports trouble by throwing, and the fits
// turn that into the code 2, while mapPoints answers with its input.
struct RunResult {
  double error = 0.0;
  cv::Mat camera, dist, rvec, tvec;
};

RunResult calibrationRun(const std::vector<std::vector<cv::Point3f>>& object,
                         const std::vector<std::vector<cv::Point2f>>& image, cv::Size size, int32_t cycles,
                         double epsilon) {
  // No intrinsic guess flag is passed, so the solver makes its own starting camera, which it can
  // do only for a planar target; the z of 0 set in prepare provides that.
  RunResult r;
  r.camera = cv::Mat::eye(3, 3, CV_64F);
  std::vector<cv::Mat> rvecs, tvecs;
  const auto start = std::chrono::steady_clock::now();
  // The criteria are joined, so a run ends at whichever comes first: the iteration count or a
  // change below epsilon.
  r.error = cv::calibrateCamera(object, image, size, r.camera, r.dist, rvecs, tvecs, cv::CALIB_RATIONAL_MODEL,
                                cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, cycles, epsilon));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  logInfo("--- CalcParamc(Cycles = {}; Epsilon = {}): Error = {}; Time = {}", cycles, epsilon, r.error,
          static_cast<long long>(ms));
  // Fourteen coefficients, the thin-prism and tilt terms staying 0.
  cv::Mat dist = cv::Mat::zeros(1, 14, CV_64F);
  // The solver may return a row or a column and fewer than fourteen values; the reshape gives one
  // row, and the loop copies what is there over the zeros.
  const cv::Mat flat = r.dist.reshape(1, 1);
  for (int i = 0; i < std::min(flat.cols, 14); ++i) dist.at<double>(0, i) = flat.at<double>(0, i);
  r.dist = dist;
  r.rvec = cv::Mat(1, 1, CV_64FC3);
  r.tvec = cv::Mat(1, 1, CV_64FC3);
  // There is one view, so only element 0 is read. Both vectors are kept as a single three-channel
  // double element, the layout that the fixed fit reads back as a Vec3d.
  if (!rvecs.empty()) {
    const cv::Mat rv = rvecs[0].reshape(1, 3), tv = tvecs[0].reshape(1, 3);
    r.rvec.at<cv::Vec3d>(0, 0) = cv::Vec3d(rv.at<double>(0), rv.at<double>(1), rv.at<double>(2));
    r.tvec.at<cv::Vec3d>(0, 0) = cv::Vec3d(tv.at<double>(0), tv.at<double>(1), tv.at<double>(2));
  }
  return r;
}

bool acceptInput(const std::vector<cv::Point2f>& base, const std::vector<cv::Point2f>& other, cv::Size size) {
  return !base.empty() && base.size() == other.size() && size.width >= 1 && size.height >= 1;
}

void prepare(RTransModel& model, const std::vector<cv::Point2f>& base, const std::vector<cv::Point2f>& other,
             cv::Size size, std::vector<std::vector<cv::Point3f>>& object,
             std::vector<std::vector<cv::Point2f>>& image) {
  // The cell maps belong to the previous parameters and would no longer match the new fit.
  clearMaps(model);
  model.calibrationWidth = size.width;
  model.calibrationHeight = size.height;
  object.assign(1, {});
  for (const auto& p : base) object[0].emplace_back(p.x, p.y, 0.0f);
  image.assign(1, other);
}

// Mat assignment shares its buffer, so each matrix is cloned. The fits call this after their last
// run, so a throwing run stores no partial result.
void adopt(RTransModel& model, const RunResult& r) {
  model.rmsError = r.error;
  model.cameraMatrix = r.camera.clone();
  model.distCoeffs = r.dist.clone();
  model.rvec = r.rvec.clone();
  model.tvec = r.tvec.clone();
}

}  // namespace

int32_t RTransCorrector::initCalibrateData(RTransModel& model, const std::vector<cv::Point2f>& base,
                                           const std::vector<cv::Point2f>& other, cv::Size size, double threshold,
                                           int32_t* runs) {
  if (!acceptInput(base, other, size)) return 2;
  std::vector<std::vector<cv::Point3f>> object;
  std::vector<std::vector<cv::Point2f>> image;
  prepare(model, base, other, size, object, image);
  model.cameraMatrix = cv::Mat::eye(3, 3, CV_64F);
  static const int32_t kCycles[7] = {10, 20, 30, 50, 100, 150, 200};
  int32_t made = 0;
  try {
    RunResult last;
    double previousError = 0.0;  // e(-1)
    double previousGain = 0.0;   // d(j-1)
    int32_t cycles = kCycles[0];
    bool done = false;
    // Raises the iteration count until the error is good or has stopped improving. The first gain
    // is 0 minus the error, hence negative, so at the second run the threshold alone decides: with
    // threshold 1.0 and errors 0.8 then 0.7, the stored gain is -0.8 and the search ends there as
    // done.
    for (int32_t j = 0; j < 7; ++j) {
      cycles = kCycles[j];
      last = calibrationRun(object, image, size, cycles, 0.0001);
      ++made;
      const double gain = previousError - last.error;
      if (j == 0) previousGain = gain;
      if (j >= 1) {
        if (last.error < threshold && previousGain < 0.00001) {
          done = true;
          break;
        }
        previousGain = gain;
        // A stall below 2.0 leaves done false, so the finer epsilons are still tried with the
        // iteration count reached here.
        if (last.error < 2.0 && gain < 0.00001) break;
      }
      previousError = last.error;
    }
    if (!done) {
      // Each finer epsilon is compared with the error of the run before it, starting from the last
      // run of the first stage.
      double before = last.error;
      static const double kEpsilons[3] = {0.00001, 0.000001, 0.0000001};
      for (double eps : kEpsilons) {
        last = calibrationRun(object, image, size, cycles, eps);
        ++made;
        if (last.error < threshold) break;
        if (last.error < 2.0 && before - last.error < 0.00001) break;
        before = last.error;
      }
    }
    adopt(model, last);
  } catch (const cv::Exception& e) {
    // The matrix library refuses the points (too few, degenerate): the fit
    // answers 2 as for unusable lists instead of throwing out of the
    // calibration; the model keeps what the preparation set, and the caller
    // finds the model missing through hasModelsFor.
    logInfo("RTransCorrector::initCalibrateData: fit failed: {}", e.what());
    if (runs) *runs = made;
    return 2;
  }
  if (runs) *runs = made;
  return 0;
}

int32_t RTransCorrector::initCalibrateData(RTransModel& model, const std::vector<cv::Point2f>& base,
                                           const std::vector<cv::Point2f>& other, cv::Size size, double epsilon,
                                           double& improvement) {
  if (!acceptInput(base, other, size)) return 2;
  std::vector<std::vector<cv::Point3f>> object;
  std::vector<std::vector<cv::Point2f>> image;
  prepare(model, base, other, size, object, image);
  try {
    RunResult r = calibrationRun(object, image, size, 1000, epsilon);
    // Must be computed before adopt overwrites rmsError. A model without an earlier error reports
    // the whole new error; otherwise 0.5 followed by 0.4 gives 0.1, and a worse fit gives a
    // negative value.
    improvement = model.rmsError <= 0.0 ? r.error : model.rmsError - r.error;
    // A reference into r.tvec, so taking off the global shift changes what adopt stores.
    cv::Vec3d& t = r.tvec.at<cv::Vec3d>(0, 0);
    t[0] -= model.globalShift.x;
    t[1] -= model.globalShift.y;
    adopt(model, r);
  } catch (const cv::Exception& e) {
    logInfo("RTransCorrector::initCalibrateData: fit failed: {}", e.what());
    return 2;
  }
  return 0;
}

// The answer has as many points as the input in every case, which lets mapPoint read element 0.
std::vector<cv::Point2f> mapPoints(const RTransModel& model, const std::vector<cv::Point2f>& points) {
  if (!model.fitted() || points.empty()) return points;
  std::vector<cv::Point3f> object;
  object.reserve(points.size());
  for (const auto& p : points) object.emplace_back(p.x, p.y, 0.0f);
  std::vector<cv::Point2f> out;
  try {
    cv::projectPoints(object, model.rvec, model.tvec, model.cameraMatrix, model.distCoeffs, out);
  } catch (const cv::Exception&) {
    return points;
  }
  return out;
}

cv::Point2f mapPoint(const RTransModel& model, cv::Point2f point) {
  return mapPoints(model, std::vector<cv::Point2f>{point})[0];
}

// A rejected source leaves the destination untouched. The matrices are cloned so the two models
// share no buffers. The error is not carried over, so a later fixed fit measures its improvement
// against the destination's own earlier error.
int32_t copyParameters(RTransModel& destination, const RTransModel& source) {
  if (!source.fitted() || static_cast<int64_t>(source.calibrationWidth) * source.calibrationHeight == 0) return 2;
  destination.cameraMatrix = source.cameraMatrix.clone();
  destination.distCoeffs = source.distCoeffs.clone();
  destination.rvec = source.rvec.clone();
  destination.tvec = source.tvec.clone();
  destination.calibrationWidth = source.calibrationWidth;
  destination.calibrationHeight = source.calibrationHeight;
  destination.mapWidth = source.mapWidth;
  destination.mapHeight = source.mapHeight;
  destination.globalShift = source.globalShift;
  destination.channel = source.channel;
  destination.cropLeft = source.cropLeft;
  destination.cropTop = source.cropTop;
  destination.cropRight = source.cropRight;
  destination.cropBottom = source.cropBottom;
  destination.cellCheck = source.cellCheck;
  return 0;
}

}  // namespace calibration

// The rendered calibration board's camera as a test helper: a flat page
// seen through the same lens and pose, and the frames written as the
// simulated reader serves them (binary PPM).
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace board_camera {

inline void WritePpm(const std::string& path, const cv::Mat& bgr) {
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << rgb.cols << " " << rgb.rows << "\n255\n";
  for (int r = 0; r < rgb.rows; ++r) out.write(reinterpret_cast<const char*>(rgb.ptr(r)), rgb.cols * 3);
}

// A flat page seen by the camera that rendered the board: each frame pixel
// is undistorted through the board's camera (its green channel), met with the
// board plane and looked up on the page, whose centre lies at `centre` on the
// plane (board units, the board's centre at 0, 0) at `unitsPerPixel` board
// units per page pixel. Off the page the board's grey surround shows.
inline cv::Mat ThroughBoardCamera(const cv::Mat& sharp, const nlohmann::json& camera, cv::Size frame, double unitsPerPixel,
                                 cv::Point2d centre) {
  const cv::Size rendered(camera["size"][0].get<int>(), camera["size"][1].get<int>());
  // The page is first brought near the frame's scale, so that the lookup
  // below does not alias its print.
  const double near = unitsPerPixel * frame.width / rendered.width;
  cv::Mat page;
  cv::resize(sharp, page, cv::Size(), near, near, cv::INTER_AREA);
  unitsPerPixel *= static_cast<double>(sharp.cols) / page.cols;
  cv::Mat k(3, 3, CV_64F), dist(1, 8, CV_64F), rvec(3, 1, CV_64F), tvec(3, 1, CV_64F);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) k.at<double>(r, c) = camera["cameraMatrix"][1][r][c].get<double>();
  for (int i = 0; i < 8; ++i) dist.at<double>(i) = camera["distCoeffs"][i].get<double>();
  for (int i = 0; i < 3; ++i) {
    rvec.at<double>(i) = camera["rvec"][i].get<double>();
    tvec.at<double>(i) = camera["tvec"][i].get<double>();
  }
  cv::Mat rot;
  cv::Rodrigues(rvec, rot);
  cv::Mat plane(3, 3, CV_64F);
  rot.col(0).copyTo(plane.col(0));
  rot.col(1).copyTo(plane.col(1));
  tvec.copyTo(plane.col(2));
  const cv::Matx33d toPlane(cv::Mat(plane.inv()));
  // Frame pixels in the rendered board's pixels (the board was resized).
  const double sx = static_cast<double>(rendered.width) / frame.width;
  const double sy = static_cast<double>(rendered.height) / frame.height;
  std::vector<cv::Point2d> pixels;
  pixels.reserve(static_cast<size_t>(frame.area()));
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) pixels.emplace_back((x + 0.5) * sx - 0.5, (y + 0.5) * sy - 0.5);
  std::vector<cv::Point2d> rays;
  cv::undistortPoints(pixels, rays, k, dist, cv::noArray(), cv::noArray(),
                      cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 40, 1e-10));
  cv::Mat mapX(frame, CV_32F), mapY(frame, CV_32F);
  const double cx = page.cols / 2.0, cy = page.rows / 2.0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const cv::Point2d& n = rays[static_cast<size_t>(y) * frame.width + x];
      const cv::Vec3d b = toPlane * cv::Vec3d(n.x, n.y, 1.0);
      mapX.at<float>(y, x) = static_cast<float>((b[0] / b[2] - centre.x) / unitsPerPixel + cx - 0.5);
      mapY.at<float>(y, x) = static_cast<float>((b[1] / b[2] - centre.y) / unitsPerPixel + cy - 0.5);
    }
  cv::Mat seen;
  cv::remap(page, seen, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
            cv::Scalar::all(152));
  return seen;
}

}  // namespace board_camera

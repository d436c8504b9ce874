// Loading of the rendered test target.
#include "RenderedTarget.h"

#include <fstream>
#include <memory>
#include <sstream>

#include <algorithm>

#include <json/reader.h>
#include <json/value.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

std::vector<cv::Point2f> pointsOf(const Json::Value& list) {
  std::vector<cv::Point2f> out;
  for (const auto& p : list) out.emplace_back(p[0].asFloat(), p[1].asFloat());
  return out;
}

}  // namespace

bool loadRenderedTarget(const std::string& name, RenderedTarget& out) {
  const std::string base = std::string(TAVRIN_TEST_DATA_DIR) + "/calibration/" + name;
  out.image = cv::imread(base + ".png", cv::IMREAD_UNCHANGED);
  std::ifstream in(base + ".json", std::ios::binary);
  if (out.image.empty() || !in) return false;
  std::stringstream text;
  text << in.rdbuf();
  Json::Value doc;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  const std::string s = text.str();
  if (!reader->parse(s.data(), s.data() + s.size(), &doc, &errors)) return false;
  out.innerNodes = cv::Size(doc["innerNodes"][0].asInt(), doc["innerNodes"][1].asInt());
  out.squarePx = doc["squarePx"].asFloat();
  out.ideal = pointsOf(doc["idealNodes"]);
  out.nodes.clear();
  for (const auto& channel : doc["nodes"]) out.nodes.push_back(pointsOf(channel));
  return !out.nodes.empty() && out.ideal.size() == out.nodes[0].size();
}

std::vector<cv::Point2f> idealInImage(const RenderedTarget& target) {
  std::vector<cv::Point2f> out;
  const cv::Point2f centre(target.image.cols / 2.0f, target.image.rows / 2.0f);
  for (const auto& p : target.ideal) out.push_back(p + centre);
  return out;
}

TurnedTarget turnedGreenPlane(const RenderedTarget& target, double degrees) {
  cv::Mat green;
  cv::extractChannel(target.image, green, 1);
  const cv::Point2f centre(green.cols * 0.5f, green.rows * 0.5f);
  const cv::Mat turn = cv::getRotationMatrix2D(centre, degrees, 1.0);
  TurnedTarget out;
  cv::warpAffine(green, out.image, turn, green.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
  cv::transform(target.nodes[1], out.nodes, turn);
  return out;
}

double worstNearestDistance(const std::vector<cv::Point2f>& found, const std::vector<cv::Point2f>& truth) {
  double worst = 0;
  for (const auto& p : found) {
    double best = 1e9;
    for (const auto& q : truth) best = std::min(best, cv::norm(p - q));
    worst = std::max(worst, best);
  }
  return worst;
}

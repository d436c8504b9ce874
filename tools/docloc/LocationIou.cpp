// Document location measured against labelled images: every image of a list
// is located by command 511, every clip is run frame by frame through the
// frame series (523) until the series completes, and the intersection over
// union of the labelled quadrangle with the best-fitting found one is
// reported per image and per clip (0 for a clip whose series never
// completes), with the means. Nothing is written but the report on standard output.
//
//   docloc-iou [--network] [--frames N] [--ppm R] [--corners] LIST.json
//
// LIST.json: {"clips": [{"name": "...", "frames": [{"image": "path",
// "quads": [[[x, y], [x, y], [x, y], [x, y]], ...]}, ...]}, ...]}, image
// paths relative to the list's folder, corners in image pixels with the top
// row first; --corners also prints the found quadrangles. An image with several labelled documents counts the mean of
// their best matches. Without --network the classic finder is used.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/files/FilePathCallback.h"
#include "docloc/module/Bounds.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/document_position_records.h"

namespace fs = std::filesystem;

namespace {

std::string g_dataFolder;

void answerFromData(const char* name, char* answer) {
  const std::string path = g_dataFolder + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

using Quad = std::vector<cv::Point2f>;

// Intersection over union of two convex quadrangles; 0 for a degenerate one.
double quadIou(Quad a, Quad b) {
  for (Quad* q : {&a, &b}) {
    Quad hull;
    cv::convexHull(*q, hull);
    *q = hull;
  }
  const double areaA = cv::contourArea(a), areaB = cv::contourArea(b);
  if (areaA <= 0 || areaB <= 0) return 0;
  Quad common;
  const double inter = cv::intersectConvexConvex(a, b, common, true);
  const double united = areaA + areaB - inter;
  return united > 0 ? inter / united : 0;
}

// A picture as a host hands it: rows stored bottom-up.
struct Page {
  Page(const cv::Mat& picture, int32_t ppm) {
    cv::Mat view;
    cv::flip(picture, view, 0);
    raw = rawImageFromMat(view, ppm, ppm);
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    holder.add(c);
  }
  ~Page() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  common::container::RclHolder holder;
};

// The positions of the output in picture rows.
std::vector<Quad> foundQuads(const TResultContainerList* out, int32_t height) {
  std::vector<Quad> quads;
  for (uint32_t i = 0; out && out->List && i < out->Count; ++i) {
    const TResultContainer& c = out->List[i];
    if (c.result_type != 85 || c.buffer == nullptr) continue;
    const auto* p = reinterpret_cast<const TBoundsResult*>(c.buffer);
    Quad q;
    for (const POINT& k : {p->LeftTop, p->RightTop, p->RightBottom, p->LeftBottom})
      q.emplace_back(static_cast<float>(k.x), static_cast<float>(height - 1 - k.y));
    quads.push_back(std::move(q));
  }
  return quads;
}

// Each labelled document against the best of the found ones (0 for none),
// averaged over the labelled documents.
double bestIou(const std::vector<Quad>& found, const std::vector<Quad>& truth) {
  double sum = 0;
  for (const Quad& t : truth) {
    double best = 0;
    for (const Quad& q : found) best = std::max(best, quadIou(q, t));
    sum += best;
  }
  return truth.empty() ? 0.0 : sum / static_cast<double>(truth.size());
}

Quad readQuad(const Json::Value& v) {
  Quad q;
  if (!v.isArray() || v.size() != 4) return q;
  for (const Json::Value& p : v) {
    if (!p.isArray() || p.size() != 2 || !p[0].isNumeric() || !p[1].isNumeric()) return {};
    q.emplace_back(p[0].asFloat(), p[1].asFloat());
  }
  return q;
}

int usage() {
  std::cerr << "usage: docloc-iou [--network] [--frames N] [--ppm R] [--corners] LIST.json\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool network = false, corners = false;
  int frames = 3, ppm = 0;
  std::string listPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--network") {
      network = true;
    } else if (a == "--corners") {
      corners = true;
    } else if (a == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (a == "--ppm" && i + 1 < argc) {
      ppm = std::atoi(argv[++i]);
    } else if (!a.empty() && a[0] != '-' && listPath.empty()) {
      listPath = a;
    } else {
      return usage();
    }
  }
  if (listPath.empty() || frames < 0) return usage();
  std::ifstream in(listPath);
  Json::Value list;
  if (!in || !Json::parseFromStream(Json::CharReaderBuilder(), in, &list, nullptr) || !list["clips"].isArray()) {
    std::cerr << "docloc-iou: cannot read the list " << listPath << "\n";
    return 1;
  }
  const fs::path base = fs::path(listPath).parent_path();
  const char* data = std::getenv("TAVRIN_DATA_FOLDER");
  g_dataFolder = data != nullptr && data[0] != '\0' ? data : TAVRIN_DATA_DIR;
  SetFilePathFunction(&answerFromData);
  Bounds module;
  if (module.process(205, nullptr, nullptr, nullptr, nullptr) != 0) {
    std::cerr << "docloc-iou: the location module did not start (data folder " << g_dataFolder << ")\n";
    return 1;
  }
  Json::Value single(Json::objectValue), series(Json::objectValue);
  single["processParam"]["detectByNN"] = network;
  series = single;
  series["boundsParam"]["processImageCountMax"] = frames;
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  const std::string singleText = Json::writeString(compact, single), seriesText = Json::writeString(compact, series);

  double sum511 = 0, sum523 = 0;
  int images = 0, clips = 0, completed = 0;
  for (const Json::Value& clip : list["clips"]) {
    const std::string name = clip["name"].asString();
    // A new series for every clip.
    module.reset();
    double clipIou = 0;
    int doneAt = -1, index = 0;
    for (const Json::Value& frame : clip["frames"]) {
      const std::string file = (base / frame["image"].asString()).string();
      std::vector<Quad> truth;
      for (const Json::Value& q : frame["quads"]) {
        Quad read = readQuad(q);
        if (read.empty()) {
          truth.clear();
          break;
        }
        truth.push_back(std::move(read));
      }
      const cv::Mat picture = cv::imread(file, cv::IMREAD_COLOR);
      if (picture.empty() || truth.empty()) {
        std::cerr << "docloc-iou: skipped " << file << "\n";
        ++index;
        continue;
      }
      Page page(picture, ppm);
      TResultContainerList* out = nullptr;
      module.process(511, &page.holder.list(), singleText.c_str(), &out, nullptr);
      const std::vector<Quad> found = foundQuads(out, picture.rows);
      const double iou = bestIou(found, truth);
      sum511 += iou;
      ++images;
      std::printf("511 %s %.4f\n", file.c_str(), iou);
      if (corners)
        for (const Quad& q : found)
          std::printf("  found (%.0f, %.0f) (%.0f, %.0f) (%.0f, %.0f) (%.0f, %.0f)\n", q[0].x, q[0].y, q[1].x, q[1].y,
                      q[2].x, q[2].y, q[3].x, q[3].y);
      if (doneAt < 0) {
        out = nullptr;
        const int code = module.process(523, &page.holder.list(), seriesText.c_str(), &out, nullptr);
        if (code == 0) {
          clipIou = bestIou(foundQuads(out, picture.rows), truth);
          doneAt = index;
        }
      }
      ++index;
    }
    ++clips;
    if (doneAt >= 0) ++completed;
    sum523 += clipIou;
    std::printf("523 %s %s %.4f\n", name.c_str(), doneAt >= 0 ? ("frame " + std::to_string(doneAt)).c_str() : "incomplete",
                clipIou);
  }
  std::printf("summary 511 images %d mean IoU %.4f; 523 clips %d completed %d mean IoU %.4f\n", images,
              images ? sum511 / images : 0.0, clips, completed, clips ? sum523 / clips : 0.0);
  SetFilePathFunction(nullptr);
  return 0;
}

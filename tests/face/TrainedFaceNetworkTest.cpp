// The trained face network of data/DNNFD.dat through the face detection
// module on pages of the MRZ page generator (scripts/gen_mrz_pages.py
// --faces), cross-checked with OpenCV's Haar face and eye cascades
// (opencv-data): an independent detector must agree with ours where it finds
// the drawn face, and the orientation code of each face found must follow
// the turn of its page.
#include <gtest/gtest.h>
#include <json/json.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/files/FilePathCallback.h"
#include "face/FaceDetection.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/face_detection_records.h"

namespace {

namespace fs = std::filesystem;

const char* kCascades = "/usr/share/opencv4/haarcascades/";

void installedData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

struct TruthFace {
  cv::Rect2d box;
  std::vector<cv::Point2d> landmarks;
  double turn = 0;
};

struct Page {
  cv::Mat image;
  std::vector<TruthFace> faces;
};

// A face found by the module, in picture coordinates (rows from the top).
struct Found {
  cv::Rect2d box;
  std::vector<cv::Point2d> landmarks;
  int32_t orientation = 0;
};

double iou(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double inter = (a & b).area();
  return inter <= 0 ? 0 : inter / (a.area() + b.area() - inter);
}

// Turns measured from upright, folded to [0, 360).
double folded(double turn) { return std::fmod(std::fmod(turn, 360.0) + 360.0, 360.0); }
bool near(double turn, double quarter) {
  const double d = std::fabs(folded(turn) - quarter);
  return std::min(d, 360.0 - d) <= 20.0;
}

// The face's width at the network's input: the page's longer side is
// fitted to 640 pixels.
double inputWidth(const Page& page, const TruthFace& face) {
  const int longer = std::max(page.image.rows, page.image.cols);
  return face.box.width * std::min(1.0, 640.0 / longer);
}

class TrainedFaceNetwork : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("tavrin_face_pages_" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    const std::string generator = std::string(TAVRIN_SOURCE_DIR) + "/scripts/gen_mrz_pages.py";
    const std::string cmd =
        "/usr/bin/python3 " + generator + " " + dir_->string() + " --count 16 --seed 1906 --faces > /dev/null 2>&1";
    generated_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(generated_) << "the page generator failed";
    ASSERT_TRUE(fs::exists(std::string(TAVRIN_DATA_DIR) + "/DNNFD.dat"));
    SetFilePathFunction(&installedData);
  }
  void TearDown() override {
    module_.process(206, nullptr, nullptr, nullptr, nullptr);
    SetFilePathFunction(nullptr);
    for (auto& r : raws_) FreeRawImageBlocks(r);
  }

  static std::vector<Page> pages() {
    std::vector<Page> out;
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(*dir_))
      if (e.path().extension() == ".json") names.push_back(e.path());
    std::sort(names.begin(), names.end());
    for (const fs::path& json : names) {
      std::ifstream in(json);
      Json::Value truth;
      in >> truth;
      Page page;
      page.image = cv::imread(fs::path(json).replace_extension(".bmp").string(), cv::IMREAD_COLOR);
      for (const Json::Value& f : truth["faces"]) {
        TruthFace face;
        const Json::Value& b = f["box"];
        face.box = {b[0].asDouble(), b[1].asDouble(), b[2].asDouble() - b[0].asDouble(),
                    b[3].asDouble() - b[1].asDouble()};
        for (const Json::Value& p : f["landmarks"]) face.landmarks.emplace_back(p[0].asDouble(), p[1].asDouble());
        face.turn = f["turn"].asDouble();
        page.faces.push_back(face);
      }
      if (!page.image.empty()) out.push_back(std::move(page));
    }
    return out;
  }

  // Runs 401 on one white picture; the faces in picture coordinates.
  std::vector<Found> detect(const cv::Mat& image) {
    // A raw image holds its rows bottom-first.
    cv::Mat stored;
    cv::flip(image, stored, 0);
    raws_.push_back(rawImageFromMat(stored, 11811, 11811));
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = sizeof(TRawImageContainer);
    c.buffer = reinterpret_cast<uint8_t*>(&raws_.back());
    TResultContainerList list{1, &c};
    TResultContainerList* out = nullptr;
    const int answer = module_.process(401, &list, nullptr, &out, nullptr);
    std::vector<Found> found;
    // A page where nothing is found answers 2 with an empty face list.
    if (out == nullptr || out->Count == 0 || out->List[0].buffer == nullptr) return found;
    EXPECT_EQ(answer, 0);
    const auto* faces = reinterpret_cast<const TFaceDetectionResult*>(out->List[0].buffer);
    const int rows = image.rows;
    for (int32_t i = 0; i < faces->Count; ++i) {
      const TFaceDetectionItem& f = faces->Res[i];
      Found one;
      one.box = {static_cast<double>(f.FaceRect.left), static_cast<double>(rows - f.FaceRect.bottom),
                 static_cast<double>(f.FaceRect.right - f.FaceRect.left),
                 static_cast<double>(f.FaceRect.bottom - f.FaceRect.top)};
      for (const POINT& p : f.Landmarks) one.landmarks.emplace_back(p.x, rows - p.y);
      one.orientation = f.Orientation;
      found.push_back(one);
    }
    return found;
  }

  static const Found* best(const std::vector<Found>& found, const cv::Rect2d& box, double* overlap) {
    const Found* b = nullptr;
    *overlap = 0;
    for (const Found& f : found)
      if (const double o = iou(f.box, box); o > *overlap) *overlap = o, b = &f;
    return b;
  }

  FaceDetection module_;
  std::deque<TRawImageContainer> raws_;
  static fs::path* dir_;
  static bool generated_;
};

fs::path* TrainedFaceNetwork::dir_ = nullptr;
bool TrainedFaceNetwork::generated_ = false;

TEST_F(TrainedFaceNetwork, UprightFacesAgreeWithTheHaarCascades) {
  cv::CascadeClassifier faceCascade(std::string(kCascades) + "haarcascade_frontalface_default.xml");
  cv::CascadeClassifier eyeCascade(std::string(kCascades) + "haarcascade_eye.xml");
  ASSERT_FALSE(faceCascade.empty());
  ASSERT_FALSE(eyeCascade.empty());
  int comparedFaces = 0, agreed = 0, comparedEyes = 0;
  for (const Page& page : pages()) {
    cv::Mat grey;
    cv::cvtColor(page.image, grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Rect> cascade;
    faceCascade.detectMultiScale(grey, cascade, 1.1, 3, 0, cv::Size(40, 40));
    const std::vector<Found> found = detect(page.image);
    for (const TruthFace& truth : page.faces) {
      if (!near(truth.turn, 0) || inputWidth(page, truth) < 40) continue;
      for (const cv::Rect& c : cascade) {
        const cv::Rect2d cr(c);
        // Only where the cascade found the drawn face itself.
        if (iou(cr, truth.box) < 0.4) continue;
        ++comparedFaces;
        double overlap = 0;
        const Found* ours = best(found, cr, &overlap);
        if (ours == nullptr || overlap < 0.4) continue;
        ++agreed;
        EXPECT_EQ(ours->orientation, 1);
        // The eye cascade inside the face: our eye points lie in its eye boxes.
        const cv::Rect area = c & cv::Rect(0, 0, grey.cols, grey.rows);
        std::vector<cv::Rect> eyes;
        eyeCascade.detectMultiScale(grey(area), eyes, 1.1, 3, 0, cv::Size(c.width / 10, c.width / 10));
        std::vector<cv::Rect2d> eyeBoxes;
        for (const cv::Rect& e : eyes)
          if (e.y + e.height / 2 < area.height / 2) eyeBoxes.emplace_back(e.x + area.x, e.y + area.y, e.width, e.height);
        if (eyeBoxes.size() != 2) continue;
        ++comparedEyes;
        for (int k = 0; k < 2; ++k) {
          bool inside = false;
          for (const cv::Rect2d& e : eyeBoxes) inside = inside || e.contains(ours->landmarks[k]);
          EXPECT_TRUE(inside) << "eye point " << k << " at " << ours->landmarks[k] << " outside the cascade's eyes";
        }
      }
    }
  }
  // The cross-check compared something: the cascade finds a part of the
  // drawn faces, and ours meets some of them. How many it meets is the
  // network's accuracy, measured by the training record and the benchmark.
  RecordProperty("cascadeFaces", comparedFaces);
  RecordProperty("agreed", agreed);
  EXPECT_GE(comparedFaces, 4);
  EXPECT_GE(agreed, 2);
  EXPECT_GE(comparedEyes, 1);
}

TEST_F(TrainedFaceNetwork, OrientationFollowsTheTurnOfThePage) {
  // Each page as generated, and turned by 180 degrees: the face found on the
  // turned copy lies at the turned place and reads upside down.
  int candidates = 0, checked = 0, turned = 0;
  for (const Page& page : pages()) {
    const std::vector<Found> found = detect(page.image);
    cv::Mat flipped;
    cv::rotate(page.image, flipped, cv::ROTATE_180);
    const std::vector<Found> foundFlipped = detect(flipped);
    for (const TruthFace& truth : page.faces) {
      if (inputWidth(page, truth) < 40) continue;
      ++candidates;
      double overlap = 0;
      const Found* ours = best(found, truth.box, &overlap);
      if (ours == nullptr || overlap < 0.5) continue;
      ++checked;
      const int expected = near(truth.turn, 0) ? 1 : near(truth.turn, 180) ? 2 : 0;
      if (expected != 0) EXPECT_EQ(ours->orientation, expected) << "turn " << truth.turn;
      else EXPECT_TRUE(ours->orientation == 4 || ours->orientation == 8) << "turn " << truth.turn << " code " << ours->orientation;
      const cv::Rect2d opposite(page.image.cols - truth.box.x - truth.box.width,
                                page.image.rows - truth.box.y - truth.box.height, truth.box.width, truth.box.height);
      const Found* back = best(foundFlipped, opposite, &overlap);
      if (back == nullptr || overlap < 0.5) continue;
      ++turned;
      const int reversed = ours->orientation == 1 ? 2 : ours->orientation == 2 ? 1 : ours->orientation == 4 ? 8 : 4;
      EXPECT_EQ(back->orientation, reversed) << "turn " << truth.turn;
    }
  }
  // Enough faces were found on both copies to compare.
  RecordProperty("candidates", candidates);
  RecordProperty("found", checked);
  RecordProperty("foundTurned", turned);
  EXPECT_GE(candidates, 8);
  EXPECT_GE(checked, 4);
  EXPECT_GE(turned, 2);
}

}  // namespace

namespace {

bool sameFaces(const std::vector<Found>& a, const std::vector<Found>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].box != b[i].box || a[i].landmarks != b[i].landmarks || a[i].orientation != b[i].orientation) return false;
  return true;
}

TEST_F(TrainedFaceNetwork, PagesReadInAnyOrderGiveTheSameFaces) {
  // Pages of several sizes through one module, first to last and then last
  // to first: what a page gives does not depend on the pages read before it.
  const std::vector<Page> all = pages();
  ASSERT_GE(all.size(), 4u);
  std::set<std::pair<int, int>> sizes;
  std::vector<std::vector<Found>> forward;
  for (const Page& page : all) {
    sizes.insert({page.image.cols, page.image.rows});
    forward.push_back(detect(page.image));
  }
  EXPECT_GE(sizes.size(), 2u);
  size_t faces = 0;
  for (size_t i = all.size(); i-- > 0;) {
    const std::vector<Found> again = detect(all[i].image);
    faces += again.size();
    EXPECT_TRUE(sameFaces(forward[i], again)) << "page " << i;
  }
  EXPECT_GE(faces, 4u);
}

}  // namespace

// The face detection module on the fixed-output face network of
// tests/data/nn/face: commands, face records in stored-row order, output
// containers per page, loading and release.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "common/LogCapture.h"
#include "common/resources/ResourceStore.h"
#include "modularity/ModuleOrchestrator.h"
#include "face/FaceDetection.h"
#include "FaceTestFiles.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/record_memory.h"

namespace {

class FaceDetectionModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name is a static shared by the tests, and some leave another archive in it, so each test
    // starts by setting it back.
    face_test::chosenArchive() = "DNNFD.dat";
    SetFilePathFunction(&face_test::answerChosen);
  }
  void TearDown() override {
    // The path function outlives the fixture, so it is taken back here. The picture blocks are
    // freed only now because the records handed to the module point to them.
    SetFilePathFunction(nullptr);
    for (auto& r : raws_) FreeRawImageBlocks(r);
  }
  // Pages of one white image each (page index = position).
  const TResultContainerList* pages(const std::vector<cv::Mat>& images) {
    records_.clear();
    for (size_t i = 0; i < images.size(); ++i) {
      // 11811 pixels per metre is 300 dpi; units() below relies on the same figure.
      raws_.push_back(rawImageFromMat(images[i], 11811, 11811));
      TResultContainer c{};
      c.result_type = 1;
      // This light value comes back as LightType in the faces found on the page.
      c.light = 6;
      c.buf_length = sizeof(TRawImageContainer);
      c.buffer = reinterpret_cast<uint8_t*>(&raws_.back());
      c.page_idx = static_cast<uint32_t>(i);
      records_.push_back(c);
    }
    // Set after the last push_back, which may move the records. The list is valid until the next
    // call of pages(), which rewrites it.
    list_ = {static_cast<uint32_t>(records_.size()), records_.data()};
    return &list_;
  }
  int run(int command, const TResultContainerList* input) { return module_.process(command, input, nullptr, &out_, nullptr); }

  FaceDetection module_;
  TResultContainerList* out_ = nullptr;
  // A deque, because the records keep pointers to its elements: push_back on a deque leaves them
  // in place, where a vector could move them.
  std::deque<TRawImageContainer> raws_;
  std::vector<TResultContainer> records_;
  TResultContainerList list_{};
};

bool keyPresent(const std::string& key) {
  auto& store = common::resources::instance();
  // The table is read under the store's own mutex. The answer tells only whether the key has an
  // entry.
  std::lock_guard<std::mutex> lock(store.networksMutex);
  return store.liveNetworks.count(key) != 0;
}

TEST_F(FaceDetectionModule, DetectsOnEveryPageInStoredRowOrder) {
  // A plain page is enough: the network's outputs are fixed, so the expected boxes do not come
  // from the pixels.
  const cv::Mat page(640, 640, CV_8UC3, cv::Scalar(90, 120, 160));
  ASSERT_EQ(run(401, pages({page, page})), 0);
  ASSERT_NE(out_, nullptr);
  ASSERT_EQ(out_->Count, 2u);
  for (uint32_t p = 0; p < 2; ++p) {
    const TResultContainer& c = out_->List[p];
    EXPECT_EQ(c.result_type, 97u);
    EXPECT_EQ(c.page_idx, p);
    EXPECT_EQ(c.buf_length, 24u);
    const auto* faces = reinterpret_cast<const TFaceDetectionResult*>(c.buffer);
    ASSERT_NE(faces, nullptr);
    // The 0.8 face is suppressed, the 0.5 one dropped.
    ASSERT_EQ(faces->Count, 1);
    const TFaceDetectionItem& f = faces->Res[0];
    // The score as a percentage: 0.9 gives 90.
    EXPECT_EQ(f.Probability, 90);
    EXPECT_EQ(f.LightType, 6u);
    // Picture rows 80..399 of 640: stored rows 240..559.
    EXPECT_EQ(f.FaceRect.left, 80);
    EXPECT_EQ(f.FaceRect.right, 400);
    // Rows are turned over by subtracting from the height: top is 640 - 400 and bottom 640 - 80.
    // Right and bottom lie one past the last pixel.
    EXPECT_EQ(f.FaceRect.top, 240);
    EXPECT_EQ(f.FaceRect.bottom, 560);
    EXPECT_EQ(f.Orientation, 1);
    EXPECT_GT(f.Landmarks[0].y, f.Landmarks[3].y);  // eyes above the mouth: higher stored rows
    EXPECT_EQ(f.GraphFieldNumber, 0);
  }
  // Each command loads only its own network on first use: 401 the main one, 402 the mobile one.
  EXPECT_TRUE(module_.mainDetector().ready);
  EXPECT_FALSE(module_.mobileDetector().ready);
  ASSERT_EQ(run(402, pages({page})), 0);
  EXPECT_TRUE(module_.mobileDetector().ready);
}

// "relRect" units (1e-9 m) of a pixel count at 11811 pixels per metre.
std::string units(int pixels) { return std::to_string(static_cast<int64_t>(pixels) * 1000000000LL / 11811 + 1); }

TEST_F(FaceDetectionModule, SecondPortraitFieldIsSearchedAndAppended) {
  const cv::Mat page(640, 640, CV_8UC3, cv::Scalar(90, 120, 160));
  // The fields below are given in units(), which adds 1 to make up for the integer division: 60
  // pixels give 5080011, a little over 60 when turned back, where 5080010 would be 59.999998 and
  // truncate to 59.
  pages({page});
  // Field 1 holds the face found on the page (stored rows 220..580); field 2
  // lies to its right (stored rows 300..599).
  const std::string json = R"({"document": {"graphicRects": [
      {"fieldType": 201, "number": 1, "relRect": ")" + units(60) + "," + units(420) + "," + units(420) + "," +
                           units(60) + R"("},
      {"fieldType": 201, "number": 2, "relRect": ")" + units(420) + "," + units(600) + "," + units(620) + "," +
                           units(300) + R"("}]}})";
  TResultContainer description{};
  description.result_type = 68;
  // The length leaves out the terminating zero. The container only points into json, which must
  // therefore live until the run is over.
  description.buf_length = static_cast<uint32_t>(json.size());
  description.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(json.data()));
  records_.push_back(description);
  // Built again because push_back may have moved the records and the list from pages() still
  // counts one.
  list_ = {static_cast<uint32_t>(records_.size()), records_.data()};
  ASSERT_EQ(run(401, &list_), 0);
  ASSERT_NE(out_, nullptr);
  const auto* faces = reinterpret_cast<const TFaceDetectionResult*>(out_->List[0].buffer);
  ASSERT_NE(faces, nullptr);
  // One face comes from the page and one from the search of field 2, appended after it.
  ASSERT_EQ(faces->Count, 2);
  // The page's face spans columns 80 to 400, within the 60 to 420 of field 1, and carries that
  // field's number.
  EXPECT_EQ(faces->Res[0].GraphFieldNumber, 1);
  const TFaceDetectionItem& second = faces->Res[1];
  EXPECT_EQ(second.GraphFieldNumber, 2);
  EXPECT_EQ(second.FieldRect.left, 420);
  EXPECT_EQ(second.FieldRect.top, 300);
  // The face of the crop moved into the page: inside the field.
  EXPECT_GE(second.FaceRect.left, 420);
  EXPECT_LE(second.FaceRect.right, 620);
  EXPECT_GE(second.FaceRect.top, 300);
  EXPECT_LE(second.FaceRect.bottom, 600);
}

TEST_F(FaceDetectionModule, OrientationCodes) {
  using P = cv::Point;
  // The marks are the two eyes, the centre, then the two mouth corners. Here y grows downwards, so
  // eyes at 40 are above a mouth at 60; in the stored rows of the detection results it is the
  // other way round.
  struct Case {
    std::array<cv::Point, 5> marks;
    int32_t code;
  };
  const Case cases[] = {
      {{P(40, 40), P(60, 40), P(50, 50), P(42, 60), P(58, 60)}, 1},  // eyes above the mouth
      {{P(60, 40), P(60, 60), P(50, 50), P(40, 42), P(40, 58)}, 8},  // eyes to the right
      {{P(60, 60), P(40, 60), P(50, 50), P(58, 40), P(42, 40)}, 2},  // upside down
      {{P(40, 60), P(40, 40), P(50, 50), P(60, 58), P(60, 42)}, 4},  // eyes to the left
  };
  for (const Case& c : cases) EXPECT_EQ(FaceDetection::orientationCode(c.marks), c.code);
}

TEST_F(FaceDetectionModule, BoxBelowThePictureGetsTopZero) {
  nuvex::face::DetectionMap map;
  nuvex::face::Detection d;
  d.score = 0.9f;
  d.rect = {10, 90, 20, 30};  // rows 90..119 of a 100-row picture
  // The map is keyed by score, so two detections of equal score would share one entry.
  map[d.score] = d;
  TFaceDetectionResult faces{};
  ASSERT_TRUE(FaceDetection::setCRectCandidatesStruct(map, 100, 6, nullptr, faces));
  // 100 - 120 gives -20, which becomes 0. The bottom is then the new top plus the height, 30, and
  // not 100 - 90 = 10: the box keeps its size and moves.
  EXPECT_EQ(faces.Res[0].FaceRect.top, 0);
  EXPECT_EQ(faces.Res[0].FaceRect.bottom, 30);
  // No landmarks were set on the detection, and the code is still 1.
  EXPECT_EQ(faces.Res[0].Orientation, 1);
  // An empty map is refused and leaves the earlier result as it was, so Count is still 1 and Res
  // still has to be freed below.
  EXPECT_FALSE(FaceDetection::setCRectCandidatesStruct({}, 100, 6, nullptr, faces));
  EXPECT_EQ(faces.Count, 1);
  results::DeleteArray(faces.Res);
}

TEST_F(FaceDetectionModule, InitFreeAndReload) {
  const cv::Mat page(320, 480, CV_8UC3, cv::Scalar(100, 100, 100));
  // 205 loads the main network without any page.
  EXPECT_EQ(run(205, nullptr), 0);
  EXPECT_TRUE(module_.mainDetector().ready);
  EXPECT_EQ(run(206, nullptr), 0);
  EXPECT_FALSE(module_.mainDetector().ready);
  // Every network key leaves the table with 206.
  EXPECT_FALSE(keyPresent(module_.mainDetector().key()));
  EXPECT_FALSE(keyPresent(module_.mobileDetector().key()));
  // Release is not final: the next detection loads the network again in the same module.
  EXPECT_EQ(run(401, pages({page})), 0);
  EXPECT_TRUE(module_.mainDetector().ready);
  EXPECT_EQ(run(500, nullptr), 1);
}

TEST_F(FaceDetectionModule, BadInputAndMissingNetworks) {
  EXPECT_EQ(run(401, nullptr), 2);
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(run(401, &empty), 2);
  // Neither refused call produced a result list.
  EXPECT_EQ(out_, nullptr);
  // A page too small for the fitting fails with 2 but keeps its container, with a null buffer, so
  // a reader must check the buffer before using it.
  EXPECT_EQ(run(401, pages({cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(9))})), 2);
  ASSERT_NE(out_, nullptr);
  EXPECT_TRUE(out_->List[0].buffer == nullptr);
  for (const char* archive : {"absent.dat", "DNNFD_corrupt.dat", "DNNFD_garbage.dat", "DNNFD_free.dat"}) {
    face_test::chosenArchive() = archive;
    // A new module for each archive, so its ready flag starts unset and tells about this load
    // alone.
    FaceDetection fresh;
    testing::internal::CaptureStderr();
    const int answer = fresh.process(401, pages({cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(9))}), nullptr, &out_, nullptr);
    // Ends the capture, which must happen before the next round since googletest allows one stderr
    // capture at a time. The text itself is not checked.
    testing::internal::GetCapturedStderr();
    if (std::string(archive) == "DNNFD_free.dat") {
      // Loaded, but without a positive input size every run fails.
      EXPECT_EQ(answer, 2) << archive;
    } else {
      // 4 means the network could not be loaded, as opposed to 2 for a run that failed.
      EXPECT_EQ(answer, 4) << archive;
      EXPECT_FALSE(fresh.mainDetector().ready);
    }
  }
}

// 402 runs its pages with the mobile network: an archive that holds only
// that one still detects, and 401 on it finds no network to run.
TEST_F(FaceDetectionModule, MobileCommandNeedsOnlyTheMobileNetwork) {
  face_test::chosenArchive() = "DNNFD_mobile.dat";
  const cv::Mat page(640, 640, CV_8UC3, cv::Scalar(90, 120, 160));
  FaceDetection fresh;
  // Only the mobile network is asked for, so the lack of the main one does not show until the 401
  // below.
  ASSERT_EQ(fresh.process(402, pages({page}), nullptr, &out_, nullptr), 0);
  EXPECT_FALSE(fresh.mainDetector().ready);
  EXPECT_TRUE(fresh.mobileDetector().ready);
  ASSERT_NE(out_, nullptr);
  ASSERT_EQ(out_->Count, 1u);
  const auto* faces = reinterpret_cast<const TFaceDetectionResult*>(out_->List[0].buffer);
  ASSERT_TRUE(faces != nullptr);
  EXPECT_EQ(faces->Count, 1);
  EXPECT_EQ(fresh.process(401, pages({page}), nullptr, &out_, nullptr), 4);
}

}  // namespace

namespace {

TEST_F(FaceDetectionModule, FreeingEveryModuleLeavesNoNetworkLoaded) {
  common::modularity::ModuleOrchestrator o;
  // Shared with the orchestrator, so the test can still look at the detectors after the calls.
  auto module = std::make_shared<FaceDetection>();
  o.Register(module, 17, "FaceDetection", {});
  const cv::Mat page(640, 640, CV_8UC3, cv::Scalar(90, 120, 160));
  TResultContainerList* out = nullptr;
  EXPECT_EQ(o.Call(205, nullptr, nullptr, nullptr, nullptr), 0);
  // 205 has loaded the main network and this loads the mobile one, so the release below has both
  // to free.
  EXPECT_EQ(o.Call(402, pages({page}), nullptr, &out, nullptr), 0);
  EXPECT_TRUE(module->mobileDetector().ready);
  // Capturing starts after the loading, so the count covers the release alone.
  tavrin_test::LogCapture log;
  EXPECT_EQ(o.Call(206, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(log.count("Not all NN freed"), 0u);
  EXPECT_FALSE(module->mainDetector().ready);
  EXPECT_FALSE(module->mobileDetector().ready);
}

}  // namespace

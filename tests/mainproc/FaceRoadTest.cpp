// The face stage of the page road with the face detection module itself
// (the fixed-output face network of tests/data/nn/face): the face list is
// stored for the page and its upright face gives the pre-orientation.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/ApiTestSupport.h"
#include "common/files/FilePathCallback.h"
#include "face/FaceDetection.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/records/face_detection_records.h"

namespace {

using apitest::ApiTest;
using apitest::FakeReader;

void faceArchive(const char* name, char* answer) {
  const std::string path = std::string(name) == "DNNFD.dat"
                               ? std::string(TAVRIN_TEST_DATA_DIR) + "/nn/face/DNNFD.dat"
                               : std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

class FaceRoadTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    SetFilePathFunction(&faceArchive);
    common::modularity::ModuleOrchestrator::Instance().RegisterModule<FaceDetection>();
  }
  TScannedImage& AddImage(FakeReader* reader, uint32_t light, int32_t page, int32_t width, int32_t height) {
    auto image = std::make_unique<TScannedImage>();
    image->image.Create(width, height, 24);
    image->image.header->bmiHeader.biXPelsPerMeter = image->image.header->bmiHeader.biYPelsPerMeter = 11811;
    image->flags = 0x2 | 0x40;
    image->light = light;
    image->page = page;
    reader->currentImages.items.push_back(std::move(image));
    return *reader->currentImages.items.back();
  }
  void TearDown() override {
    common::modularity::ModuleOrchestrator::Instance().UnregisterModule<FaceDetection>();
    SetFilePathFunction(nullptr);
    ApiTest::TearDown();
  }
};

TEST_F(FaceRoadTest, FaceStageStoresTheFacesAndThePreOrientation) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  object->SetCurrentPage(0);
  AddImage(reader, 6, 0, 640, 640);
  EXPECT_EQ(object->DoFindFaces(), 0);
  const TResultContainer* faces = object->FindResultByType(97);
  ASSERT_NE(faces, nullptr);
  const auto* list = reinterpret_cast<const TFaceDetectionResult*>(faces->buffer);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count, 1);
  EXPECT_EQ(list->Res[0].Probability, 90);
  EXPECT_EQ(list->Res[0].Orientation, 1);
  const TResultContainer* pre = object->FindResultByType(83);
  ASSERT_NE(pre, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pre->buffer), 1u);
}

}  // namespace

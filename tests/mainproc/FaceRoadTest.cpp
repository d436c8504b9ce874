// The face stage of the page road with the face detection module itself
// (the fixed-output face network of tests/data/nn/face): the face list is
// stored for the page and its upright face gives the pre-orientation; and
// the graphics stage after it, with the graphics module itself, cuts the
// page's default portrait around that face when no type is chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "api/ApiTestSupport.h"
#include "common/files/FilePathCallback.h"
#include "face/FaceDetection.h"
#include "face/GraphicsProcess.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/records/face_detection_records.h"
#include "results/records/graphic_records.h"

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
    common::modularity::ModuleOrchestrator::Instance().RegisterModule<graphics_lib::GraphicsProcess>();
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
    lumtar::Wrappers().visualOcr.Free(true);
    lumtar40::State().processingFlags = 0;
    common::modularity::ModuleOrchestrator::Instance().UnregisterModule<graphics_lib::GraphicsProcess>();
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

TEST_F(FaceRoadTest, GraphicsStageCutsTheDefaultPortraitAroundTheFaceFound) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->rotateResultImages = false;
  object->SetCurrentPage(0);
  AddImage(reader, 6, 0, 640, 640);
  object->extendedProcessing = false;
  object->NewDocumentId(0x4);
  object->SetupProcessingFlags(0x4);
  ASSERT_EQ(object->DoFindFaces(), 0);
  const TResultContainer* faces = object->FindResultByType(97);
  ASSERT_NE(faces, nullptr);
  const uint8_t* facesBuffer = faces->buffer;  // a packed record's member
  ASSERT_NE(facesBuffer, nullptr);
  lumtar::Wrappers().visualOcr.SetName("Plendar");
  ASSERT_TRUE(lumtar::Wrappers().visualOcr.Init());
  // No type is chosen: the third stage group asks for the graphic fields.
  EXPECT_FALSE(object->HasResultType(9));
  EXPECT_EQ(object->ActualProcessing3(), 0);
  const TResultContainer* graphics = object->FindResultByType(6);
  ASSERT_NE(graphics, nullptr);
  const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(graphics->buffer);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->nFields, 1u);
  const TDocGraphicField& portrait = info->pArrayFields[0];
  const int32_t type = portrait.FieldType;
  EXPECT_EQ(type, 201);
  // The face (stored rows 240..559, columns 80..399) with 30 % margins,
  // clamped to the page, given back in picture rows from the top.
  const TRect rect = portrait.FieldRect;
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, 496);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.bottom, 496);
  const TRawImageContainer image = portrait.image;
  ASSERT_NE(image.bmi, nullptr);
  EXPECT_EQ(image.bmi->bmiHeader.biWidth, 496);
  EXPECT_EQ(std::abs(image.bmi->bmiHeader.biHeight), 496);
}

}  // namespace

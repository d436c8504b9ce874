// Cropping and turning of page images, the acquisition lights, the reader
// indicator, and the hand-over of a page's images to the results and to
// the host.
#include <filesystem>

#include "ApiTestSupport.h"
#include "api/LibraryOptions.h"
#include "api/ProcessingOptions.h"
#include "api/ResultListOps.h"
#include "results/records/document_position_records.h"

namespace {

using apitest::ApiTest;
using apitest::FakeReader;

TScannedImage& AddImage(TScannedImagesList& list, int32_t width, int32_t height, uint32_t flags, uint32_t light = 6,
                        int32_t page = -1) {
  auto image = std::make_unique<TScannedImage>();
  image->image.Create(width, height, 8);
  image->flags = flags;
  image->light = light;
  image->page = page;
  list.items.push_back(std::move(image));
  return *list.items.back();
}

class PageImagesTest : public ApiTest {
 protected:
  void StorePosition() {
    TResultContainer c{};
    c.result_type = 85;
    c.buf_length = sizeof(TDocumentPosition);
    c.buffer = reinterpret_cast<uint8_t*>(&position_);
    c.page_idx = 0;
    object->AddResult(&c, false);
  }
  TDocumentPosition position_{};
  TScannedImagesList images_;
};

TEST_F(PageImagesTest, WithoutADocumentPositionImagesAreOnlyMarked) {
  object->SetCurrentPage(0);
  TScannedImage& croppable = AddImage(images_, 100, 80, scanned::kCanCrop);
  TScannedImage& fixed = AddImage(images_, 100, 80, 0);
  TScannedImage& excluded = AddImage(images_, 100, 80, scanned::kCanCrop | scanned::kExcluded);
  TScannedImage& otherPage = AddImage(images_, 100, 80, scanned::kCanCrop, 6, 3);
  EXPECT_TRUE(object->Crop(&images_));
  EXPECT_EQ(croppable.flags & scanned::kCropped, scanned::kCropped);
  EXPECT_EQ(croppable.image.Width(), 100);
  for (TScannedImage* untouched : {&fixed, &excluded, &otherPage})
    EXPECT_EQ(untouched->flags & scanned::kCropped, 0u);
}

TEST_F(PageImagesTest, CropToTheDocumentPosition) {
  object->SetCurrentPage(0);
  position_.Width = 80;
  position_.Height = 50;
  StorePosition();
  TScannedImage& image = AddImage(images_, 100, 70, scanned::kCanCrop);
  EXPECT_TRUE(object->Crop(&images_));
  EXPECT_EQ(image.image.Width(), 80);
  EXPECT_EQ(image.image.Height(), 50);
  EXPECT_TRUE(image.flags & scanned::kCropped);
  // Cropped images are not cropped again.
  EXPECT_TRUE(object->Crop(&images_));
  EXPECT_EQ(image.image.Width(), 80);
}

TEST_F(PageImagesTest, CropFixedToTheLeftBottomUsesTheReaderResolution) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->ppm = 21653;  // left 28, bottom 34 pixels in
  lumtar40::LibOptions().cropFixLeftBottom = true;
  object->SetCurrentPage(0);
  position_.Width = 800;
  position_.Height = 500;
  position_.LeftTop = {10, 0};
  position_.LeftBottom = {20, 600};
  position_.RightBottom = {0, 610};
  StorePosition();
  TScannedImage& image = AddImage(images_, 1000, 700, scanned::kCanCrop);
  EXPECT_TRUE(object->Crop(&images_));
  lumtar40::LibOptions().cropFixLeftBottom = false;
  // left 28, top 0 (700 - 605 - 500 < 0), right min(1000, 800 + 15), bottom 700 - 34.
  EXPECT_EQ(image.image.Width(), 815 - 28);
  EXPECT_EQ(image.image.Height(), 666);
}

TEST_F(PageImagesTest, RotateTurnsOnceByTheTurnCode) {
  object->SetCurrentPage(0);
  TScannedImage& image = AddImage(images_, 1000, 600, scanned::kCanTurn);
  image.image.bits[0] = 200;  // bottom-left pixel
  EXPECT_TRUE(object->Rotate(&images_, 9, 0x1000));
  EXPECT_EQ(image.image.Width(), 1000);
  EXPECT_TRUE(object->Rotate(&images_, 12, 0x1000));
  EXPECT_EQ(image.image.Width(), 600);
  EXPECT_EQ(image.image.Height(), 1000);
  EXPECT_TRUE(image.flags & 0x1000);
  // A counter-clockwise quarter turn takes the bottom-left pixel to the
  // bottom-right.
  EXPECT_EQ(image.image.bits[599], 200);
  EXPECT_TRUE(object->Rotate(&images_, 11, 0x1000));
  EXPECT_EQ(image.image.Width(), 600);
  EXPECT_EQ(image.image.bits[599], 200);
  EXPECT_FALSE(object->Rotate(nullptr, 12, 0));
}

TEST_F(PageImagesTest, LightsToAcquire) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->supported = {6};
  EXPECT_EQ(object->GetLightsToAcquire(4), 0);
  EXPECT_EQ(object->GetLightsToAcquire(128), 55);
  EXPECT_EQ(object->GetLightsToAcquire(0), 0);
  EXPECT_EQ(object->GetLightsToAcquire(0), 0);
  EXPECT_EQ(object->AcquisitionLights(), (std::vector<uint32_t>{4, 0, 0}));
  object->ClearLightLists();
  reader->supported = {3072};
  EXPECT_EQ(object->GetLightsToAcquire(0xC00), 0);
  EXPECT_EQ(object->GetLightsToAcquire(512), 0);
  EXPECT_EQ(object->AcquisitionLights(), (std::vector<uint32_t>{1024, 2048, 512}));
  object->ClearLightLists();
  reader->supported = {};
  reader->extraLights = {3072};
  EXPECT_EQ(object->GetLightsToAcquire(512), 0);
  EXPECT_EQ(object->AcquisitionLights(), (std::vector<uint32_t>{512}));
  std::vector<uint32_t> own;
  EXPECT_EQ(object->AddLightIfSupported(4, own), 55);  // only exact lights of the stored list
  reader->extraLights = {6};
  EXPECT_EQ(object->AddLightIfSupported(4, own), 0);
  EXPECT_EQ(own, std::vector<uint32_t>{4});
}

TEST_F(PageImagesTest, DefaultLights) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->supported = {128, 24, 6, 2};
  EXPECT_EQ(object->SetDefaultLights(), 0);
  EXPECT_EQ(object->AcquisitionLights(), (std::vector<uint32_t>{6, 24, 128}));
  EXPECT_EQ(object->RequestedLights(), object->AcquisitionLights());
  object->AddRequestedLight(2);
  object->AddRequestedLight(2);
  EXPECT_EQ(object->RequestedLights().size(), 4u);
}

TEST_F(PageImagesTest, TheLedOfTheReaderThatHoldsTheDocument) {
  FakeReader* first = AddReader(reader_kind::kOwn);
  FakeReader* second = AddReader(reader_kind::kOwn);
  const uint32_t state = 3;
  EXPECT_EQ(object->SetReaderLed(&state), 7);
  EXPECT_EQ(first->leds.size(), 1u);
  EXPECT_EQ(second->leds.size(), 1u);
  object->SetDocumentHolder(second);
  EXPECT_EQ(object->SetReaderLed(&state), 7);
  EXPECT_EQ(first->leds.size(), 1u);
  EXPECT_EQ(second->leds.size(), 2u);
  object->automaticLed = false;
  EXPECT_EQ(object->SetReaderLedIfEnabled(&state), 0);
  EXPECT_EQ(second->leds.size(), 2u);
  EXPECT_EQ(object->SetReaderLed(nullptr), 0);
}

// ---- Hand-over of a page's images ----

std::vector<uint32_t> g_delivered;
void OnResult(const TResultContainer* c, int32_t*, int32_t*) { g_delivered.push_back(c->light); }

TEST_F(PageImagesTest, TransferMarksAndDeliversTheNewImagesOfThePage) {
  g_delivered.clear();
  lumtar40::SetCallbackFunc(&OnResult, nullptr);
  object->SetCurrentPage(1);
  object->OutputLights() = {6, 0x2000000, 128};
  // A shot's raw frame is its 8-bit bitmap: it goes with its picture as a
  // Bayer container. A record the library made (a join, an OVD image) holds
  // a blank 8-bit bitmap, which is no raw frame: only its picture goes.
  TScannedImage& fresh = AddImage(images_, 8, 8, 0x100000, 6, -1);
  fresh.image8.Create(8, 8, 8);
  fresh.rawFrame = true;
  TScannedImage& made = AddImage(images_, 8, 8, 0x100000, 128, 1);
  ASSERT_TRUE(made.Init(8, 8, 24));
  TScannedImage& grey = AddImage(images_, 8, 8, 0x100000, 0x2000000, 1);
  TScannedImage& done = AddImage(images_, 8, 8, 0x300000, 128, 1);
  TScannedImage& otherPage = AddImage(images_, 8, 8, 0x100000, 128, 2);
  TScannedImage& unlisted = AddImage(images_, 8, 8, 0x100000, 8, 1);
  object->TransferData(images_, true);
  EXPECT_EQ(fresh.page, 1);
  EXPECT_TRUE(fresh.flags & scanned::kTransferred);
  EXPECT_TRUE(grey.flags & scanned::kTransferred);
  EXPECT_TRUE(unlisted.flags & scanned::kTransferred);
  EXPECT_FALSE(otherPage.flags & scanned::kTransferred);
  EXPECT_EQ(g_delivered, (std::vector<uint32_t>{6, 128}));
  ASSERT_EQ(object->ImageResults().Count, 3u);
  std::vector<uint32_t> types;
  for (uint32_t i = 0; i < object->ImageResults().Count; ++i) types.push_back(object->ImageResults().List[i]->result_type);
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<uint32_t>{1u, 1u, 24u}));
  EXPECT_TRUE(made.flags & scanned::kTransferred);
  EXPECT_EQ(object->ImageResults().List[0]->page_idx, 1u);
  // A second hand-over finds nothing new.
  object->TransferData(images_, true);
  EXPECT_EQ(g_delivered.size(), 2u);
  EXPECT_EQ(done.flags, 0x300000u);
}

TEST_F(PageImagesTest, SavedImagesAreNamedByTheirLight) {
  lumtar40::State().archiveFolder = u"";
  object->OutputLights() = {6, 2, 128};
  const std::string folder = Path("archive");
  lumtar40::State().archiveFolder = std::u16string(folder.begin(), folder.end());
  // The raw frame of a shot, in its 8-bit bitmap, is saved beside its picture.
  TScannedImage& shot = AddImage(images_, 8, 8, 0, 6);
  shot.image8.Create(8, 8, 8);
  shot.rawFrame = true;
  // A made record's blank 8-bit bitmap is no raw frame and is not saved.
  ASSERT_TRUE(AddImage(images_, 8, 8, 0, 2).Init(8, 8, 24));
  AddImage(images_, 8, 8, 0, 0x10);  // not an output light
  object->SaveRawImages(images_);
  EXPECT_FALSE(std::filesystem::exists(folder));  // saving is off
  lumtar40::Options().privateSaving = true;
  lumtar40::Options().privateSavingMinDiskMiB = -1;
  object->SaveRawImages(images_);
  std::vector<std::string> suffixes;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    suffixes.push_back(name.substr(36));  // after the GUID stem
  }
  std::sort(suffixes.begin(), suffixes.end());
  EXPECT_EQ(suffixes, (std::vector<std::string>{"_image_w.bmp", "_image_w_RAW.bmp", "_image_wt.bmp"}));
  EXPECT_EQ(lumtar40::State().currentLight, 0u);
  // A minimum beyond any disk saves nothing.
  std::filesystem::remove_all(folder);
  lumtar40::Options().privateSavingMinDiskMiB = 0x7FFFFFFF;
  object->SaveRawImages(images_);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace

// Completion of a page's images: grey stand-ins for missing infrared images
// full white images joined from top and side, and the OVD record made of
// two frames.
#include "mainproc/ImageCompletion.h"

#include <algorithm>
#include <cstring>

#include "api/ApiTestSupport.h"
#include "common/images/dib.h"
#include "common/images/dib_mat.h"
#include "modularity/ModuleOrchestrator.h"
#include "devices/ReaderDevice.h"
#include "mainproc/FunctionalLibraries.h"

namespace {

using apitest::ApiTest;

std::unique_ptr<TScannedImage> Record(uint32_t light, int32_t page, int32_t bits = 24) {
  auto r = std::make_unique<TScannedImage>();
  r->light = light;
  r->page = page;
  r->listIndex = page;
  r->flags = 0x3;
  r->image.Create(40, 30, bits);
  std::memset(r->image.bits, 100, r->image.Header().biSizeImage);
  r->image.SetResolution(11811, 11811);
  return r;
}

class ImageCompletionTest : public ApiTest {};

TEST_F(ImageCompletionTest, GreyImageWhereInfraredIsMissing) {
  // Device type 0xD694000 (a model of group C) without an infrared light of
  // its own offers IR_Front as an extra light while live-video detection is
  // off: its IR_Front image is no infrared image.
  constexpr uint32_t kGroupCWithoutInfrared = 0xD694000;
  struct Case {
    const char* name;
    std::vector<uint32_t> lights;
    uint32_t deviceType;
    bool greyAdded;
  };
  const Case cases[] = {
      {"white full and infrared", {lumtar::kLightWhiteFull, lumtar::kLightIrFull}, 0, false},
      {"white front alone", {lumtar::kLightWhiteFront}, 0, true},
      {"infrared front counts", {lumtar::kLightWhiteFull, lumtar::kLightIrFront}, 0, false},
      {"infrared front disregarded", {lumtar::kLightWhiteFull, lumtar::kLightIrFront}, kGroupCWithoutInfrared, true},
      {"no white image", {lumtar::kLightIrFull}, 0, false},
      {"grey already there", {lumtar::kLightWhiteFull, lumtar::kLightWhiteGray}, 0, false},
  };
  TReaderDevice* reader = AddReader(reader_kind::kVirtual);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader->deviceType = c.deviceType;
    reader->supportedLights = {6};
    TScannedImagesList list;
    for (uint32_t light : c.lights) list.items.push_back(Record(light, 0));
    object->AddGrayscaleIfNoIR(&list);
    ASSERT_EQ(list.Count(), static_cast<int32_t>(c.lights.size()) + (c.greyAdded ? 1 : 0));
    if (!c.greyAdded) continue;
    const TScannedImage& grey = *list.GetAt(list.Count() - 1);
    EXPECT_EQ(grey.light, lumtar::kLightWhiteGray);
    EXPECT_EQ(grey.image.BitCount(), 8);
    EXPECT_EQ(grey.image.Width(), 40);
    EXPECT_EQ(grey.image.Header().biYPelsPerMeter, 11811);
    EXPECT_EQ(grey.flags, 0x3u);
  }
  // Every page is looked at; a null list is nothing.
  TScannedImagesList pages;
  pages.items.push_back(Record(lumtar::kLightWhiteFull, 0));
  pages.items.push_back(Record(lumtar::kLightWhiteFull, 2));
  reader->deviceType = 0;
  object->AddGrayscaleIfNoIR(&pages);
  EXPECT_EQ(pages.Count(), 4);
  EXPECT_EQ(pages.GetAt(3)->page, 2);
  object->AddGrayscaleIfNoIR(nullptr);
}

TEST_F(ImageCompletionTest, GreyStandInIsTheGreyConversionAndItsCompanionTheCopy) {
  // White pages of 24, 32 and 8 bits, with and without row padding, a page
  // smaller than the one before it among them (its bitmaps come from blocks
  // a larger page left): the grey record's bitmap is ConvertDibToGray's of
  // the white one (an 8-bit one as it is) at the white one's resolution, and
  // its 8-bit companion is what assigning that bitmap gives, header and
  // bytes.
  struct Case {
    int w, h, bits;
  };
  const Case cases[] = {{1203, 1611, 24}, {1203, 1611, 32}, {1001, 1523, 24}, {641, 901, 8}, {41, 30, 24}, {42, 31, 32}};
  AddReader(reader_kind::kVirtual);
  cv::RNG rng(97);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.bits);
    auto white = std::make_unique<TScannedImage>();
    white->light = lumtar::kLightWhiteFull;
    white->page = 0;
    white->flags = 0x3;
    ASSERT_EQ(white->image.Create(c.w, c.h, c.bits), S_OK);
    rng.fill(common::images::WrapDib(white->image.header, white->image.bits), cv::RNG::UNIFORM, 0, 256);
    white->image.SetResolution(11811, 9000);
    TDib expected;
    if (c.bits == 8) {
      ASSERT_EQ(expected.Assign(&white->image), S_OK);
    } else {
      ASSERT_EQ(expected.Create(c.w, c.h, 8), S_OK);
      ASSERT_TRUE(ConvertDibToGray(white->image.header, white->image.bits, expected.header, expected.bits));
    }
    expected.SetResolution(11811, 11811);
    TScannedImagesList list;
    list.items.push_back(std::move(white));
    object->AddGrayscaleIfNoIR(&list);
    ASSERT_EQ(list.Count(), 2);
    const TScannedImage& grey = *list.GetAt(1);
    ASSERT_EQ(grey.light, lumtar::kLightWhiteGray);
    const size_t bytes = expected.Header().biSizeImage;
    for (const TDib* made : {&grey.image, &grey.image8}) {
      ASSERT_NE(made->bits, nullptr);
      ASSERT_EQ(made->Header().biSizeImage, bytes);
      EXPECT_EQ(0, std::memcmp(made->header, expected.header, DibHeaderBytesForDepth(8)));
      EXPECT_EQ(0, std::memcmp(made->bits, expected.bits, bytes));
    }
    EXPECT_NE(grey.image.bits, grey.image8.bits);
  }
}

TEST_F(ImageCompletionTest, FullWhiteImageNeedsTheColourCompensator) {
  TScannedImagesList list;
  list.items.push_back(Record(lumtar::kLightWhiteTop, 0));
  list.items.push_back(Record(lumtar::kLightWhiteSide, 0));
  object->AddImageFullIfNone(&list);
  // Without the colour compensation library no image is made, and no empty
  // record is left in its place.
  EXPECT_EQ(list.Count(), 2);
  object->AddImageFullIfNone(nullptr);
}

// A colour compensation module that joins two white images by painting the
// output image it is handed with one value.
class JoiningModule : public moduleprocessgl::IProcessFunction {
 public:
  JoiningModule()
      : moduleprocessgl::IProcessFunction({static_cast<moduleprocessgl::eProcessGlCommands>(1900),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(1902)}) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList**, char**) override {
    commands.push_back(command);
    if (command == 1902 && input && input->Count > 0 && input->List[0].light == lumtar::kLightWhiteFull) {
      auto* out = reinterpret_cast<TRawImageContainer*>(input->List[0].buffer);
      std::memset(out->bits, 77, out->bmi->bmiHeader.biSizeImage);
    }
    return answer;
  }
  std::vector<int> commands;
  int answer = 0;
};

TEST_F(ImageCompletionTest, FullWhiteImageIsTheColourCompensatorsJoinOfTopAndSide) {
  constexpr uint64_t kModuleId = 0x5c1902;
  auto module = std::make_shared<JoiningModule>();
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.Register(module, kModuleId, "ColourJoin", {});
  auto& color = lumtar::Wrappers().color;
  ASSERT_TRUE(color.Init());

  TScannedImagesList list;
  list.items.push_back(Record(lumtar::kLightWhiteTop, 0));
  list.items.push_back(Record(lumtar::kLightWhiteSide, 0));
  list.items.push_back(Record(lumtar::kLightWhiteFront, 1));
  list.items.push_back(Record(lumtar::kLightWhiteTop, 1));
  list.items.push_back(Record(lumtar::kLightWhiteSide, 1));
  object->AddImageFullIfNone(&list);
  // Page 0 gets its full white image from the join; page 1 has a front
  // white image already.
  ASSERT_EQ(list.Count(), 6);
  const TScannedImage* made = list.GetAt(5);
  EXPECT_EQ(made->light, lumtar::kLightWhiteFull);
  EXPECT_EQ(made->page, 0);
  // It stands for the frames it is joined from (the host's page number of a
  // host image): it takes their list index, not its place in the list.
  EXPECT_EQ(made->listIndex, 0);
  EXPECT_EQ(made->image.BitCount(), 24);
  EXPECT_EQ(made->image.Header().biXPelsPerMeter, 11811);
  EXPECT_EQ(made->image.bits[0], 77);
  EXPECT_EQ(std::count(module->commands.begin(), module->commands.end(), 1902), 1);

  // A join the module refuses leaves the page without a full image.
  module->answer = -1;
  TScannedImagesList refused;
  refused.items.push_back(Record(lumtar::kLightWhiteTop, 0));
  refused.items.push_back(Record(lumtar::kLightWhiteSide, 0));
  object->AddImageFullIfNone(&refused);
  EXPECT_EQ(refused.Count(), 2);

  color.Free(true);
  orchestrator.Unregister(kModuleId);
}

TEST_F(ImageCompletionTest, OvdRecordOfTwoFrames) {
  auto left = Record(0x20000, 3, 8);
  left->image8.Create(40, 30, 8);
  left->image8.SetResolution(9000, 9000);
  auto right = Record(0x40000, 3, 8);
  std::unique_ptr<TScannedImage> slot;
  TReaderDevice::AddOvdImageRecord(slot, left.get(), nullptr);
  EXPECT_EQ(slot, nullptr);
  TReaderDevice::AddOvdImageRecord(slot, left.get(), right.get());
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->light, lumtar::kLightOvd);
  EXPECT_EQ(slot->page, 3);
  EXPECT_EQ(slot->image.BitCount(), 24);
  EXPECT_EQ(slot->image.Header().biXPelsPerMeter, 9000);
  // The image could not be made: the record is not marked ready.
  EXPECT_EQ(slot->flags & 0xA, 0u);
  TScannedImage* kept = slot.get();
  TReaderDevice::AddOvdImageRecord(slot, left.get(), right.get());
  EXPECT_EQ(slot.get(), kept);
}

}  // namespace

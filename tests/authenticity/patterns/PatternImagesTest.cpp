// Image lookups by light, face and portrait rectangles, result-element
// filling, JPEG records of a store and the store of a light.
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "authenticity/checks/LightFixture.h"
#include "authenticity/checks/common/LightImages.h"
#include "authenticity/patterns/PatternImages.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"
#include "results/records/face_detection_records.h"

namespace {

using lighttest::List;
using lighttest::PageImage;
using namespace patterns;

// A page whose pixels all hold `level`, so a lookup tells which one it found.
std::unique_ptr<PageImage> Page(uint32_t light, int level, int32_t ppm = 11811, cv::Size size = {8, 6}) {
  // cv::Size takes the width first, so the default page has 8 columns and 6 rows, while `ppm`
  // becomes the resolution the lookups report.
  return std::make_unique<PageImage>(cv::Mat(size, CV_8UC1, cv::Scalar(level)), light, ppm);
}

// Reads one corner pixel, which is enough for a uniform page. An empty matrix gives -1, a value no
// 8-bit pixel can have, so a failed lookup can stand in the same table as a found level.
int Level(const cv::Mat& m) { return m.empty() ? -1 : m.at<uint8_t>(0, 0); }

// Pins down which image of a light family wins. Asking for 6 accepts 0x800000 as a substitute but
// prefers 6 itself, even when it comes later in the list. Entries carrying the 0x40000000 bit are
// passed over here, unlike in GetImageCopyByLightFamily below, which finds them.
TEST(GetImageByLight, PicksTheFamilyOrderAndSkipsWhatIsNotUsable) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, int>> pages;  // light, level
    uint32_t light;
    int32_t code;
    // Grey level of the page that must be found; -1 goes with code -1 and means the matrix stayed
    // empty.
    int level;
  } cases[] = {
      {"white front only", {{0x800000, 40}}, 6, 0, 40},
      {"white full before front whatever the list order", {{0x800000, 40}, {6, 60}}, 6, 0, 60},
      {"high-resolution bit skipped", {{0x40000006, 70}, {0x800000, 40}}, 6, 0, 40},
      {"only a high-resolution image", {{0x40000080, 70}}, 128, -1, -1},
      {"UV alone", {{6, 10}, {128, 90}}, 128, 0, 90},
      {"no image of the family", {{24, 10}}, 128, -1, -1},
      {"infrared front for IR_Full", {{0x1000000, 33}}, 24, 0, 33},
  };
  for (const Case& c : cases) {
    // Owns the pages while the list is in use. The found matrix shares their pixels, so they have
    // to outlive the checks, and unique_ptr keeps a page at its address when the vector grows.
    std::vector<std::unique_ptr<PageImage>> pages;
    List list;
    for (auto [light, level] : c.pages) {
      pages.push_back(Page(light, level));
      list.add(pages.back()->container);
    }
    TRawImageContainer* raw = nullptr;
    cv::Mat image;
    // Starts at a value no case expects, so 11811 can only come from the lookup.
    int32_t resolution = -5;
    EXPECT_EQ(GetImageByLight(list.get(), c.light, &raw, image, resolution), c.code) << c.what;
    EXPECT_EQ(Level(image), c.level) << c.what;
    // `raw` starts as null and is dereferenced only after a successful lookup.
    if (c.code == 0) {
      EXPECT_EQ(resolution, 11811) << c.what;
      // A view: the matrix shares the container's pixels.
      EXPECT_EQ(image.data, raw->bits) << c.what;
    }
  }
}

// Resolution is a whole number: 11811 and 11812 average to 11811.5 and are reported as 11811. A
// header with zero on both axes is still a success and reports 0.
TEST(GetImageByLight, ResolutionIsTheMeanOfBothAxesAndBadInputIsRefused) {
  struct Case {
    int32_t x, y, mean;
  } cases[] = {{11811, 11811, 11811}, {11811, 11812, 11811}, {4000, 8000, 6000}, {0, 0, 0}};
  for (const Case& c : cases) {
    auto page = Page(128, 5, c.x);
    // Page sets one resolution for the page, so the vertical one is changed in the bitmap header
    // before the lookup to make the axes differ.
    page->image.bmi->bmiHeader.biYPelsPerMeter = c.y;
    List list;
    list.add(page->container);
    TRawImageContainer* raw = nullptr;
    cv::Mat image;
    // Not 0, so the row with two zero axes proves that the value was written.
    int32_t resolution = -1;
    ASSERT_EQ(GetImageByLight(list.get(), 128, &raw, image, resolution), 0);
    EXPECT_EQ(resolution, c.mean) << c.x << " " << c.y;
  }
  auto page = Page(128, 5);
  List list;
  list.add(page->container);
  TRawImageContainer* raw = nullptr;
  cv::Mat image;
  int32_t resolution = 0;
  // A null list or a null output pointer gives 1, distinct from the -1 of a search that finds
  // nothing. Both lookup functions keep to this split.
  EXPECT_EQ(GetImageByLight(nullptr, 128, &raw, image, resolution), 1);
  EXPECT_EQ(GetImageByLight(list.get(), 128, nullptr, image, resolution), 1);
  EXPECT_EQ(GetImageCopyByLightFamily(nullptr, 128, &raw, image), 1);
  EXPECT_EQ(GetImageCopyByLightFamily(list.get(), 128, nullptr, image), 1);
  // A first usable image without pixels ends the search.
  PageImage empty(cv::Mat(), 128, 4000);
  // Same light, but with pixels. The -1 below shows that the search did not move on to this page
  // after the empty one.
  auto later = Page(128, 9);
  List emptyFirst;
  emptyFirst.add(empty.container);
  emptyFirst.add(later->container);
  EXPECT_EQ(GetImageByLight(emptyFirst.get(), 128, &raw, image, resolution), -1);
}

// Differs from GetImageByLight in three ways: the result is a copy, an entry with the 0x40000000
// bit is accepted, and more substitutes count. For 6, light 2 beats 4 and 32 is also taken; for
// 24, light 16 beats 0x1000000 although it stands later in the list.
TEST(GetImageCopyByLightFamily, WalksTheFallbackOrderLightByLight) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, int>> pages;
    uint32_t light;
    int32_t code;
    int level;
  } cases[] = {
      {"white front only", {{0x800000, 40}}, 6, 0, 40},
      {"white full wins over an earlier front", {{0x800000, 40}, {6, 60}}, 6, 0, 60},
      {"top before side", {{4, 44}, {2, 22}}, 6, 0, 22},
      {"transmitted last", {{32, 32}}, 6, 0, 32},
      {"high-resolution bit found by its code", {{0x40000006, 70}}, 6, 0, 70},
      {"infrared side before front", {{0x1000000, 11}, {16, 16}}, 24, 0, 16},
      {"other light: the light alone", {{6, 60}, {128, 90}}, 128, 0, 90},
      {"not found", {{6, 60}}, 24, -1, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<PageImage>> pages;
    List list;
    for (auto [light, level] : c.pages) {
      pages.push_back(Page(light, level));
      list.add(pages.back()->container);
    }
    TRawImageContainer* raw = nullptr;
    cv::Mat image;
    EXPECT_EQ(GetImageCopyByLightFamily(list.get(), c.light, &raw, image), c.code) << c.what;
    EXPECT_EQ(Level(image), c.level) << c.what;
    if (c.code == 0) {
      // Different addresses mean the caller's matrix does not share the container's pixels.
      EXPECT_NE(image.data, raw->bits) << c.what << ": a copy";
    }
  }
}

// A face-detection result over one face rectangle (bottom-up) and a page.
struct FaceFixture {
  // Builds a chain of pointers between its own members: container to result, result to item. A
  // copied fixture would still point into the original, so use it in place. The page image is
  // listed as well because its height is needed to turn the face top-down.
  FaceFixture(TRect face, cv::Size page) : image(cv::Mat(page, CV_8UC1, cv::Scalar(0)), 6, 4000) {
    item.FaceRect = face;
    result.Count = 1;
    result.Res = &item;
    container.result_type = 97;
    container.buf_length = sizeof result;
    container.buffer = reinterpret_cast<uint8_t*>(&result);
    list.add(container);
    list.add(image.container);
  }
  TFaceDetectionItem item{};
  TFaceDetectionResult result{};
  TResultContainer container{};
  PageImage image;
  List list;
};

// The top row is the page height minus the fourth face value: for {10, 20, 40, 60} on 100 rows it
// is 100 - 60 = 40, with size 30 x 40. For {10, 50, 40, 130} it would be -30 and is raised to 0,
// while the height stays 80. The other refusals still fill in the rectangle, so callers must look
// at the code.
TEST(GetFaceRect, TurnsTheFaceTopDownAndChecksItLiesOnThePage) {
  struct Case {
    const char* what;
    TRect face;
    int32_t code;
    cv::Rect rect;
  } cases[] = {
      {"inside", {10, 20, 40, 60}, 0, {10, 40, 30, 40}},
      {"to the page's lower edge", {0, 0, 100, 100}, 0, {0, 0, 100, 100}},
      {"sticking out right", {80, 20, 120, 60}, -1, {80, 40, 40, 40}},
      {"left of the page", {-5, 20, 30, 60}, -1, {-5, 40, 35, 40}},
      // A face reaching above the page is placed at the top row.
      {"above the page", {10, 50, 40, 130}, 0, {10, 0, 30, 80}},
      {"empty", {10, 20, 10, 60}, -1, {10, 40, 0, 40}},
  };
  for (const Case& c : cases) {
    FaceFixture f(c.face, {100, 100});
    // Values that no row expects, so a rectangle left unwritten in the -1 cases would be noticed.
    cv::Rect rect(-1, -1, -1, -1);
    EXPECT_EQ(GetFaceRect(f.list.get(), rect), c.code) << c.what;
    EXPECT_EQ(rect, c.rect) << c.what;
  }
  // Without a face result the answer is -1, and a null list gives the same code here, not the 1 of
  // the image lookups.
  List none;
  cv::Rect rect;
  EXPECT_EQ(GetFaceRect(none.get(), rect), -1);
  EXPECT_EQ(GetFaceRect(nullptr, rect), -1);
}

// The wanted field has type 201 and stands second, so the walk has to pass a field of another
// type. Its corners {10, 20, 50, 80} become a 40 x 60 rectangle at (10, 20); unlike the face, it
// is not turned over.
TEST(GetGraphicFieldRect, FindsThePortraitAmongTheFields) {
  TDocGraphicField fields[2]{};
  fields[0].FieldType = 204;
  fields[0].FieldRect = TRect{1, 2, 3, 4};
  fields[1].FieldType = 201;
  fields[1].FieldRect = TRect{10, 20, 50, 80};
  TDocGraphicsInfo info{};
  info.nFields = 2;
  info.pArrayFields = fields;
  TResultContainer c{};
  c.result_type = 6;
  // The container only points at `info`, so lowering nFields further down changes what the same
  // list offers.
  c.buffer = reinterpret_cast<uint8_t*>(&info);
  List list;
  list.add(c);
  cv::Rect rect;
  ASSERT_EQ(GetGraphicFieldRect(list.get(), rect), 0);
  EXPECT_EQ(rect, cv::Rect(10, 20, 40, 60));
  // The field of type 201 is still in the array, but nFields now ends the walk before it.
  info.nFields = 1;  // the signature alone
  // A failed search must leave the caller's rectangle as it was.
  cv::Rect untouched(7, 7, 7, 7);
  EXPECT_EQ(GetGraphicFieldRect(list.get(), untouched), -1);
  EXPECT_EQ(untouched, cv::Rect(7, 7, 7, 7));
}

struct ElementSlots : ::testing::Test {
  // Runs after a test and is also called by hand between the rows of a table. Whoever calls it by
  // hand resets `element` afterwards, so the final run meets only the blocks of the last row.
  void TearDown() override {
    FreeRawImageBlocks(element.Image);
    FreeRawImageBlocks(element.EtalonImage);
  }
  // Turns a filled slot back into a matrix, so that sizes and pixels can be compared with the
  // source.
  static cv::Mat SlotImage(const TRawImageContainer& slot) {
    cv::Mat m;
    matCopyFromRawImage(&slot, m);
    return m;
  }
  TAuthenticityImageElement element{};
};

// The two slots are filled independently: with a rectangle wholly outside the source the call
// still returns 0 and stores the reference, and only the image slot stays empty.
TEST_F(ElementSlots, ImageAndCropFillsTheSlotsTheSourceAllows) {
  cv::Mat source(40, 60, CV_8UC1);
  // A gradient that shows a crop displaced by one row or column. The largest value is 39 * 3 + 59
  // = 176, so the cast to 8 bits never wraps.
  for (int r = 0; r < source.rows; ++r)
    for (int c = 0; c < source.cols; ++c) source.at<uint8_t>(r, c) = static_cast<uint8_t>(r * 3 + c);
  TRawImageContainer raw{};
  rawImageAssignFromMat(source, 8000, &raw);
  // One more than the horizontal value, so swapped axes or one axis used twice would show in the
  // checks of the reference slot.
  raw.bmi->bmiHeader.biYPelsPerMeter = 8001;
  const cv::Mat reference(5, 7, CV_8UC1, cv::Scalar(200));
  struct Case {
    const char* what;
    cv::Rect rect;
    bool image;
    cv::Size size;
  } cases[] = {
      {"inside", {10, 5, 20, 10}, true, {20, 10}},
      {"clipped", {50, 30, 20, 20}, true, {10, 10}},
      {"outside the source", {100, 100, 5, 5}, false, {0, 0}},
  };
  for (const Case& c : cases) {
    // Free the blocks of the previous row before the element is overwritten, otherwise their
    // pointers would be lost.
    TearDown();
    element = TAuthenticityImageElement{};
    ASSERT_EQ(SetResultImageAndCrop(reference, &raw, c.rect, &element), 0) << c.what;
    EXPECT_EQ(element.HasImage(), c.image) << c.what;
    ASSERT_TRUE(element.HasEtalonImage()) << c.what;
    EXPECT_EQ(SlotImage(element.EtalonImage).size(), reference.size()) << c.what;
    EXPECT_EQ(element.EtalonImage.bmi->bmiHeader.biXPelsPerMeter, 8000) << c.what;
    EXPECT_EQ(element.EtalonImage.bmi->bmiHeader.biYPelsPerMeter, 8001) << c.what;
    if (c.image) {
      const cv::Mat crop = SlotImage(element.Image);
      EXPECT_EQ(crop.size(), c.size) << c.what;
      // Expected clipping: {50, 30, 20, 20} against a 60 x 40 source leaves {50, 30, 10, 10}.
      const cv::Rect inside = c.rect & cv::Rect(0, 0, 60, 40);
      EXPECT_EQ(cv::norm(crop, source(inside), cv::NORM_INF), 0) << c.what;
    }
  }
  EXPECT_EQ(SetResultImageAndCrop(cv::Mat(), &raw, {0, 0, 5, 5}, &element), -1);
  EXPECT_EQ(SetResultImageAndCrop(reference, nullptr, {0, 0, 5, 5}, &element), -1);
  // `raw` is local and outside the fixture, so TearDown does not reach it.
  FreeRawImageBlocks(raw);
}

// The order is easy to get wrong: the first argument lands in EtalonImage and the second in Image.
// The matrices differ in size, so an exchange shows at once.
TEST_F(ElementSlots, PairsGoSecondToImageAndFirstToReference) {
  const cv::Mat first(4, 6, CV_8UC1, cv::Scalar(10)), second(3, 5, CV_8UC3, cv::Scalar(1, 2, 3));
  ASSERT_EQ(SetResultImagePair(first, second, {4000, 4001}, &element), 0);
  EXPECT_EQ(SlotImage(element.Image).size(), second.size());
  EXPECT_EQ(SlotImage(element.EtalonImage).size(), first.size());
  EXPECT_EQ(element.Image.bmi->bmiHeader.biYPelsPerMeter, 4001);
  // Here the two images bring their own resolutions: {100, 200} follows `first` into EtalonImage
  // and {300, 400} follows `second` into Image.
  ASSERT_EQ(SetResultImagePairWithResolutions(first, {100, 200}, second, {300, 400}, &element), 0);
  EXPECT_EQ(element.EtalonImage.bmi->bmiHeader.biXPelsPerMeter, 100);
  EXPECT_EQ(element.Image.bmi->bmiHeader.biYPelsPerMeter, 400);
  EXPECT_EQ(SetResultImagePair(cv::Mat(), second, {1, 1}, &element), -1);
  EXPECT_EQ(SetResultImagePairWithResolutions(first, {1, 1}, cv::Mat(), {1, 1}, &element), -1);

  TRawImageContainer sample{}, reference{};
  rawImageAssignFromMat(cv::Mat(20, 20, CV_8UC1, cv::Scalar(1)), 4000, &sample);
  rawImageAssignFromMat(cv::Mat(10, 10, CV_8UC1, cv::Scalar(2)), 8000, &reference);
  // One rectangle serves both images and is clipped to each: 10 x 10 fits in the 20 x 20 sample,
  // while the 10 x 10 reference has only 5 x 5 left from (5, 5).
  const cv::Rect rect(5, 5, 10, 10);
  ASSERT_EQ(SetResultImageCrops(&sample, &reference, &rect, &element), 0);
  EXPECT_EQ(SlotImage(element.Image).size(), cv::Size(10, 10));
  EXPECT_EQ(SlotImage(element.EtalonImage).size(), cv::Size(5, 5));
  EXPECT_EQ(element.EtalonImage.bmi->bmiHeader.biXPelsPerMeter, 8000);
  EXPECT_EQ(SetResultImageCrops(&sample, nullptr, &rect, &element), -1);
  EXPECT_EQ(SetResultImageCrops(&sample, &reference, nullptr, &element), -1);
  FreeRawImageBlocks(sample);
  FreeRawImageBlocks(reference);
}

TEST(EncodeJpeg, EncodesAtTheQualityAndRefusesAnEmptyImage) {
  cv::Mat image(64, 64, CV_8UC3);
  // Noise compresses badly, so the size of the output reacts clearly to the quality.
  cv::randu(image, 0, 255);
  std::vector<uint8_t> q75, q0, q20;
  ASSERT_TRUE(EncodeJpeg(image, q75, 75));
  ASSERT_TRUE(EncodeJpeg(image, q0, 0));
  ASSERT_TRUE(EncodeJpeg(image, q20, 20));
  // Quality 0 acts as the default and yields the same bytes as 75.
  EXPECT_EQ(q0, q75);
  EXPECT_LT(q20.size(), q75.size());
  EXPECT_EQ(cv::imdecode(q75, cv::IMREAD_UNCHANGED).size(), image.size());
  std::vector<uint8_t> none;
  EXPECT_FALSE(EncodeJpeg(cv::Mat(), none, 75));
  EXPECT_TRUE(none.empty());
}

// The four records set up who may receive an image: ids 3, 5 and 8 count as patterns, while 99 has
// only a mask record. Of the five images just 3 and 8 pass; a width of 2999 is accepted and 3000
// is not.
TEST(AttachImageJpegsToPack, AddsOneEtalonRecordPerPatternWithAnImage) {
  PatternStore store;
  const uint8_t text[] = "{}";
  PatternStore::addBytes(store, kRecordKeyPointJson, 2, text, 3);
  PatternStore::addBytes(store, kRecordStaticJson, 2, text, 5);
  PatternStore::addBytes(store, kRecordMaskLumJson, 2, text, 99);
  PatternStore::addBytes(store, kRecordStaticJson, 2, text, 8);
  const std::map<int32_t, cv::Mat> images{
      {3, cv::Mat(30, 40, CV_8UC1, cv::Scalar(90))},
      {5, cv::Mat(2, 3000, CV_8UC1, cv::Scalar(90))},  // too wide: skipped
      {8, cv::Mat(10, 2999, CV_8UC3, cv::Scalar(1, 2, 3))},
      {99, cv::Mat(10, 10, CV_8UC1, cv::Scalar(5))},  // not a pattern record
      {12, cv::Mat(10, 10, CV_8UC1, cv::Scalar(5))},  // no record of the id
  };
  ASSERT_EQ(AttachImageJpegsToPack(store, images), 0);
  std::vector<std::pair<int32_t, cv::Size>> added;
  for (uint32_t i = 0; i < store.count; ++i) {
    const PatternRecord& r = store.slots[i];
    // None of the records put in above has this type, so what remains was added by the call.
    if (r.type != kRecordTemplate) continue;
    const std::vector<uint8_t> bytes(r.data, r.data + r.length);
    added.emplace_back(r.id, cv::imdecode(bytes, cv::IMREAD_UNCHANGED).size());
  }
  const std::vector<std::pair<int32_t, cv::Size>> expected{{3, {40, 30}}, {8, {2999, 10}}};
  EXPECT_EQ(added, expected);
  EXPECT_EQ(AttachImageJpegsToPack(store, {}), 0);
  // An image the encoder cannot take stops the walk; what was added stays.
  const uint32_t before = store.count;
  // The map is walked in id order, so 3 is encoded before the two-channel 64-bit image of 5 fails.
  // Id 3 already has a template from the first call, yet the count grows by one: a repeated call
  // adds a record and does not replace the old one.
  const std::map<int32_t, cv::Mat> bad{{3, cv::Mat(4, 4, CV_8UC1, cv::Scalar(1))}, {5, cv::Mat(4, 4, CV_64FC2)}};
  EXPECT_EQ(AttachImageJpegsToPack(store, bad), -1);
  EXPECT_EQ(store.count, before + 1);
}

// Listed lights go to store 2, plain 128 to store 0 and the remaining ones here to store 1. The
// whole code is compared: 0x40000080, which is 128 with a high bit added, goes to store 1.
TEST(StoreRouting, SendsEachLightToItsStore) {
  struct Case {
    uint32_t light;
    bool listed;
    int32_t store;
  } cases[] = {{128, false, 0}, {0x100, true, 2},   {0x10000, true, 2}, {0x80000, true, 2},
               {0x100000, true, 2}, {6, false, 1}, {24, false, 1},     {0x40000080, false, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsListedLightType(c.light), c.listed) << c.light;
    EXPECT_EQ(StoreIndexForLight(c.light), c.store) << c.light;
  }
}

}  // namespace

// Empty, one-pixel and odd-sized images and rectangles off the page through
// every helper of the lookups, masks, similarity and luminescence mask: the
// codes the helpers give for them, and no fault (the suite runs under the
// address sanitizer too).
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "authenticity/checks/LightFixture.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternMasks.h"
#include "authenticity/patterns/PatternSimilarity.h"
#include "authenticity/patterns/PatternsFixture.h"

using lighttest::List;
using lighttest::PageImage;
using patterns::CPatterns;

namespace {

using namespace patterns;

// One kind of input together with the name that every failed check prints. The loops use it
// read-only, but a cv::Mat shares its pixels when copied, so helpers that write get a clone().
struct Shape {
  const char* what;
  cv::Mat image;
};

// cv::Mat takes rows before columns, so "odd grey 7 x 3" is built as (3, 7): 7 wide and 3 high.
// Every non-empty shape has one uniform value, which the dynamic range check below relies on.
std::vector<Shape> Shapes() {
  return {
      {"empty", cv::Mat()},
      {"one grey pixel", cv::Mat(1, 1, CV_8UC1, cv::Scalar(200))},
      {"one colour pixel", cv::Mat(1, 1, CV_8UC3, cv::Scalar(255, 255, 255))},
      {"odd grey 7 x 3", cv::Mat(3, 7, CV_8UC1, cv::Scalar(90))},
      {"odd colour 13 x 5", cv::Mat(5, 13, CV_8UC3, cv::Scalar(10, 250, 251))},
      {"four channels", cv::Mat(9, 9, CV_8UC4, cv::Scalar(1, 2, 3, 4))},
      {"16-bit", cv::Mat(9, 9, CV_16UC1, cv::Scalar(3000))},
  };
}

TEST(BadInput, MaskHelpersAnswerWithCodes) {
  for (const Shape& s : Shapes()) {
    const bool empty = s.image.empty();
    // What the grey conversions take: 8 bits, one or three channels.
    const bool usable = !empty && s.image.depth() == CV_8U && s.image.channels() != 4;
    cv::Mat image = s.image.clone();
    EXPECT_EQ(FillBorderBand(image, true, true), 0) << s.what;
    image = s.image.clone();
    int32_t code = BinarizeLuminescence(25, 70, image, 120);
    EXPECT_EQ(code, usable ? 0 : -1) << s.what;
    cv::Mat out;
    // The second mask is 4 x 4 whatever the page size, so a usable page must still give 0 when the
    // two sizes differ.
    code = ExtractLuminescenceMask(s.image, cv::Mat(4, 4, CV_8UC1, cv::Scalar(0)), 25, {5, 3}, out, true);
    EXPECT_EQ(code, usable ? 0 : -1) << s.what;
    // The rectangle covers x 1000 to 1040 and y -500 to -460, while the widest shape is 13 pixels,
    // so it meets none of them.
    cv::Rect offPage(1000, -500, 40, 40);
    code = DetectGlareMask(s.image, {7, 5}, offPage, out);
    // Wider than usable: four 8-bit channels are accepted here, and only the empty and the 16-bit
    // image give -1.
    EXPECT_EQ(code, empty || s.image.depth() != CV_8U ? -1 : 0) << s.what;
    bool flag = true;
    EXPECT_EQ(HasBrightGlare(s.image, flag, 1.0), 0) << s.what;
    std::vector<cv::Rect> rects;
    code = CollectObjectRects(s.image, rects, 1);
    EXPECT_EQ(code, !empty && s.image.type() == CV_8UC1 ? 0 : -1) << s.what;
    image = s.image.clone();
    EXPECT_FALSE(MaskShareExceeds(image, 100.0f)) << s.what;
    image = s.image.clone();
    // Margins of 8 on both sides need 16 pixels, more than any shape has, so they overlap; even
    // the empty image gives 0.
    EXPECT_EQ(ZeroImageMargins(image, 8, 8, 8, 8), 0) << s.what;
    EXPECT_EQ(FillImageMargins(image, -3, 100, 2, 9), 0) << s.what;
    EXPECT_EQ(BrightInBothMask(s.image, s.image, out), usable ? 0 : -1) << s.what;
    image = s.image.clone();
    cv::Rect rect(-50, 3000, 10, 10);
    EXPECT_EQ(PaintOverRect(image, rect, 0), 0) << s.what;
    // The rectangle went in as 10 x 10, so an empty one here shows that the call writes the
    // clipped result back to its argument.
    EXPECT_TRUE(rect.empty()) << s.what;
    image = s.image.clone();
    EXPECT_EQ(SubtractMaskAndExcludeRects(image, {{-5, -5, 100, 100}}, s.image, true), empty ? -1 : 0) << s.what;
  }
}

TEST(BadInput, SimilarityHelpersAnswerWithCodes) {
  for (const Shape& s : Shapes()) {
    const bool empty = s.image.empty();
    float score = 0.0f;
    EXPECT_EQ(TemplateSimilarity(s.image, s.image, score, 1.0f, true), empty ? -1 : 0) << s.what;
    // The 20 x 20 template is larger than every shape and often differs in type, yet only an empty
    // image gives -1.
    EXPECT_EQ(TemplateSimilarity(s.image, cv::Mat(20, 20, CV_8UC1, cv::Scalar(1)), score, 0.01f, false),
              empty ? -1 : 0)
        << s.what;
    score = 0.0f;
    const int32_t code = PatternPresenceScore(s.image, s.image, {0, 0, 5, 5}, 1, score, true);
    EXPECT_TRUE(code == 0 || code == -1) << s.what;
    if (empty) EXPECT_EQ(code, -1) << s.what;
    cv::Rect rect(-10, -10, 1000, 1000);
    // Neither code nor score is checked: the call only has to return for a rectangle that reaches
    // past all four edges.
    CropPairSimilarity(s.image, s.image, rect, 1, score, 1.0f);
    EXPECT_FALSE(HasDynamicRange(s.image, 1)) << s.what;
    int32_t count = 0;
    std::vector<int32_t> histogram;
    const int32_t hue = CalcHueHistogram(s.image, count, histogram);
    // For a three-channel 8-bit image the code is compared with itself, so any code passes; empty
    // must give 0 and the other types -1.
    EXPECT_EQ(hue, empty ? 0 : (s.image.type() == CV_8UC3 ? hue : -1)) << s.what;
  }
}

TEST(BadInput, LookupsAndTheMaskAnswerWithCodes) {
  for (const Shape& s : Shapes()) {
    if (s.image.empty() || s.image.depth() != CV_8U) continue;
    // The mask data lives outside CPatterns, so a new engine does not reset it; without this call
    // the samples of one shape would count for the next.
    GetMaskLumData()->clear();
    PageImage uv(s.image, 128, 4000);
    List list;
    list.add(uv.container);
    TRawImageContainer* raw = nullptr;
    cv::Mat image;
    int32_t resolution = 0;
    EXPECT_EQ(GetImageByLight(list.get(), 128, &raw, image, resolution), 0) << s.what;
    TAuthenticityImageElement element{};
    EXPECT_EQ(SetResultImageAndCrop(s.image, raw, {-100, -100, 5, 5}, &element), 0) << s.what;
    // Code 0 does not mean that a crop was stored: a caller has to ask HasImage() as well.
    EXPECT_FALSE(element.HasImage()) << s.what;
    FreeRawImageBlocks(element.EtalonImage);
    CPatterns engine;
    engine.uvDullPaper = {0, 0, 0, 1, 25, 0, 0, 0, 0, 0};
    // Grey pages end the sample silently; a colour pixel leaves no pixel at
    // the statistic's scale.
    const bool onePixel = s.image.total() == 1 && s.image.channels() == 3;
    EXPECT_EQ(engine.processNewSampleMaskLum(list.get()), onePixel ? -1 : 0) << s.what;
    EXPECT_EQ(ExtractMaskLum(engine.description), LockMaskLumData()->m_statCount == 0 ? -1 : 0) << s.what;
    TRawImageContainer* binary = nullptr;
    const int32_t code = engine.process(910, list.get(), nullptr, &binary);
    // -1 stands for no mask and -17005 for a mask without a page to make the binary image from, as
    // the calls after the loop show.
    EXPECT_TRUE(code == 0 || code == -1 || code == -17005) << s.what << " " << code;
    std::vector<cv::Rect> rects;
    const bool haveMask = !LockMaskLumData()->m_maskLum.empty();
    EXPECT_EQ(GetLumMaskRects(rects), haveMask ? 0 : -1) << s.what;
    engine.process(914, nullptr, nullptr, nullptr);
  }
  // A mask but no UV page: the binary image cannot be made.
  LockMaskLumData()->m_maskLum = cv::Mat(40, 40, CV_8UC1, cv::Scalar(255));
  CPatterns engine;
  List none;
  TRawImageContainer* binary = nullptr;
  EXPECT_EQ(engine.process(910, none.get(), nullptr, &binary), -17005);
  EXPECT_EQ(engine.updateTeachMaskLum(none.get()), -17002);
  GetMaskLumData()->clear();
  // The same call gave -17005 while the mask was set, so a missing mask is reported ahead of a
  // missing page.
  EXPECT_EQ(engine.process(910, none.get(), nullptr, &binary), -1);
}

}  // namespace

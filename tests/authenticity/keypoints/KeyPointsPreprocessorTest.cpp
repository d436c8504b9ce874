// Conditioning of pattern images by light and mode, and the binarisability
// of cells.
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/JsonText.h"
#include "authenticity/keypoints/KeyPointsPreprocessor.h"
#include "authenticity/keypoints/PatternCrops.h"

using croptest::Texture;

namespace {

using namespace keypoints;

// Size and type are compared first because a != b needs equal shapes, and the && chain stops
// before it on a mismatch. countNonZero takes a single channel, so this helper suits grey images
// only.
bool Same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

cv::Mat Median(const cv::Mat& in) {
  cv::Mat out;
  cv::medianBlur(in, out, 3);
  return out;
}

// The median runs before the equalisation, so specks are gone before they can influence the
// histogram. The reverse order would give other pixels and fail the exact comparison.
cv::Mat MedianEqualised(const cv::Mat& in) {
  cv::Mat out;
  cv::equalizeHist(Median(in), out);
  return out;
}

TEST(KeyPointsPreprocessor, ByLightAndMode) {
  cv::Mat crop = croptest::drawCrop(Texture::Guilloche, {160, 80});
  cv::Mat ink(80, 160, CV_8UC1, cv::Scalar(210));
  cv::rectangle(ink, cv::Rect(40, 20, 60, 30), cv::Scalar(30), cv::FILLED);
  cv::Mat inkMask;
  ASSERT_EQ(infraredInkMask(ink, inkMask), 0);
  // The 3 x 3 size matches no input of the table, so an output that was left alone can't be
  // mistaken for a copy or a filtered image.
  const cv::Mat untouched(3, 3, CV_8UC1, cv::Scalar(77));

  struct Case {
    const char* name;
    const char* json;
    cv::Mat input;
    cv::Mat expected;  // empty: the untouched marker
  };
  // Presence and value of "equalize" count separately: white light without the member is copied,
  // with 0 it is median filtered, and with 1 it is equalised as well. Infrared gets the median
  // even without the member, 2 switches equalisation on like 1, and transmitted light ignores it.
  const Case cases[] = {
      {"no light: exact copy", "{}", crop, crop},
      {"white, no equalize: copy", R"({"light":6})", crop, crop},
      {"white, equalize 0: median", R"({"light":6,"equalize":0})", crop, Median(crop)},
      {"white, equalize 1: median and equalised", R"({"light":6,"equalize":1})", crop, MedianEqualised(crop)},
      {"infrared: median", R"({"light":24})", crop, Median(crop)},
      {"infrared luminescence, equalize: both", R"({"light":256,"equalize":2})", crop, MedianEqualised(crop)},
      {"ink with points: copy", R"({"light":24,"mode":10,"points":[]})", ink, ink},
      {"ink, template matching: ink mask", R"({"light":24,"mode":10,"templateMatching":1})", ink, inkMask},
      {"ink without template matching: untouched", R"({"light":256,"mode":10,"templateMatching":0})", ink,
       cv::Mat()},
      {"UV, both flags: copy", R"({"light":128,"templateMatching":true,"deleteBackground":true})", crop, crop},
      {"UV, no background removal: copy", R"({"light":128})", crop, crop},
      {"transmitted: copy", R"({"light":32,"equalize":1})", crop, crop},
  };
  for (const Case& c : cases) {
    Json::Value d;
    d = testjson::Parse(c.json);
    KeyPointsPreprocessor pre({}, d);
    // The clone keeps the marker intact: a plain assignment would share its pixels, and a write
    // into out would change both sides of the comparison.
    cv::Mat out = untouched.clone();
    EXPECT_EQ(pre.preprocessImage(c.input, out), 0) << c.name;
    EXPECT_TRUE(Same(out, c.expected.empty() ? untouched : c.expected)) << c.name;
  }
  KeyPointsPreprocessor pre({}, Json::Value());
  cv::Mat out = untouched.clone();
  pre.preprocessImage(cv::Mat(), out);
  EXPECT_TRUE(Same(out, untouched));
}

TEST(KeyPointsPreprocessor, UltravioletBackgroundRemoval) {
  // A luminous blob over a gradient: wide grey range, removed background.
  cv::Mat bright(240, 240, CV_8UC1);
  // Integer division makes the gradient run from 40 at x = 0 to 99 at x = 239, so with the blob at
  // 250 the image spans 210 levels. The narrow image below spans just 30, from 60 to 90.
  for (int y = 0; y < bright.rows; ++y)
    for (int x = 0; x < bright.cols; ++x) bright.at<uint8_t>(y, x) = static_cast<uint8_t>(40 + x / 4);
  cv::circle(bright, {120, 120}, 30, cv::Scalar(250), cv::FILLED);
  cv::Mat narrow(240, 240, CV_8UC1, cv::Scalar(60));
  cv::circle(narrow, {120, 120}, 30, cv::Scalar(90), cv::FILLED);
  Json::Value d;
  d["light"] = 128;
  d["deleteBackground"] = true;
  d["resolution"] = 8000;
  KeyPointsPreprocessor pre({}, d);
  // The resolution is divided by 1000: 8000 pixels per metre become 8 pixels per millimetre, the
  // scale behind the blur window below.
  EXPECT_DOUBLE_EQ(pre.mm, 8.0);

  struct Case {
    const char* name;
    cv::Mat input;
    bool removed;
  };
  for (const Case& c : {Case{"wide range", bright, true}, Case{"narrow range", narrow, false}}) {
    cv::Mat out;
    ASSERT_EQ(pre.preprocessImage(c.input, out), 0);
    cv::Mat clahe;
    cv::createCLAHE(3.0, cv::Size(16, 16))->apply(c.input, clahe);
    if (c.removed) {
      // 25 mm at 8 px/mm: a 200 x 200 window.
      cv::Mat bg;
      cv::blur(clahe, bg, cv::Size(200, 200));
      // The offset is the mean of the blurred image, capped at 10. As the subtraction saturates at
      // 0, a pixel must exceed its local average by more than this offset to stay visible.
      cv::add(bg, cv::Scalar::all(std::min(cv::mean(bg)[0], 10.0)), bg);
      cv::Mat expected;
      cv::subtract(clahe, bg, expected);
      EXPECT_TRUE(Same(out, expected)) << c.name;
      EXPECT_FALSE(Same(out, clahe)) << c.name;
    } else {
      EXPECT_TRUE(Same(out, clahe)) << c.name << ": equalised, background kept";
    }
  }
}

TEST(KeyPointsPreprocessor, Binarisability) {
  struct Case {
    const char* name;
    int whiteRows;  // of 100, over a dark rest
    bool expected;
  };
  // The image is 100 x 100, so rows equal per cent: 20 white rows are 2000 of 10000 pixels. The
  // accepted shares 20 and 50 lie between the refused 10 and 95, so both ends of the range are
  // covered.
  const Case cases[] = {
      {"95 % white", 95, false}, {"50 % white", 50, true}, {"20 % white", 20, true},
      {"10 % white", 10, false},
  };
  for (const Case& c : cases) {
    cv::Mat image(100, 100, CV_8UC1, cv::Scalar(30));
    image(cv::Rect(0, 0, 100, c.whiteRows)).setTo(cv::Scalar(220));
    EXPECT_EQ(isBinarizable(image), c.expected) << c.name;
  }
  cv::Mat flat(50, 50, CV_8UC1, cv::Scalar(128));
  EXPECT_FALSE(isBinarizable(flat));
  cv::Mat low(100, 100, CV_8UC1, cv::Scalar(100));
  // The halves are equal in size, a split that passes in the table at 30 against 220, so here the
  // small contrast alone causes the refusal.
  low(cv::Rect(0, 0, 100, 50)).setTo(cv::Scalar(140));  // 40 levels apart
  EXPECT_FALSE(isBinarizable(low));
  EXPECT_FALSE(isBinarizable(cv::Mat()));
  EXPECT_TRUE(isBinarizable(croptest::drawCrop(Texture::Photo, {60, 60})));
}

TEST(KeyPointsPreprocessor, InfraredInkMask) {
  cv::Mat ink(80, 80, CV_8UC1, cv::Scalar(200));
  ink(cv::Rect(20, 20, 30, 30)).setTo(cv::Scalar(40));
  cv::Mat mask;
  ASSERT_EQ(infraredInkMask(ink, mask), 0);
  // 900 is exactly the 30 x 30 square: the mask neither grows nor shrinks the ink, and the next
  // check fixes its polarity, with ink as 255.
  EXPECT_EQ(cv::countNonZero(mask), 900);
  EXPECT_EQ(mask.at<uint8_t>(30, 30), 255);
  cv::Mat faint(80, 80, CV_8UC1, cv::Scalar(120));
  faint(cv::Rect(20, 20, 30, 30)).setTo(cv::Scalar(90));
  cv::Mat untouched;
  // Ink only 30 levels below the paper, against 160 above, is refused, and the output matrix is
  // not even allocated.
  EXPECT_EQ(infraredInkMask(faint, untouched), -1);
  EXPECT_TRUE(untouched.empty());
}

}  // namespace

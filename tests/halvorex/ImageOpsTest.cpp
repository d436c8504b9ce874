// The module's image operations over the built image-primitive libraries:
// region crops and quarter turns against OpenCV, the preprocessing exports'
// chain, tone tables, filters, the chroma map and BMP files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "HalvorexTestSupport.h"
#include "common/ScratchFolder.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/preproc_roi.h"
#include "common/images/dib.h"
#include <opencv2/core/types_c.h>

namespace {

using halvorex::PreprocRoiOptions;

// The image primitives are bound inside the test process and the module's functions are called
// directly, without dlopen. The scratch folder serves the tests that write files.
class ImageOps : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    // The functions under test work through the bound primitives, so without them the tests are
    // skipped and not failed.
    if (!halvorex_test::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built";
  }
};

// The upper bound is exclusive, so the samples cover 0 to 255. A fixed seed gives the same picture
// on each run, which keeps a failure repeatable.
cv::Mat Random(int rows, int cols, int type, uint64_t seed) {
  cv::Mat m(rows, cols, type);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

// The rectangle (x, y from the picture top, w, h) of a bottom-up buffer
// `stored`, as stored (bottom row first).
cv::Mat StoredRect(const cv::Mat& stored, int x, int y, int w, int h) {
  // With 120 rows, y 21 and height 50, the stored rectangle starts at row 120 - 21 - 50 = 49. The
  // result is a view into the buffer, not a copy.
  return stored(cv::Rect(x, stored.rows - y - h, w, h));
}

// Inversion is what zeroed options ask for, so a plain copy has to set NoInvert.
PreprocRoiOptions Plain() {
  PreprocRoiOptions o{};
  o.NoInvert = 1;
  return o;
}

// The crop is compared byte by byte with the one OpenCV gives, for grey and colour and for five
// angles. The resizing function is then checked at the turned size and at a smaller one.
TEST_F(ImageOps, CropsAndQuarterTurnsMatchOpenCv) {
  for (int type : {CV_8UC1, CV_8UC3}) {
    const int bits = type == CV_8UC1 ? 8 : 24;
    cv::Mat src = Random(120, 210, type, 5 + bits);
    const IppiSize srcSize{src.cols, src.rows};
    const IppiRect rect{13, 21, 200 - 13, 50};  // picture coordinates
    const cv::Mat expect = StoredRect(src, rect.x, rect.y, rect.width, rect.height);
    struct Turn {
      float angle;
      int code;  // -1: none
    };
    // An angle of 45 is not a quarter turn and is expected to give the plain crop. The rotation
    // codes apply to the stored rows, which are bottom-up, so a counterclockwise turn in memory is
    // a clockwise one in the picture.
    for (Turn t : {Turn{0.0f, -1}, Turn{45.0f, -1}, Turn{90.0f, cv::ROTATE_90_COUNTERCLOCKWISE},
                   Turn{180.0f, cv::ROTATE_180}, Turn{270.0f, cv::ROTATE_90_CLOCKWISE}}) {
      PreprocRoiOptions o = Plain();
      o.Angle = t.angle;
      cv::Mat want = expect.clone();
      if (t.code >= 0) cv::rotate(expect, want, t.code);
      // The size comes from the turned expectation: the 187 by 50 crop needs a destination 50 wide
      // and 187 high after a quarter turn.
      cv::Mat dst(want.rows, want.cols, type, cv::Scalar::all(0));
      ASSERT_EQ(halvorex::PreprocImageRoiStruct(src.data, int(src.step), srcSize, &rect, bits, dst.data, int(dst.step), &o),
                0)
          << t.angle;
      EXPECT_EQ(cv::norm(dst, want, cv::NORM_INF), 0.0) << "angle " << t.angle << " bits " << bits;
    }
    // The resizing export scales the turned rectangle like OpenCV's cubic
    // resize; at the turned size it copies.
    PreprocRoiOptions o = Plain();
    o.Angle = 90.0f;
    cv::Mat turned;
    cv::rotate(expect, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::Mat same(turned.rows, turned.cols, type);
    ASSERT_EQ(halvorex::PreprocResizeImageRoiStructExt(src.data, int(src.step), srcSize, &rect, bits, same.data,
                                                       int(same.step), IppiSize{turned.cols, turned.rows}, &o),
              0);
    EXPECT_EQ(cv::norm(same, turned, cv::NORM_INF), 0.0);
    // The turned crop of 50 by 187 shrinks to 25 by 100.
    cv::Mat scaled(100, 25, type), want;
    ASSERT_EQ(halvorex::PreprocResizeImageRoiStructExt(src.data, int(src.step), srcSize, &rect, bits, scaled.data,
                                                       int(scaled.step), IppiSize{25, 100}, &o),
              0);
    cv::resize(turned, want, cv::Size(25, 100), 0, 0, cv::INTER_CUBIC);
    // The sum of differences is divided by pixels and channels, giving a mean error per sample.
    // Two separate cubic implementations need not agree bit for bit, so an average of up to 2
    // levels is accepted.
    EXPECT_LE(cv::norm(scaled, want, cv::NORM_L1) / scaled.total() / scaled.channels(), 2.0);
  }
}

// The resizing export against its steps taken one by one: the rectangle
// placed at its own size (copied, turned or left blank by the colour mode),
// then brought to the destination size by the bound cubic resize, or copied
// at the same size. Every angle, colour mode and sample depth gives the same
// bytes, whatever the destination held before.
TEST_F(ImageOps, ResizingExportEqualsPlacementThenResize) {
  struct Case {
    int bits;
    int32_t colorMode;
    float angle;
    IppiSize dstSize;  // {0, 0}: the placed size
  };
  // The rows mix depth, colour mode, angle and size so that copying, turning and leaving the image
  // blank are met both with a resize and at the placed size.
  const Case cases[] = {
      {24, 1, 0.0f, {96, 31}},   {24, 1, 0.0f, {0, 0}},    {24, 1, 45.0f, {150, 20}}, {24, 1, 180.0f, {96, 31}},
      {24, 1, 90.0f, {25, 100}}, {24, 3, 0.0f, {70, 44}},  {24, 11, 0.0f, {70, 44}},  {24, 0, 0.0f, {96, 31}},
      {24, 0, 180.0f, {0, 0}},   {24, 8, 0.0f, {96, 31}},  {24, 8, 0.0f, {0, 0}},     {24, 8, 180.0f, {96, 31}},
      {8, 0, 0.0f, {96, 31}},    {8, 1, 0.0f, {0, 0}},     {8, 1, 270.0f, {40, 120}}, {32, 0, 0.0f, {96, 31}},
      {32, 8, 0.0f, {96, 31}},   {32, 1, 90.0f, {0, 0}},
  };
  for (const Case& k : cases) {
    const int type = k.bits == 8 ? CV_8UC1 : k.bits == 24 ? CV_8UC3 : CV_8UC4;
    // The seed depends on depth and mode, so the sources differ between such cases but stay the
    // same from run to run.
    const cv::Mat src = Random(90, 170, type, 11 + k.bits + k.colorMode);
    const IppiSize srcSize{src.cols, src.rows};
    const IppiRect rect{7, 12, 151, 47};  // picture coordinates
    PreprocRoiOptions o = Plain();
    o.ColorMode = k.colorMode;
    o.Angle = k.angle;
    // The working image of the export: one sample unless the effective
    // colour mode keeps colour.
    const int32_t m = k.colorMode == 0 && k.bits == 8 ? 1 : k.colorMode;
    const int placedType = m != 0 ? CV_8UC1 : type;
    const bool quarter = k.angle == 90.0f || k.angle == 270.0f;
    // A quarter turn swaps the sides: 151 by 47 becomes 47 by 151.
    const IppiSize placedSize = quarter ? IppiSize{rect.height, rect.width} : IppiSize{rect.width, rect.height};
    // The buffer starts at zero, the same state as the cleared working image, which matters for
    // mode 8, where nothing is copied from the source.
    cv::Mat placed(placedSize.height, placedSize.width, placedType, cv::Scalar::all(0));
    ASSERT_EQ(halvorex::PreprocImageRoiStruct(src.data, int(src.step), srcSize, &rect, k.bits, placed.data,
                                              int(placed.step), &o),
              0)
        << k.bits << " " << k.colorMode << " " << k.angle;
    const IppiSize dstSize = k.dstSize.width > 0 ? k.dstSize : placedSize;
    cv::Mat want(dstSize.height, dstSize.width, placedType, cv::Scalar::all(0));
    if (dstSize.width == placedSize.width && dstSize.height == placedSize.height) {
      want = placed.clone();
    } else {
      const IppiRect all{0, 0, placedSize.width, placedSize.height};
      // The factors are destination over source. Going from 151 by 47 to 96 by 31 gives about
      // 0.636 across and 0.660 down, so the two directions scale independently.
      const double fx = double(dstSize.width) / placedSize.width, fy = double(dstSize.height) / placedSize.height;
      const int ch = placed.channels();
      // The primitives have one entry point per channel count, so the call is chosen by the
      // channels of the placed image.
      const IppStatus st =
          ch == 1   ? halvorex::IppCall(HX_IPP(ippiResize_8u_C1R), placed.data, placedSize, int(placed.step), all,
                                        want.data, int(want.step), dstSize, fx, fy, int(IPPI_INTER_CUBIC))
          : ch == 3 ? halvorex::IppCall(HX_IPP(ippiResize_8u_C3R), placed.data, placedSize, int(placed.step), all,
                                        want.data, int(want.step), dstSize, fx, fy, int(IPPI_INTER_CUBIC))
                    : halvorex::IppCall(HX_IPP(ippiResize_8u_C4R), placed.data, placedSize, int(placed.step), all,
                                        want.data, int(want.step), dstSize, fx, fy, int(IPPI_INTER_CUBIC));
      ASSERT_EQ(st, 0);
    }
    // Each case runs over a black and over a grey destination. Both must end with the same bytes,
    // so old content cannot show through.
    for (int fill : {0, 201}) {
      cv::Mat dst(dstSize.height, dstSize.width, placedType, cv::Scalar::all(fill));
      ASSERT_EQ(halvorex::PreprocResizeImageRoiStructExt(src.data, int(src.step), srcSize, &rect, k.bits, dst.data,
                                                         int(dst.step), dstSize, &o),
                0)
          << k.bits << " " << k.colorMode << " " << k.angle;
      // No tolerance is needed here, because the expectation was made with the same bound resize
      // as the function uses.
      EXPECT_EQ(cv::norm(dst, want, cv::NORM_INF), 0.0)
          << "bits " << k.bits << " mode " << k.colorMode << " angle " << k.angle << " to " << dstSize.width << "x"
          << dstSize.height << " over " << fill;
    }
  }
}

// Valid input is checked first, and its output then serves as the known content that refused calls
// must not disturb.
TEST_F(ImageOps, RectangleChecksAndInversion) {
  cv::Mat src = Random(50, 200, CV_8UC3, 3);
  const IppiSize srcSize{200, 50};
  PreprocRoiOptions o{};  // keeps colour, inverts
  cv::Mat dst(50, 200, CV_8UC3);
  IppiRect whole{0, 0, 200, 50};
  ASSERT_EQ(halvorex::PreprocImageRoiStruct(src.data, int(src.step), srcSize, &whole, 24, dst.data, int(dst.step), &o), 0);
  // With NoInvert left at 0 each sample becomes 255 minus itself, so 10 turns into 245.
  cv::Mat inverted = cv::Scalar::all(255) - src;
  EXPECT_EQ(cv::norm(dst, inverted, cv::NORM_INF), 0.0);
  // Starting at row 1 with height 50 needs 51 rows where the source has 50. Both functions must
  // refuse this and not clip it.
  IppiRect shifted{0, 1, 200, 50};
  cv::Mat untouched = dst.clone();
  EXPECT_EQ(halvorex::PreprocImageRoiStruct(src.data, int(src.step), srcSize, &shifted, 24, dst.data, int(dst.step), &o),
            -6);
  EXPECT_EQ(halvorex::PreprocResizeImageRoiStructExt(src.data, int(src.step), srcSize, &shifted, 24, dst.data,
                                                     int(dst.step), IppiSize{200, 50}, &o),
            -6);
  EXPECT_EQ(cv::norm(dst, untouched, cv::NORM_INF), 0.0);
  // Neither a depth of 16 bits nor missing options are supported, and each has its own code.
  EXPECT_EQ(halvorex::PreprocImageRoiStruct(src.data, int(src.step), srcSize, &whole, 16, dst.data, int(dst.step), &o), -5);
  EXPECT_EQ(halvorex::PreprocImageRoiStruct(src.data, int(src.step), srcSize, &whole, 24, dst.data, int(dst.step), nullptr),
            -8);
  // Flags above 3 fail after the other steps.
  o.BackgroundFlags = 4;
  // The destination is not compared after this call, since the earlier steps have already run when
  // the flags are refused.
  EXPECT_EQ(halvorex::PreprocImageRoiStruct(src.data, int(src.step), srcSize, &whole, 24, dst.data, int(dst.step), &o), -5);
}

// These modes turn a colour source into a single channel, so the destination has one byte per
// pixel and a step of 16.
TEST_F(ImageOps, ColourModesOfTheWorkingImage) {
  cv::Mat src = Random(10, 16, CV_8UC3, 9);
  const IppiSize srcSize{16, 10};
  const IppiRect whole{0, 0, 16, 10};
  cv::Mat gray(10, 16, CV_8UC1), want;
  for (int mode : {11, 3}) {
    PreprocRoiOptions o = Plain();
    o.ColorMode = mode;
    ASSERT_EQ(halvorex::PreprocResizeImageRoiStructExt(src.data, int(src.step), srcSize, &whole, 24, gray.data,
                                                       int(gray.step), IppiSize{16, 10}, &o),
              0);
    if (mode == 3) {
      // Channel 1 is green in the blue, green, red order. It is copied out unchanged, so the match
      // has to be exact.
      cv::extractChannel(src, want, 1);
      EXPECT_EQ(cv::norm(gray, want, cv::NORM_INF), 0.0);
    } else {
      cv::cvtColor(src, want, cv::COLOR_BGR2GRAY);
      // The weighted grey may round differently in the two libraries, so one level of difference
      // is allowed.
      EXPECT_LE(cv::norm(gray, want, cv::NORM_INF), 1.0);
    }
  }
  // Mode 8 over a 24-bit source copies nothing: the result is the cleared
  // working image, whatever the allocation held.
  PreprocRoiOptions o = Plain();
  o.ColorMode = 8;
  // The value 77 makes sure that the zeros found afterwards were written by the call. Plain
  // options matter too, since inversion would turn them into 255.
  gray.setTo(77);
  ASSERT_EQ(halvorex::PreprocImageRoiStruct(src.data, int(src.step), srcSize, &whole, 24, gray.data, int(gray.step), &o), 0);
  EXPECT_EQ(cv::countNonZero(gray), 0);
}

// The tables are checked at their extremes, where the right values are known without a reference,
// and then through the functions that apply them to pixels.
TEST_F(ImageOps, ToneTablesAndLevels) {
  int32_t t[256];
  halvorex::BrightnessContrastTable(0, 0, t);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
  // Full contrast becomes a threshold between 127 and 128: the lower half goes to black and the
  // upper half to white.
  halvorex::BrightnessContrastTable(0, 127, t);
  EXPECT_EQ(t[127], 0);
  EXPECT_EQ(t[128], 255);
  // The lowest contrast squeezes each half to a single level, so 0 to 127 all give 127 and 128 to
  // 255 all give 128.
  halvorex::BrightnessContrastTable(0, -127, t);
  EXPECT_EQ(t[0], 127);
  EXPECT_EQ(t[127], 127);
  EXPECT_EQ(t[128], 128);
  EXPECT_EQ(t[255], 128);
  // The table reaches level 255 of the image too.
  cv::Mat img(1, 256, CV_8UC1);
  // Pixel i holds level i, so after the call the pixel at an index shows what the table does to
  // that level.
  for (int i = 0; i < 256; ++i) img.at<uint8_t>(0, i) = static_cast<uint8_t>(i);
  ASSERT_EQ(halvorex::ippBrightnessContrast_8u_CnIR(img.data, int(img.step), IppiSize{256, 1}, 0, -127, 8), 0);
  EXPECT_EQ(img.at<uint8_t>(0, 255), 128);
  EXPECT_EQ(img.at<uint8_t>(0, 0), 127);
  // A uniform rectangle stretches around its level.
  cv::Mat flat(8, 8, CV_8UC1, cv::Scalar(90));
  ASSERT_EQ(halvorex::ippAutoLevels_8u_C1IR(flat.data, int(flat.step), IppiSize{8, 8}, IppiRect{0, 0, 8, 8}, 0.1f), 0);
  EXPECT_EQ(flat.at<uint8_t>(3, 3), 0);  // low = 90 maps to 0
  // A ramp stretched with levels 50..100.
  cv::Mat ramp(1, 256, CV_8UC3);
  for (int i = 0; i < 256; ++i) ramp.at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(i), uint8_t(i), uint8_t(i));
  // Levels up to 50 go to 0, levels from 100 go to 255, and those between are stretched linearly.
  ASSERT_EQ(halvorex::ippApplyLevels_8u_C3IR(ramp.data, int(ramp.step), IppiSize{256, 1}, IppiRect{0, 0, 256, 1}, 50, 100),
            0);
  // The three checks read a different channel each, so all channels have to be processed: one
  // below the range, one inside it and one above.
  EXPECT_EQ(ramp.at<cv::Vec3b>(0, 40)[0], 0);
  EXPECT_EQ(ramp.at<cv::Vec3b>(0, 75)[1], 128);  // (75-50)*255/50 = 127.5
  EXPECT_EQ(ramp.at<cv::Vec3b>(0, 255)[2], 255);
}

// The filters work in place, so each one runs on a clone and src stays available for the
// reference.
TEST_F(ImageOps, FiltersAgainstOpenCv) {
  cv::Mat src = Random(40, 33, CV_8UC1, 21);
  // Median with a replicated border.
  cv::Mat med = src.clone(), want;
  ASSERT_EQ(halvorex::ippMedian3x3_8u_C1IR(med.data, int(med.step), IppiSize{33, 40}), 0);
  cv::Mat padded;
  // The extra pixel on each side makes the replicated border explicit. OpenCV's own border
  // handling then affects only the padding, which the rectangle at (1, 1) cuts away again.
  cv::copyMakeBorder(src, padded, 1, 1, 1, 1, cv::BORDER_REPLICATE);
  cv::medianBlur(padded, want, 3);
  EXPECT_EQ(cv::norm(med, want(cv::Rect(1, 1, 33, 40)), cv::NORM_INF), 0.0);
  // Smoothing level 2 is a 3x3 box; levels beyond 5 act as 5 (5x5 box).
  for (int level : {2, 7}) {
    cv::Mat sm = src.clone();
    ASSERT_EQ(halvorex::ippSmooth_8u_C1IR(sm.data, int(sm.step), IppiSize{33, 40}, level), 0);
    // Level 2 is compared with a 3x3 box and level 7 with a 5x5 one, because higher levels are
    // limited to 5.
    const int k = level == 2 ? 3 : 5;
    cv::Mat box;
    cv::blur(src, box, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    // One level of difference is allowed for rounding of the mean.
    EXPECT_LE(cv::norm(sm, box, cv::NORM_INF), 1.0) << level;
  }
  cv::Mat sm = src.clone();
  // The next three calls have one wrong argument each, so each error code can be tied to its
  // cause: a step of 10 for rows of 33 bytes, a null image and a width of 0.
  EXPECT_EQ(halvorex::ippSmooth_8u_C1IR(sm.data, 10, IppiSize{33, 40}, 1), halvorex::kErrStepOrNoRange);
  EXPECT_EQ(halvorex::ippSmooth_8u_C1IR(nullptr, 40, IppiSize{33, 40}, 1), halvorex::kErrMissingArgument);
  EXPECT_EQ(halvorex::ippSmooth_8u_C1IR(sm.data, 40, IppiSize{0, 40}, 1), halvorex::kErrSizeOrRange);
  // Lowpass in place equals the 3x3 box.
  cv::Mat lp = src.clone(), box;
  ASSERT_EQ(halvorex::ippLowpass3x3_8u_C1IR(lp.data, int(lp.step), IppiSize{33, 40}), 0);
  cv::blur(src, box, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  EXPECT_LE(cv::norm(lp, box, cv::NORM_INF), 1.0);
  // Sharpening of a flat image keeps it (kernel normalised to sum 1).
  cv::Mat flat(9, 9, CV_8UC1, cv::Scalar(100));
  // On an even area the kernel returns the same level only if its weights sum to 1. Any other sum
  // would brighten or darken the picture.
  ASSERT_EQ(halvorex::ippSharpen3x3_8u_C1IR(flat.data, int(flat.step), IppiSize{9, 9}, 3), 0);
  EXPECT_EQ(cv::countNonZero(flat != 100), 0);
  // Black-hat needs half sizes of at least one.
  EXPECT_EQ(halvorex::ippMorphBlackhat_8u_C1IR(flat.data, int(flat.step), IppiSize{9, 9}, 0, 1), -8);
}

TEST_F(ImageOps, ChromaMapOfGreyAndOfAWhitePage) {
  // Equal channels carry no colour, so the map must be all zero. The output starts at 9 to show
  // that the zeros are written.
  cv::Mat grey(6, 6, CV_8UC3, cv::Scalar(90, 90, 90)), out(6, 6, CV_8UC1, cv::Scalar(9));
  const IppiSize size{6, 6};
  ASSERT_EQ(halvorex::ippChromaMap_8u_C3C1R(grey.data, int(grey.step), out.data, int(out.step), &size), 0);
  EXPECT_EQ(cv::countNonZero(out), 0);
  // A pure white page has no brightness range left: refused, not divided.
  cv::Mat white(6, 6, CV_8UC3, cv::Scalar::all(255));
  EXPECT_EQ(halvorex::ippChromaMap_8u_C3C1R(white.data, int(white.step), out.data, int(out.step), &size),
            halvorex::kErrSizeOrRange);
  // A bright saturated pixel on a dark page is emphasised.
  cv::Mat dark(6, 6, CV_8UC3, cv::Scalar(20, 20, 20));
  // Blue at 40 against green and red at 250 makes a strongly coloured pixel. It must reach the top
  // value while the neutral background stays at 0.
  dark.at<cv::Vec3b>(2, 2) = cv::Vec3b(40, 250, 250);
  ASSERT_EQ(halvorex::ippChromaMap_8u_C3C1R(dark.data, int(dark.step), out.data, int(out.step), &size), 0);
  EXPECT_EQ(out.at<uint8_t>(2, 2), 255);
  EXPECT_EQ(out.at<uint8_t>(0, 0), 0);
}

// The written files are read back by OpenCV and, if it is installed, by ImageMagick, so an error
// shared by one reader and the writer would still be noticed.
TEST_F(ImageOps, BmpFilesReadBackWithTheSamePixels) {
  for (int type : {CV_8UC1, CV_8UC3}) {
    const int bits = type == CV_8UC1 ? 8 : 24;
    // The width of 23 forces padding: the file needs rows of 24 bytes at 8 bits and 72 at 24 bits,
    // while the buffer has 23 and 69.
    cv::Mat stored = Random(17, 23, type, 100 + bits);  // bottom-up buffer
    const std::string file = Path("new/folder/img" + std::to_string(bits) + ".bmp");
    // An older file already has this name, so the save has to replace its content completely.
    WriteFile("new/folder/img" + std::to_string(bits) + ".bmp", "old");
    const IppiSize size{23, 17};
    ASSERT_TRUE(halvorex::SaveImageToBmpFile(stored.data, int(stored.step), &size, bits, file));
    cv::Mat picture;
    // The buffer starts with the bottom row and the readers return the top row first, so the
    // expectation is flipped.
    cv::flip(stored, picture, 0);
    cv::Mat read = cv::imread(file, bits == 8 ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(cv::norm(read, picture, cv::NORM_INF), 0.0) << bits;
    // ImageMagick's reading of the same file, as raw samples.
    const std::string raw = Path("magick" + std::to_string(bits) + ".raw");
    const std::string cmd = "convert '" + file + "' -depth 8 " + (bits == 8 ? "gray:'" : "bgr:'") + raw + "' 2>/dev/null";
    // The command succeeds only if convert exists and can read the file. Otherwise this second
    // comparison is left out without failing the test.
    if (std::system(("command -v convert >/dev/null 2>&1 && " + cmd).c_str()) == 0) {
      std::ifstream in(raw, std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The size is asserted first because the matrix below merely wraps these bytes and does not
      // check that there are enough.
      ASSERT_EQ(bytes.size(), picture.total() * picture.elemSize());
      cv::Mat magick(17, 23, type, bytes.data());
      EXPECT_EQ(cv::norm(magick, picture, cv::NORM_INF), 0.0) << bits;
    }
  }
  const IppiSize size{4, 4};
  uint8_t px[16] = {};
  // Only depths that were saved above are accepted, so 16 bits is refused. In the next call a step
  // of 3 is too short for 4 pixels.
  EXPECT_FALSE(halvorex::SaveImageToBmpFile(px, 4, &size, 16, Path("x.bmp")));
  EXPECT_FALSE(halvorex::SaveImageToBmpFile(px, 3, &size, 8, Path("x.bmp")));
}

TEST_F(ImageOps, BitmapBridgeAndImageHeader) {
  TDib one;
  ASSERT_EQ(one.Create(10, 1, 24), S_OK);
  int32_t step = 0;
  EXPECT_EQ(halvorex::GetBitmapBuffer(one, step), one.bits);
  // Ten pixels of 3 bytes take 30 bytes, and bitmap rows are rounded up to a multiple of 4, giving
  // 32.
  EXPECT_EQ(step, 32);
  TDib empty;
  // The step still holds 32 from the call before, so the 0 expected next shows that it is reset
  // along with the null return.
  EXPECT_EQ(halvorex::GetBitmapBuffer(empty, step), nullptr);
  EXPECT_EQ(step, 0);
  // A raw 8-bit image with its own palette becomes a bitmap with both.
  cv::Mat stored = Random(5, 7, CV_8UC1, 4);
  halvorex_test::RawImage raw(stored);
  // One palette entry is changed so that the test can tell a copied palette from a newly made grey
  // one.
  raw.raw.bmi->bmiColors[3].rgbRed = 200;
  TDib bitmap;
  ASSERT_TRUE(halvorex::DibToBitmap(&raw.raw, bitmap));
  EXPECT_EQ(bitmap.Width(), 7);
  EXPECT_EQ(bitmap.header->bmiColors[3].rgbRed, 200);
  // The bitmap's rows are padded, so the view needs the stride for 7 pixels at 8 bits and not the
  // bare width.
  cv::Mat back(5, 7, CV_8UC1, bitmap.bits, DibStride(8, 7)), picture;
  cv::flip(back, picture, 0);
  EXPECT_EQ(cv::norm(picture, stored, cv::NORM_INF), 0.0);
  EXPECT_FALSE(halvorex::DibToBitmap(nullptr, bitmap));
  // The null source was just refused, and the bitmap filled before it has to remain good enough to
  // save.
  ASSERT_TRUE(halvorex::SaveBitmapToBmpFile(bitmap, Path("b.bmp")));
  EXPECT_FALSE(cv::imread(Path("b.bmp"), cv::IMREAD_UNCHANGED).empty());
  // The image header of the contour search.
  IplImage header;
  const IppiSize size{7, 5};
  std::vector<uint8_t> pixels(8 * 5);
  ASSERT_TRUE(halvorex::InitIplImageHeader8u(pixels.data(), 8, &size, &header));
  // The header describes the caller's buffer: 5 rows of 8 bytes make an image size of 40, and an
  // origin of 1 marks the bottom row as first.
  EXPECT_EQ(header.widthStep, 8);
  EXPECT_EQ(header.origin, 1);
  EXPECT_EQ(header.imageSize, 40);
  // The colour model field has four characters and no room for a terminator, so the length is
  // given explicitly.
  EXPECT_EQ(std::string(header.colorModel, 4), "GRAY");
  // The marker 99 shows that a refused call leaves the header alone. A step of 6 cannot hold 7
  // pixels.
  header.width = 99;
  EXPECT_FALSE(halvorex::InitIplImageHeader8u(pixels.data(), 6, &size, &header));
  EXPECT_EQ(header.width, 99);
}

// Refused levels come first, so the unchanged picture can be checked before a valid call modifies
// it in place.
TEST_F(ImageOps, ChromaticAberrationDecreaser) {
  cv::Mat grey(30, 40, CV_8UC3, cv::Scalar(120, 120, 120));
  cv::Mat before = grey.clone();
  EXPECT_EQ(halvorex::ChromaticAberrationDecreaser(grey.data, int(grey.step), IppiSize{40, 30}, 5), -5);
  EXPECT_EQ(halvorex::ChromaticAberrationDecreaser(grey.data, int(grey.step), IppiSize{40, 30}, -1), -5);
  EXPECT_EQ(cv::norm(grey, before, cv::NORM_INF), 0.0);
  ASSERT_EQ(halvorex::ChromaticAberrationDecreaser(grey.data, int(grey.step), IppiSize{40, 30}, 0), 0);
  // A neutral picture has no colour fringe to remove. Two levels are allowed for the rounding of
  // the colour conversion.
  EXPECT_LE(cv::norm(grey, before, cv::NORM_INF), 2.0);
  // A thin red line on a grey page loses its colour (on white, the HLS
  // saturation of the nearly white blur would be high again).
  cv::Mat page(40, 60, CV_8UC3, cv::Scalar::all(128));
  // In blue, green, red order this is pure red, one row high.
  page.row(20).setTo(cv::Scalar(0, 0, 255));
  ASSERT_EQ(halvorex::ChromaticAberrationDecreaser(page.data, int(page.step), IppiSize{60, 40}, 1), 0);
  const cv::Vec3b p = page.at<cv::Vec3b>(20, 30);
  // Red and blue differ by 255 on the line beforehand. A remaining gap of at most 40 means the
  // line has become nearly neutral, whatever its brightness.
  EXPECT_LE(std::abs(int(p[2]) - int(p[0])), 40);
}

}  // namespace

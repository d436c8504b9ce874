// The camera tables and the raw-frame conversions: the tables' rows, the
// conversions against the image library and against published colours, the
// companding curves and the parallel transfers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "korvane/CameraTables.h"
#include "korvane/FrameConversion.h"

namespace {

using namespace korvane;

// Feeds small or synthetic frames to ConvertRawFrame and its sibling routines and compares the
// results with OpenCV, with hand-computed bytes or with a quality floor. ColourPage draws a known
// page, Mosaic samples it as a sensor would, and Psnr scores how closely a demosaic restores it.
// Output buffers are mostly pre-filled with an odd value, so that both a missing write and an
// unwanted one show up. The last test reads prepared frames from the test data folder through
// FrameFile, so it needs those files in place. Refused calls are pinned by their codes, -2 for
// null pointers and unknown conversions among them.
TEST(CameraTables, VideoModeSizes) {
  struct Case {
    int32_t mode, answer, width, height;
    uint32_t size;
  };
  // The size is width times height, one byte a sample: 4896 x 3680 = 18017280. Mode 4 is a hole
  // inside the range, while 0, 55 and -1 lie outside it; all four answer -1.
  const Case cases[] = {{38, 0, 4896, 3680, 18017280u}, {1, 0, 2048, 1536, 3145728u}, {6, 0, 640, 480, 307200u},
                        {13, 0, 1536, 500, 768000u},    {54, 0, 2088, 1560, 3257280u}, {4, -1, 0, 0, 0u},
                        {0, -1, 0, 0, 0u},              {55, -1, 0, 0, 0u},            {-1, -1, 0, 0, 0u}};
  for (const Case& c : cases) {
    // Starting from 7 rather than 0 proves that an unknown mode really writes zeros to its three
    // outputs.
    int32_t w = 7, h = 7;
    uint32_t size = 7;
    EXPECT_EQ(GetVideoModeSize(c.mode, &w, &h, &size), c.answer) << c.mode;
    EXPECT_EQ(w, c.width) << c.mode;
    EXPECT_EQ(h, c.height) << c.mode;
    EXPECT_EQ(size, c.size) << c.mode;
  }
  int32_t w = 7, h = 7;
  // Mode 38 is a known mode, yet with a null size pointer the width and height keep their 7: the
  // pointers have to be checked before anything is written.
  EXPECT_EQ(GetVideoModeSize(38, &w, &h, nullptr), -2);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 7);
}

TEST(CameraTables, LightModesOfFlags) {
  struct Case {
    uint32_t flags, type;
    int32_t mode;
  };
  // The sensor type can change the answer for the same flags: 0x2 gives 23 for types 30 and 68 but
  // 5 for types 4 and 22. The rows with two bits pin the precedence: 0x80 alone gives 3 and
  // 0x20000 alone gives 37, but adding bit 0x1 to either gives 18. A flag word without a listed
  // light, such as 0x40000000, falls back to 0.
  const Case cases[] = {
      {0x6, 4, 1},        {0x6, 30, 1},      {0x800000, 8, 1},  {0x400000, 4, 39}, {0x18, 4, 2},
      {0x1000000, 30, 2}, {0xC00, 4, 13},    {0x200, 4, 4},     {0x1, 30, 18},     {0x2, 30, 23},
      {0x2, 4, 5},        {0x4, 53, 24},     {0x4, 4, 6},       {0x8, 84, 25},     {0x8, 4, 8},
      {0x10, 17, 26},     {0x10, 4, 9},      {0x80, 4, 3},      {0x400, 4, 11},    {0x800, 4, 12},
      {0x20, 4, 14},      {0x40, 4, 15},     {0x100, 4, 17},    {0, 4, 0},         {0x20000, 4, 37},
      {0x20001, 4, 18},   {0x40000, 4, 38},  {0x200000, 4, 33}, {0x10000000, 4, 34}, {0x40000000, 4, 0},
      {0x81, 4, 18},      {0x2, 68, 23},     {0x2, 22, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(GetLightModeByFlags(c.flags, c.type), c.mode) << std::hex << c.flags;
}

TEST(CameraTables, LightMasks) {
  struct Case {
    int32_t mode, camera;
    uint32_t type;
    int32_t mask;
  };
  // The mask depends on all three inputs. Mode 3 gives 32 for camera 0 and 16 for camera 1, and
  // mode 23 gives 32 for type 30 but 0 for type 4.
  const Case cases[] = {{18, 0, 4, 3},   {18, 0, 30, 3},  {18, 1, 30, 3},  {23, 0, 30, 32}, {25, 1, 30, 16},
                        {24, 0, 30, 2},  {26, 1, 30, 1},  {1, 0, 30, 34},  {39, 1, 30, 17}, {3, 0, 30, 32},
                        {3, 1, 30, 16},  {14, 0, 30, 17}, {15, 1, 30, 34}, {23, 0, 4, 0},   {5, 0, 30, 0}};
  for (const Case& c : cases) EXPECT_EQ(GetLightMask(c.mode, c.camera, c.type), c.mask) << c.mode << " " << c.type;
}

TEST(CameraTables, BitWindowAndPresets) {
  // For chip 0x265 the second id decides: 0x1457 rules the bit window out and 0x153 allows it. For
  // chip 0x1621 it is the type that decides, 30 against 4.
  EXPECT_FALSE(SupportsBitWindowSelection(4, 0x265, 0x1457));
  EXPECT_TRUE(SupportsBitWindowSelection(4, 0x265, 0x153));
  EXPECT_FALSE(SupportsBitWindowSelection(4, 0x5640, 0));
  EXPECT_FALSE(SupportsBitWindowSelection(30, 0x1621, 0));
  EXPECT_TRUE(SupportsBitWindowSelection(4, 0x1621, 0));
  SensorInterfacePreset p{};
  // The 0xAB pattern makes it visible that a failed lookup, here row 7, leaves the caller's preset
  // alone.
  std::memset(&p, 0xAB, sizeof p);
  EXPECT_FALSE(GetSensorInterfacePreset(7, &p));
  EXPECT_EQ(+p.dataLanes, 0xAB);
  EXPECT_FALSE(GetSensorInterfacePreset(0, nullptr));
  ASSERT_TRUE(GetSensorInterfacePreset(2, &p));
  // EXPECT_EQ takes its arguments by reference, which a packed field would not allow, so the
  // 16-bit fields are copied into locals first. The unary plus on the byte fields has the same
  // effect, and makes a failure print a number instead of a character.
  const uint16_t width = p.horizontalResolution, fifo = p.fifoDelay, feedback = p.pllFeedbackDivider;
  EXPECT_EQ(width, 4912);
  EXPECT_EQ(fifo, 20);
  EXPECT_EQ(feedback, 159);
  ASSERT_TRUE(GetSensorInterfacePreset(3, &p));
  EXPECT_EQ(+p.dataFormat, 0x26);
  EXPECT_EQ(+p.masterClockReferenceDivider, 0);
  const uint16_t feedback3 = p.pllFeedbackDivider;
  EXPECT_EQ(feedback3, 62);
}

TEST(FrameConversion, SmallFramesByCode) {
  // A frame of one row and two samples is enough to tell the conversions apart. Code 6 repeats
  // each sample in three channels. Code 1 puts it in its own colour channel and zeroes the other
  // two, so 10 lands in blue for chip 0x1801 and in green for chip 0x1621.
  const uint8_t raw[2] = {10, 200};
  struct Case {
    int32_t code;
    uint32_t chip;
    std::vector<uint8_t> image;
  };
  const Case cases[] = {
      {6, 0, {10, 10, 10, 200, 200, 200}},
      {1, 0x1801, {10, 0, 0, 0, 200, 0}},
      // Row 0 is a phase row of chips 0x1621 and 0x2B01.
      {1, 0x1621, {0, 10, 0, 0, 0, 200}},
  };
  for (const Case& c : cases) {
    // The fill of 77 shows that the zero channels expected from code 1 are written and not just
    // left over.
    std::vector<uint8_t> image(6, 77);
    EXPECT_EQ(ConvertRawFrame(c.code, raw, 2, 1, image.data(), c.chip, 0), 0) << c.code;
    EXPECT_EQ(image, c.image) << c.code;
  }
  std::vector<uint8_t> image(6, 77);
  // Codes on both sides of the range are refused before the first output byte is touched.
  for (int32_t code : {0, 9, -1}) {
    EXPECT_EQ(ConvertRawFrame(code, raw, 2, 1, image.data(), 0, 0), -2) << code;
    EXPECT_EQ(image, std::vector<uint8_t>(6, 77));
  }
  EXPECT_EQ(ConvertRawFrame(6, nullptr, 2, 1, image.data(), 0, 0), -2);
  EXPECT_EQ(ConvertRawFrame(6, raw, 2, 1, nullptr, 0, 0), -2);
}

// Conversions 2, 5 and 7 on frames of odd and even widths never read past
// the frame (checked by the sanitizer build) and fill height - 1 rows.
TEST(FrameConversion, CellConversionsStayInsideTheFrame) {
  for (int32_t w : {1, 2, 3, 5, 8}) {
    for (int32_t h : {1, 2, 3, 6}) {
      // The buffer holds exactly w * h samples, so a read one column or row too far leaves the
      // allocation, where a sanitizer can catch it.
      std::vector<uint8_t> raw(static_cast<size_t>(w) * h);
      for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 37 + 11);
      for (int32_t code : {2, 5, 7}) {
        std::vector<uint8_t> image(raw.size() * 3, 99);
        // Sizes too small to hold a 2 x 2 cell still succeed. With h = 1 the only row is also the
        // last one, so the whole image keeps its 99.
        ASSERT_EQ(ConvertRawFrame(code, raw.data(), w, h, image.data(), 0x3610, 0), 0);
        // The last row is left as it was.
        for (int32_t x = 0; x < w * 3; ++x) EXPECT_EQ(image[(h - 1) * w * 3 + x], 99) << code << " " << w << "x" << h;
      }
    }
  }
  // The grey cells of conversion 2: the last column of an odd width uses the
  // row's last sample in place of the one past it.
  const uint8_t raw[6] = {10, 20, 30, 40, 50, 60};  // 3 x 2
  // The checks below step by 3 because a pixel takes three bytes. The cell sums are 120, 160 and
  // 180, which the shift by 2 turns into 30, 40 and 45.
  std::vector<uint8_t> image(18, 0);
  ASSERT_EQ(ConvertRawFrame(2, raw, 3, 2, image.data(), 0, 0), 0);
  // x = 0: columns 1 and 0; x = 1: 1 and 2; x = 2: 3 -> 2 and 2.
  EXPECT_EQ(image[0], (10 + 20 + 40 + 50) >> 2);
  EXPECT_EQ(image[3], (20 + 30 + 50 + 60) >> 2);
  EXPECT_EQ(image[6], (30 + 30 + 60 + 60) >> 2);
}

// A colour page in BGR order: colour bars, gradients and the specimen's
// printing tinted, so that every channel has edges.
cv::Mat ColourPage(int w, int h) {
  cv::Mat page(h, w, CV_8UC3);
  // The gradients stay within a byte, so the casts do not wrap. At 640 x 480 blue runs from 40 to
  // 219, green from 60 to 209 and red from 200 down to 41.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      page.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(40 + 180 * x / w), static_cast<uint8_t>(60 + 150 * y / h),
                                           static_cast<uint8_t>(200 - 160 * (x + y) / (w + h)));
  // The specimen is optional here: imread returns an empty matrix when it cannot read the file,
  // and the page then consists of gradients and bars alone.
  const cv::Mat grey = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/mainproc/specimens/td3-passport.png",
                                  cv::IMREAD_GRAYSCALE);
  if (!grey.empty()) {
    cv::Mat sized;
    cv::resize(grey, sized, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t g = sized.at<uint8_t>(y, x);
        // Dark pixels count as printing and get unequal channels: g = 120 becomes blue 60, green
        // 40, red 120. Lighter pixels keep the gradient.
        if (g < 128) page.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(g / 2), static_cast<uint8_t>(g / 3),
                                                          static_cast<uint8_t>(g));
      }
  }
  // The bars are drawn last so that the printing cannot cover them. The scalars are in BGR order,
  // so the first bar is red.
  const cv::Scalar bars[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
  // At 640 x 480 the bars start at x = 64, 144, 224 and so on, 64 wide with gaps of 16. The last
  // one ends at 528, inside the page.
  for (int i = 0; i < 6; ++i)
    cv::rectangle(page, cv::Rect(w / 10 + i * w / 8, h / 12, w / 10, h / 10), bars[i], cv::FILLED);
  return page;
}

// The layout conversions 3 to 5 read for the chips of the second phase
// (0x1621, 0x1801, 0x2B01, 0x2C01): green on the diagonal, the third byte on
// the even rows, the first byte on the odd rows.
cv::Mat Mosaic(const cv::Mat& page) {
  cv::Mat raw(page.rows, page.cols, CV_8UC1);
  for (int y = 0; y < page.rows; ++y)
    for (int x = 0; x < page.cols; ++x) {
      // The index is a BGR channel. Row 0 therefore starts green, red and row 1 starts blue,
      // green. A change here must match the phase that the chip id passed to ConvertRawFrame
      // selects, or the page comes back with its colours swapped.
      const int channel = (y & 1) == (x & 1) ? 1 : ((y & 1) == 0 ? 2 : 0);
      raw.at<uint8_t>(y, x) = page.at<cv::Vec3b>(y, x)[channel];
    }
  return raw;
}

double Psnr(const cv::Mat& a, const cv::Mat& b, int border) {
  // A demosaic lacks full neighbourhoods along the frame's edge, so that strip is cut from both
  // images before scoring. The images must have the same size and be larger than twice the border.
  // A higher score means a closer match.
  const cv::Rect inside(border, border, a.cols - 2 * border, a.rows - 2 * border);
  return cv::PSNR(a(inside), b(inside));
}

TEST(FrameConversion, ConversionThreeIsTheImageLibrarysBayerConversion) {
  std::mt19937 random(117);
  cv::Mat raw(48, 64, CV_8UC1);
  // The upper bound of cv::randu is exclusive, so samples run from 0 to 255. Noise gives
  // neighbouring samples different values, which makes a wrong phase show up.
  cv::randu(raw, 0, 256);
  struct Case {
    uint32_t chip, chip2;
    int code;
  };
  // Chip 0x265 appears twice because its second id changes the phase: GB with 0x1457, GR with
  // 0x153.
  const Case cases[] = {{0x2C01, 0, cv::COLOR_BayerGB2BGR}, {0x50, 0, cv::COLOR_BayerGB2BGR},
                        {0x265, 0x1457, cv::COLOR_BayerGB2BGR}, {0x265, 0x153, cv::COLOR_BayerGR2BGR},
                        {0x3610, 0, cv::COLOR_BayerRG2BGR}, {0x5640, 0, cv::COLOR_BayerRG2BGR}};
  for (const Case& c : cases) {
    cv::Mat expected;
    cv::cvtColor(raw, expected, c.code);
    // ConvertRawFrame gets a bare pointer and no stride. A freshly allocated cv::Mat is
    // continuous, so its rows lie back to back as the conversion needs; a cropped view would not
    // do.
    cv::Mat got(raw.rows, raw.cols, CV_8UC3, cv::Scalar::all(0));
    ASSERT_EQ(ConvertRawFrame(3, raw.ptr<uint8_t>(), raw.cols, raw.rows, got.ptr<uint8_t>(), c.chip, c.chip2), 0);
    // The infinity norm is the largest single channel difference, so 0 demands a match in every
    // byte, borders included.
    EXPECT_EQ(cv::norm(expected, got, cv::NORM_INF), 0.0) << std::hex << c.chip;
  }
}

TEST(FrameConversion, EdgeDirectedDemosaicIsAtLeastAsGoodAsBilinear) {
  const cv::Mat page = ColourPage(640, 480);
  const cv::Mat raw = Mosaic(page);
  // The layout is the one the image library's conversion of the chip reads.
  cv::Mat bilinear(raw.rows, raw.cols, CV_8UC3);
  ASSERT_EQ(ConvertRawFrame(3, raw.ptr<uint8_t>(), raw.cols, raw.rows, bilinear.ptr<uint8_t>(), 0x2C01, 0), 0);
  // Clearing the matrix first gives any pixel the conversion may leave alone a defined value.
  cv::Mat edge(raw.rows, raw.cols, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(ConvertRawFrame(4, raw.ptr<uint8_t>(), raw.cols, raw.rows, edge.ptr<uint8_t>(), 0x2C01, 0), 0);
  const double bilinearPsnr = Psnr(page, bilinear, 4), edgePsnr = Psnr(page, edge, 4);
  // The scores go into the test report as properties, so a slow loss of quality can be followed
  // even while the checks pass.
  RecordProperty("bilinear_psnr", std::to_string(bilinearPsnr));
  RecordProperty("edge_directed_psnr", std::to_string(edgePsnr));
  // The floor of 25 dB also guards the layout, since a demosaic with the wrong phase would mix up
  // the channels of the bars. The next check has no fixed figure and ties the edge-directed result
  // to the bilinear one.
  EXPECT_GT(bilinearPsnr, 25.0);
  EXPECT_GE(edgePsnr, bilinearPsnr);
  // The quick demosaic of the same chip reads the same phase.
  cv::Mat quick(raw.rows, raw.cols, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(ConvertRawFrame(5, raw.ptr<uint8_t>(), raw.cols, raw.rows, quick.ptr<uint8_t>(), 0x2C01, 0), 0);
  // The quick conversion only has to reach 20 dB, a looser floor than the bilinear one's 25.
  EXPECT_GT(Psnr(page, quick, 4), 20.0);
}

TEST(FrameConversion, EdgeDirectedDemosaicOfAUniformColour) {
  // Every chip phase reproduces a uniform colour inside the frame; the
  // corrected chips apply their matrix.
  struct Case {
    uint32_t chip;
    bool secondPhase;
    cv::Vec3b expected;
  };
  // Three different channel values are needed, as a grey would hide a swap of channels.
  const cv::Vec3b colour(120, 90, 60);
  // 0x1801: 1.99197*120 - 1.013*90 + 0.021*60 = 239 - 91 + 1 = 149 (floors
  // 239, 91, 1); -13 + 108 - 5 = 90; -18 - 14 + 78 = 46.
  const Case cases[] = {{0x2C01, true, colour}, {0x5640, false, colour}, {0x1801, true, cv::Vec3b(149, 90, 46)}};
  for (const Case& c : cases) {
    cv::Mat raw(12, 14, CV_8UC1);
    for (int y = 0; y < raw.rows; ++y)
      for (int x = 0; x < raw.cols; ++x) {
        int channel;
        // The second phase has green where row and column have the same parity. The other has
        // green where they differ, with blue at (0, 0) and red at (1, 1).
        if (c.secondPhase)
          channel = (y & 1) == (x & 1) ? 1 : ((y & 1) == 0 ? 2 : 0);
        else
          channel = (y & 1) != (x & 1) ? 1 : ((y & 1) == 0 ? 0 : 2);
        raw.at<uint8_t>(y, x) = colour[channel];
      }
    cv::Mat image(raw.rows, raw.cols, CV_8UC3, cv::Scalar::all(0));
    ASSERT_EQ(ConvertRawFrame(4, raw.ptr<uint8_t>(), raw.cols, raw.rows, image.ptr<uint8_t>(), c.chip, 0), 0);
    // Three pixels are skipped on each side, which leaves 6 rows of 8 pixels in this 12 x 14 frame
    // for the exact comparison.
    for (int y = 3; y < raw.rows - 3; ++y)
      for (int x = 3; x < raw.cols - 3; ++x)
        EXPECT_EQ(image.at<cv::Vec3b>(y, x), c.expected) << std::hex << c.chip << std::dec << " " << y << "," << x;
  }
  // Frames below 5 x 5 are left as they are.
  std::vector<uint8_t> raw(16, 50), image(48, 7);
  // The return value is 0 although nothing was converted, so a caller cannot learn from it that
  // the frame was too small.
  EXPECT_EQ(ConvertRawFrame(4, raw.data(), 4, 4, image.data(), 0x2C01, 0), 0);
  EXPECT_EQ(image, std::vector<uint8_t>(48, 7));
  // Odd sizes stay inside the frame.
  std::vector<uint8_t> odd(7 * 9, 80), oddImage(7 * 9 * 3, 0);
  // Only the return value is checked here; a stray access would have to be caught by a sanitizer
  // build.
  EXPECT_EQ(ConvertRawFrame(4, odd.data(), 7, 9, oddImage.data(), 0x1621, 0), 0);
}

TEST(FrameConversion, Yuy2ColourBarsGiveThePublishedColours) {
  // The 75 % colour bars of ITU-R BT.601 in studio-range Y'CbCr, with their
  // published R'G'B' values (white, yellow, cyan, green, magenta, red, blue,
  // black).
  struct Bar {
    uint8_t y, cb, cr, r, g, b;
  };
  const Bar bars[] = {{180, 128, 128, 191, 191, 191}, {162, 44, 142, 191, 191, 0}, {131, 156, 44, 0, 191, 191},
                      {112, 72, 58, 0, 191, 0},       {84, 184, 198, 191, 0, 191}, {65, 100, 212, 191, 0, 0},
                      {35, 212, 114, 0, 0, 191},      {16, 128, 128, 0, 0, 0}};
  // The bar width must stay even, because two neighbouring pixels share one Cb and one Cr and a
  // pair must not straddle two bars.
  const int barWidth = 8, w = 8 * barWidth, h = 4;
  std::vector<uint8_t> yuy2(static_cast<size_t>(w) * h * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      const Bar& bar = bars[x / barWidth];
      // A pixel takes two bytes, and a pair is stored as Y, Cb, Y, Cr.
      uint8_t* p = &yuy2[(static_cast<size_t>(y) * w + x) * 2];
      p[0] = bar.y;
      p[1] = bar.cb;
      p[2] = bar.y;
      p[3] = bar.cr;
    }
  std::vector<uint8_t> image(static_cast<size_t>(w) * h * 3, 0);
  ASSERT_EQ(ConvertRawFrame(8, yuy2.data(), w, h, image.data(), 0, 0), 0);
  for (int i = 0; i < 8; ++i) {
    // The sample is pixel 3 of each bar in row 1, away from the bar's edges, so a neighbouring
    // bar's chroma cannot bleed in. The output is BGR, hence p[2] for red.
    const uint8_t* p = &image[(static_cast<size_t>(1) * w + i * barWidth + 3) * 3];
    EXPECT_NEAR(p[2], bars[i].r, 2) << "bar " << i;
    EXPECT_NEAR(p[1], bars[i].g, 2) << "bar " << i;
    EXPECT_NEAR(p[0], bars[i].b, 2) << "bar " << i;
  }
  // An odd width is not a YUY2 frame: refused.
  std::vector<uint8_t> odd(3 * 2 * 2, 128), oddImage(3 * 2 * 3, 0);
  // The refusal is -1, unlike the -2 given for null pointers and unknown codes.
  EXPECT_EQ(ConvertRawFrame(8, odd.data(), 3, 2, oddImage.data(), 0, 0), -1);
}

TEST(FrameConversion, FlipMatchesTheImageLibrary) {
  // Both sides are odd, so the middle row and column, which a flip leaves in place, are covered as
  // well.
  cv::Mat image(5, 7, CV_8UC3);
  cv::randu(image, 0, 256);
  struct Case {
    int32_t mode;
    int code;  // 2 for no flip
  };
  // For cv::flip, 0 turns the image upside down, 1 mirrors it left to right and -1 does both. Mode
  // 7 is expected to act like mode 1, not like mode 3, although its low two bits are those of 3.
  const Case cases[] = {{0, 2}, {1, 0}, {2, 1}, {3, -1}, {7, 0}};
  for (const Case& c : cases) {
    cv::Mat expected = image.clone();
    if (c.code != 2) cv::flip(image, expected, c.code);
    // FlipImage works in place, so each case starts from a fresh copy.
    cv::Mat got = image.clone();
    EXPECT_EQ(FlipImage(got.ptr<uint8_t>(), got.cols, got.rows, c.mode), 0);
    EXPECT_EQ(cv::norm(expected, got, cv::NORM_INF), 0.0) << c.mode;
  }
  EXPECT_EQ(FlipImage(nullptr, 7, 5, 1), -2);
}

TEST(FrameConversion, HistogramLevelMatchesTheImageLibrarysHistogram) {
  // With four pixels a fraction of 0.5 asks for two, and level 0 already holds two. A fraction of
  // 0.75 asks for three, reached at 200. At 1.5 six pixels would be needed, which no level
  // reaches, hence -1.
  cv::Mat tiny = (cv::Mat_<uint8_t>(2, 2) << 0, 0, 200, 255);
  EXPECT_EQ(HistogramPercentileLevel(tiny, 0.5), 0.0);
  EXPECT_EQ(HistogramPercentileLevel(tiny, 0.75), 200.0);
  EXPECT_EQ(HistogramPercentileLevel(tiny, 1.0), 255.0);
  EXPECT_EQ(HistogramPercentileLevel(tiny, 1.5), -1.0);
  cv::Mat image(64, 80, CV_8UC1);
  cv::randn(image, 120, 40);
  cv::Mat hist;
  const int channels[] = {0};
  const int bins[] = {256};
  // The upper bound of a calcHist range is exclusive, so 256 is needed for level 255 to be
  // counted.
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::calcHist(&image, 1, channels, cv::Mat(), hist, 1, bins, ranges);
  for (double fraction : {0.01, 0.1, 0.5, 0.9, 0.99}) {
    double running = 0;
    int level = -1;
    // The level is the first one whose running count reaches the wanted share. For 0.01 of the
    // 5120 pixels that is 51.2, so the 52nd darkest pixel decides.
    for (int i = 0; i < 256 && level < 0; ++i) {
      running += hist.at<float>(i);
      if (running >= image.total() * fraction) level = i;
    }
    EXPECT_EQ(HistogramPercentileLevel(image, fraction), level) << fraction;
  }
}

TEST(FrameConversion, CompandingCurves) {
  struct Case {
    uint32_t in;
    uint8_t out;
  };
  // The points fit a curve that flattens in steps. From 192 on it rises by a quarter, 511 giving
  // 112 + 319 / 4 = 191, and from 512 on by an eighth, 1023 giving 192 + 511 / 8 = 255, both
  // rounded down.
  const Case ten[] = {{0, 0}, {31, 31}, {33, 32}, {191, 111}, {192, 112}, {511, 191}, {512, 192}, {1023, 255}};
  for (const Case& c : ten) EXPECT_EQ(+Compand10(c.in), +c.out) << c.in;
  // The 12-bit curve reaches 255 by 2031, so about half of the input range ends up at full white.
  // Inputs 63 and 64 share level 32.
  const Case twelve[] = {{0, 0}, {63, 32}, {64, 32}, {383, 112}, {1023, 192}, {2031, 255}, {2032, 255}, {4095, 255}};
  for (const Case& c : twelve) EXPECT_EQ(+Compand12(c.in), +c.out) << c.in;
}

TEST(FrameConversion, PackedTwelveBitRows) {
  // Four samples a group: 0x3F0 (-> 128 + 63 = 191... through the curve),
  // built from the bytes as the camera packs them.
  const uint16_t samples[8] = {63, 64, 2031, 4095, 100, 383, 1023, 0};
  std::vector<uint8_t> packed(12);
  // Two samples fill three bytes: the high eight bits of each, then both low nibbles with the
  // first sample's in the lower half. The pair 63 (0x03F) and 64 (0x040) becomes 0x03, 0x04, 0x0F.
  for (int pair = 0; pair < 4; ++pair) {
    const uint16_t a = samples[2 * pair], b = samples[2 * pair + 1];
    packed[3 * pair] = static_cast<uint8_t>(a >> 4);
    packed[3 * pair + 1] = static_cast<uint8_t>(b >> 4);
    packed[3 * pair + 2] = static_cast<uint8_t>((a & 0x0F) | ((b & 0x0F) << 4));
  }
  std::vector<uint8_t> out(8, 0);
  UnpackRaw12(packed.data(), out.data(), 4, 2);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(+out[i], +Compand12(samples[i])) << i;
  // A width of 6: three pairs a row; one of 5 repeats its last neighbour.
  std::vector<uint8_t> six(6, 0);
  UnpackRaw12(packed.data(), six.data(), 6, 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(+six[i], +Compand12(samples[i])) << i;
  std::vector<uint8_t> five(5, 0);
  // The fifth sample has no complete pair, so its output repeats the fourth, 4095, instead of
  // showing the 100 that is stored there.
  UnpackRaw12(packed.data(), five.data(), 5, 1);
  EXPECT_EQ(+five[3], +Compand12(samples[3]));
  EXPECT_EQ(+five[4], +five[3]);
  std::vector<uint8_t> untouched(4, 9);
  UnpackRaw12(packed.data(), untouched.data(), 0, 1);
  EXPECT_EQ(untouched, std::vector<uint8_t>(4, 9));
}

TEST(FrameConversion, ParallelSixteenBitTransfers) {
  // Counts of 0, 1 and 3 are below some of the worker counts, so some workers have nothing to do.
  // The odd count 100003 does not divide evenly among 7 or 64.
  for (uint32_t samples : {0u, 1u, 3u, 1000u, 100003u}) {
    // The extra byte makes the transfer length odd. Half a sample at the end has to be ignored.
    std::vector<uint8_t> transfer(samples * 2 + 1);
    for (size_t i = 0; i < transfer.size(); ++i) transfer[i] = static_cast<uint8_t>(i * 131 + 7);
    // The result must not depend on the number of workers, and 0 has to be accepted too.
    for (uint32_t workers : {0u, 1u, 7u, 64u}) {
      std::vector<uint8_t> companded(samples + 1, 0xEE), truncated(samples + 1, 0xEE);
      ASSERT_EQ(CompandTransfer10(transfer.data(), samples * 2 + 1, companded.data(), workers), 0);
      ASSERT_EQ(TruncateTransfer16(transfer.data(), samples * 2 + 1, truncated.data(), workers), 0);
      for (uint32_t k = 0; k < samples; ++k) {
        // The first byte holds the upper eight bits and the low two bits of the second byte
        // complete the sample. The pattern starts with 7 and 138, so sample 0 is 7 * 4 + 2 = 30;
        // truncation keeps just the 7.
        ASSERT_EQ(+companded[k], +Compand10((transfer[2 * k] << 2) | (transfer[2 * k + 1] & 3))) << k;
        ASSERT_EQ(+truncated[k], +transfer[2 * k]) << k;
      }
      // Nothing past the samples is written.
      EXPECT_EQ(+companded[samples], 0xEE);
      EXPECT_EQ(+truncated[samples], 0xEE);
    }
  }
  uint8_t out[2];
  EXPECT_EQ(CompandTransfer10(nullptr, 4, out), -2);
  EXPECT_EQ(TruncateTransfer16(out, 2, nullptr), -2);
}

// The frames made by scripts/gen_korvane_frames.py from the specimen page.
std::vector<uint8_t> FrameFile(const std::string& name) {
  // A missing file yields an empty vector rather than an error, so callers must check the size
  // before they pass the data on.
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/frames/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FrameConversion, TheScriptsFramesConvertBackToThePage) {
  constexpr int w = 512, h = 384;
  const cv::Mat colour =
      cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/frames/td3-colour.png", cv::IMREAD_COLOR);
  const cv::Mat grey = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/frames/td3-grey.png",
                                  cv::IMREAD_GRAYSCALE);
  // An unreadable picture has no columns or rows, so these assertions end the test before any
  // pixel is compared.
  ASSERT_EQ(colour.cols, w);
  ASSERT_EQ(grey.rows, h);
  // The mosaic through the image library's and the edge-directed demosaic.
  const std::vector<uint8_t> mosaic = FrameFile("15_3.t1");
  ASSERT_EQ(mosaic.size(), static_cast<size_t>(w) * h);
  cv::Mat bilinear(h, w, CV_8UC3), edge(h, w, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(ConvertRawFrame(3, mosaic.data(), w, h, bilinear.ptr<uint8_t>(), 0x2C01, 0), 0);
  ASSERT_EQ(ConvertRawFrame(4, mosaic.data(), w, h, edge.ptr<uint8_t>(), 0x2C01, 0), 0);
  EXPECT_GT(Psnr(colour, bilinear, 4), 25.0);
  EXPECT_GE(Psnr(colour, edge, 4), Psnr(colour, bilinear, 4));
  // YUY2 back to colour.
  const std::vector<uint8_t> yuy2 = FrameFile("td3-yuy2.bin");
  ASSERT_EQ(yuy2.size(), static_cast<size_t>(w) * h * 2);
  cv::Mat fromYuy2(h, w, CV_8UC3);
  ASSERT_EQ(ConvertRawFrame(8, yuy2.data(), w, h, fromYuy2.ptr<uint8_t>(), 0, 0), 0);
  // YUY2 keeps one chroma pair for two pixels, so the page cannot come back exactly and a floor is
  // used instead of equality.
  EXPECT_GT(cv::PSNR(colour, fromYuy2), 28.0);
  // The 10-bit transfer companded, and the packed 12-bit rows unpacked, give
  // each grey sample's curve value exactly.
  const std::vector<uint8_t> ten = FrameFile("td3-10bit.bin"), twelve = FrameFile("td3-12bit.bin");
  ASSERT_EQ(ten.size(), static_cast<size_t>(w) * h * 2);
  ASSERT_EQ(twelve.size(), static_cast<size_t>(w) * h * 3 / 2);
  std::vector<uint8_t> companded(static_cast<size_t>(w) * h), unpacked(static_cast<size_t>(w) * h);
  ASSERT_EQ(CompandTransfer10(ten.data(), static_cast<uint32_t>(ten.size()), companded.data()), 0);
  UnpackRaw12(twelve.data(), unpacked.data(), w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int g = grey.at<uint8_t>(y, x);
      const size_t i = static_cast<size_t>(y) * w + x;
      // The expected value repeats the scaling from 8 bits and then applies the curve. A grey of
      // 128 becomes 514 at 10 bits and 2056 at 12 bits after rounding, so the frames must have
      // been made with the same rounding.
      ASSERT_EQ(+companded[i], +Compand10(static_cast<uint32_t>(std::lround(g * 1023.0 / 255)))) << x << "," << y;
      ASSERT_EQ(+unpacked[i], +Compand12(static_cast<uint32_t>(std::lround(g * 4095.0 / 255)))) << x << "," << y;
    }
}

}  // namespace

/*
 * Checks the pixel arithmetic of the colour corrections and the demosaic command. The first tests
 * put constant maps straight into the fields of a fresh TCalibrateMaps and run one correction on a
 * tiny constant image, so the expected pixel follows from a single factor. The table tests need no
 * object at all. The later ones send a request list through ccCompensateDemosaic, where the device
 * record supplies the light and the flags for the steps, and read the result from the output list.
 */
#include <opencv2/imgproc.hpp>

#include "ColourTestImages.h"
#include "calibration/colour/CalibrateMaps.h"

namespace cc = colorcompensation;

namespace {

TEST(Compensation, BrightnessGains) {
  struct Case {
    int channels;
    // Fixed point with 1024 as 1.0: 200 * 1536 / 1024 = 300 saturates to 255, and 200 * 512 / 1024
    // gives 100.
    uint16_t gain;
    uint8_t in;
    uint8_t out;
  } cases[] = {{1, 1536, 200, 255}, {1, 512, 200, 100}, {1, 1024, 200, 200}, {1, 2048, 0, 0},
               {3, 1536, 200, 255}, {3, 512, 200, 100}, {3, 2048, 10, 20}};
  for (const Case& c : cases) {
    cc::TCalibrateMaps maps;
    cv::Mat map(2, 3, CV_16U, cv::Scalar(c.gain));
    maps.brightnessMap = map;
    cv::Mat image(2, 3, CV_8UC(c.channels), cv::Scalar::all(c.in));
    EXPECT_EQ(maps.applyBrightnessMap(image), cc::kOk);
    // Index channels * 2 in row 1 is the last pixel of the 2 x 3 image, so a loop that stops short
    // is caught.
    EXPECT_EQ(image.ptr<uint8_t>(1)[c.channels * 2], c.out) << c.gain << " " << +c.in;
  }
  cc::TCalibrateMaps maps;
  cv::Mat image(2, 3, CV_8U);
  EXPECT_EQ(maps.applyBrightnessMap(image), cc::kNotBuilt);
  // One row more than the image: a map has to match the image's size, it is not scaled to it.
  maps.brightnessMap = cv::Mat(3, 3, CV_16U, cv::Scalar(1024));
  EXPECT_EQ(maps.applyBrightnessMap(image), cc::kMismatch);
}

TEST(Compensation, OldRawColourCorrection) {
  // The map value is a signed change in 1/256 of the pixel: 100 + 100 * 128 / 256 = 150. At -512
  // the sum is -100 and is clamped to 0.
  const std::pair<int16_t, int> cases[] = {{128, 150}, {-128, 50}, {0, 100}, {256, 200}, {-512, 0}};
  for (const auto& [v, expected] : cases) {
    cc::TCalibrateMaps maps;
    maps.colourMapA = cv::Mat(4, 4, CV_16S, cv::Scalar(v));
    cv::Mat mosaic(4, 4, CV_8U, cv::Scalar(100));
    EXPECT_EQ(maps.rawColorCorrectionOld(mosaic), cc::kOk);
    EXPECT_EQ(+mosaic.at<uint8_t>(3, 3), expected) << v;
  }
}

TEST(Compensation, NewRawColourCorrectionSites) {
  // Kind 1: A at odd rows / even columns, B at even rows / odd columns.
  cc::TCalibrateMaps maps;
  maps.settings.BayerType = 1;
  maps.colourMapA = cv::Mat(2, 2, CV_16S, cv::Scalar(128));
  maps.colourMapB = cv::Mat(2, 2, CV_16S, cv::Scalar(-128));
  cv::Mat mosaic(2, 2, CV_8U, cv::Scalar(100));
  EXPECT_EQ(maps.rawColorCorrectionNew(mosaic), cc::kOk);
  // The diagonal sites belong to neither map in this kind and keep their 100.
  EXPECT_EQ(+mosaic.at<uint8_t>(0, 0), 100);
  EXPECT_EQ(+mosaic.at<uint8_t>(0, 1), 50);
  EXPECT_EQ(+mosaic.at<uint8_t>(1, 0), 150);
  EXPECT_EQ(+mosaic.at<uint8_t>(1, 1), 100);
}

TEST(Compensation, RgbColourCorrectionScalesRedAndBlue) {
  cc::TCalibrateMaps maps;
  maps.colourMapA = cv::Mat(1, 1, CV_16S, cv::Scalar(128));
  maps.colourMapB = cv::Mat(1, 1, CV_16S, cv::Scalar(-64));
  cv::Mat image(1, 1, CV_8UC3, cv::Scalar(100, 100, 100));
  EXPECT_EQ(maps.cvRGBColorCorrectionNew(image), cc::kOk);
  // Channels are in BGR order: map B changes blue to 100 - 100 * 64 / 256 = 75, map A red to 150,
  // and green has no map.
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(75, 100, 150));
  cv::Mat grey(1, 1, CV_8U);
  EXPECT_EQ(maps.cvRGBColorCorrectionOld(grey), cc::kBadInput);
}

TEST(Compensation, Tables) {
  const auto& curve = cc::ContrastCurve();
  EXPECT_EQ(+curve[14], 0);
  EXPECT_EQ(+curve[64], 16);
  EXPECT_EQ(+curve[255], 255);
  cv::Mat table = cv::Mat::zeros(256, 1, CV_8U);
  // A marker: the refused gamma of 2.5 must leave the table as it was.
  table.at<uint8_t>(100) = 7;
  EXPECT_EQ(cc::buildGammaTable(table, 2.5), cc::kBadInput);
  EXPECT_EQ(+table.at<uint8_t>(100), 7);
  EXPECT_EQ(cc::buildGammaTable(table, 2.4), cc::kOk);
  EXPECT_EQ(+table.at<uint8_t>(0), 0);
  EXPECT_EQ(+table.at<uint8_t>(255), 255);
  EXPECT_NEAR(table.at<uint8_t>(128), 188, 1);  // the sRGB encoding of 0.5
  // Twist matrices and Bayer numbers by device type.
  EXPECT_EQ(cc::getTwistMatrixByDevType(0xD694000, cc::kUv)[0], 2.0f);
  EXPECT_FLOAT_EQ(cc::getTwistMatrixByDevType(0xD694000, cc::kWhiteFull)[0], 2.5948f);
  // A combination without a matrix gives a null pointer, so callers have to test it before they
  // index the result.
  EXPECT_EQ(cc::getTwistMatrixByDevType(0xD662115, cc::kWhiteFull), nullptr);
  EXPECT_FLOAT_EQ(cc::getTwistMatrixByDevType(0xD812115, cc::kWhiteFull)[0], 1.992f);
  const std::pair<uint32_t, int> bayers[] = {{0xD578115, 0}, {0xD812115, 1}, {0xE898115, 2}, {0x12345, 3}};
  for (const auto& [device, number] : bayers) EXPECT_EQ(cc::getBayerTypeByDevType(device), number);
  // Kind 9 gets the same code as kind 3, and light 0x400000 changes the code for the same kind.
  const std::tuple<int, uint32_t, int> codes[] = {
      {1, 6, cv::COLOR_BayerGR2BGR}, {2, 6, cv::COLOR_BayerGB2BGR}, {3, 6, cv::COLOR_BayerRG2BGR},
      {4, 6, cv::COLOR_BayerBG2BGR}, {9, 6, cv::COLOR_BayerRG2BGR}, {2, 0x400000, 63},
      {1, 0x400000, 65},             {4, 0x400000, 62}};
  for (const auto& [kind, light, code] : codes) EXPECT_EQ(cc::DemosaicCode(kind, light), code) << kind;
}

// 1901 through the maps object: channels by light, grey output, contrast.
TEST(Compensation, DemosaicByLight) {
  struct Case {
    uint32_t light;
    int channels;
  } cases[] = {{6, 3}, {24, 1}, {0x400000, 3}, {128, 3}};
  for (const Case& c : cases) {
    cc::TCalibrateMaps maps;
    colourtest::Request r;
    r.image(cc::kBayer, c.light, cv::Mat(8, 10, CV_8U, cv::Scalar(90)));
    TDeviceTypeInfo& d = r.device(0xD662115, c.light);
    d.bayerMatrix = 2;
    TResultContainerList* out = nullptr;
    EXPECT_EQ(maps.ccCompensateDemosaic(r.list(), &out), cc::kOk) << c.light;
    const cv::Mat m = colourtest::OutputImage(out);
    EXPECT_EQ(m.channels(), c.channels) << c.light;
    // cv::Size is width first, while the 8 x 10 matrix above is rows first.
    EXPECT_EQ(m.size(), cv::Size(10, 8));
  }
}

TEST(Compensation, DemosaicRequiresARecordWithALight) {
  cc::TCalibrateMaps maps;
  colourtest::Request none;
  none.image(cc::kBayer, 6, cv::Mat(4, 4, CV_8U));
  EXPECT_EQ(maps.ccCompensateDemosaic(none.list(), nullptr), cc::kBadInput);
  colourtest::Request zero;
  zero.image(cc::kBayer, 6, cv::Mat(4, 4, CV_8U));
  zero.device(0xD662115, 0);
  EXPECT_EQ(maps.ccCompensateDemosaic(zero.list(), nullptr), cc::kBadInput);
  EXPECT_EQ(maps.ccCompensateDemosaic(nullptr, nullptr), cc::kBadInput);
}

TEST(Compensation, GreyOutputAndContrast) {
  cc::TCalibrateMaps maps;
  colourtest::Request r;
  cv::Mat bgr(8, 8, CV_8UC3, cv::Scalar(30, 120, 200));
  r.image(cc::kBayer, 6, colourtest::Mosaic(bgr, 2));
  TDeviceTypeInfo& d = r.device(0xD662115, 6);
  d.bayerMatrix = 2;
  d.execGrayFromColor = 1;
  TResultContainerList* out = nullptr;
  ASSERT_EQ(maps.ccCompensateDemosaic(r.list(), &out), cc::kOk);
  // Grey output under this light still has three channels, all with the same value.
  const cv::Vec3b p = colourtest::OutputImage(out).at<cv::Vec3b>(4, 4);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
  // Infrared with contrast: 64 becomes 16.
  colourtest::Request ir;
  ir.image(cc::kBayer, 24, cv::Mat(4, 4, CV_8U, cv::Scalar(64)));
  TDeviceTypeInfo& di = ir.device(0xD662115, 24);
  di.execContrastEnhancement = 1;
  ASSERT_EQ(maps.ccCompensateDemosaic(ir.list(), &out), cc::kOk);
  EXPECT_EQ(+colourtest::OutputImage(out).at<uint8_t>(1, 1), 16);
}

TEST(Compensation, UnusablePackedCalibrationDemosaicsWithoutMaps) {
  cc::TCalibrateMaps maps;
  for (size_t length : {size_t{0}, size_t{1064}, size_t{1200}}) {
    colourtest::Request r;
    r.image(cc::kBayer, 6, cv::Mat(8, 8, CV_8U, cv::Scalar(100)));
    TDeviceTypeInfo& d = r.device(0xD662115, 6);
    d.execLightCompensation = d.execColorCompensation = 1;
    // Length 0 adds no record at all; the other two add one filled with zeros.
    if (length) r.bytes(cc::kColorCalibrationInfo, 6, std::vector<uint8_t>(length, 0));
    TResultContainerList* out = nullptr;
    EXPECT_EQ(maps.ccCompensateDemosaic(r.list(), &out), cc::kOk) << length;
    // A flat mosaic of 100 demosaics to 100 in each channel, so a gain or colour factor applied by
    // mistake would show.
    EXPECT_EQ(colourtest::OutputImage(out).at<cv::Vec3b>(3, 3), cv::Vec3b(100, 100, 100));
  }
}

}  // namespace

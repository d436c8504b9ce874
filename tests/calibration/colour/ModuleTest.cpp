/*
 * Drives the colour module through process(): a command number with a request list or JSON text
 * goes in, a status and an output list or JSON text come out. Requests are built from images and a
 * device record whose light and calibrationVersion steer the command. The module keeps state
 * between calls, such as the maps of an earlier build, the hologram accumulator and the output
 * holder, so several tests depend on the order of their commands and read an output before the
 * next command replaces it. Some tests call the map builders of TCalibrateMaps directly to look at
 * single gains and factors.
 */
#include "calibration/colour/ColorCompensation.h"

#include <opencv2/imgproc.hpp>

#include "ColourTestImages.h"
#include "common/LogCapture.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/ModuleRegistration.h"
#include "results/json/container_json.h"

namespace cc = colorcompensation;
using colourtest::OutputImage;
using colourtest::Request;

namespace {

// Device records with this calibrationVersion take the new generation's path; the size table
// further down uses 0 for the old one.
constexpr uint32_t kNewGeneration = 0x80000001u;

// One calibration image record as container 65 (images owned here).
struct CalibrationRecord {
  // Holds the header and pixel pointers of the images below, so this object has to stay alive
  // until the command has run.
  cc::CalibrateImageRecord record{};
  colourtest::OwnedImage main, red, blue;
  CalibrationRecord(uint32_t light, const cv::Mat& m, const cv::Mat& r, const cv::Mat& b)
      : main(m), red(r), blue(b) {
    record.light = light;
    record.main = main.raw;
    // An empty matrix leaves the zeroed pointers of record{} in place, which is how a test gives a
    // light without colour planes.
    if (!r.empty()) record.red = red.raw;
    if (!b.empty()) record.blue = blue.raw;
  }
  void addTo(Request& request) {
    request.add(cc::kRawCalibrateImages, record.light, reinterpret_cast<uint8_t*>(&record), sizeof record);
  }
};

// Row 20 of the built-in module table, as the main library registers it.
TEST(ColourModule, RegistersAsItsRowOfTheModuleTable) {
  // Set up before the registrar so that whatever Add logs is counted.
  tavrin_test::LogCapture log;
  common::modularity::ModuleOrchestrator orchestrator;
  {
    common::modularity::ModuleRegistrar registrar(&orchestrator);
    registrar.Add<cc::CColorCompensation>(20);
    EXPECT_EQ(log.count("Module 'colorcompensation::CColorCompensation'"), 0u);
    EXPECT_EQ(orchestrator.Call(1900, nullptr, nullptr, nullptr, nullptr), 0);
    registrar.UnregisterAll();
  }
}

TEST(ColourModule, CommandTable) {
  cc::CColorCompensation module;
  EXPECT_EQ(module.process(1905, nullptr, nullptr, nullptr, nullptr), cc::kUnsupported);
  for (int command : {205, 1900, 205}) EXPECT_EQ(module.process(command, nullptr, nullptr, nullptr, nullptr), 0);
  // Commands that need input.
  for (int command : {1901, 1902, 1903, 1904, 1910, 1911, 1912, 1913}) {
    TResultContainerList* out = nullptr;
    EXPECT_EQ(module.process(command, nullptr, nullptr, &out, nullptr), cc::kBadInput) << command;
  }
  // JSON that does not parse leaves the input empty.
  TResultContainerList* out = nullptr;
  EXPECT_EQ(module.process(1901, nullptr, "{not json", &out, nullptr), cc::kBadInput);
}

TEST(ColourModule, BuildWhiteFullGains) {
  cc::CColorCompensation module;
  Request r;
  // Kept as a reference because the module writes devClass back into the request's own record,
  // which is read after the build.
  TDeviceTypeInfo& d = r.device(0xD662115, 6);
  d.calibrationVersion = kNewGeneration;
  CalibrationRecord calibration(6, cv::Mat(60, 80, CV_8U, cv::Scalar(120)), cv::Mat(60, 80, CV_8U, cv::Scalar(120)),
                                cv::Mat(60, 80, CV_8U, cv::Scalar(120)));
  calibration.addTo(r);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(1910, r.list(), nullptr, &out, nullptr), cc::kOk);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 1u);
  EXPECT_EQ(out->List[0].result_type, cc::kColorCalibrationInfo);
  EXPECT_EQ(out->List[0].light, 6u);
  EXPECT_EQ(d.devClass, 3u);  // the Bayer number of an unlisted device type
  // The packed bytes go to a second maps object, so the gains checked below have been through
  // packing and unpacking. The container c only points at this vector, which has to outlive the
  // reading.
  std::vector<uint8_t> packed(out->List[0].buffer, out->List[0].buffer + out->List[0].buf_length);
  cc::TCalibrateMaps reader;
  TResultContainer c{};
  c.buffer = packed.data();
  c.buf_length = static_cast<uint32_t>(packed.size());
  ASSERT_EQ(reader.UnpackMapsNew(&c), cc::kOk);
  // 2048 is a gain of 2 (1024 is 1.0), which takes the flat 120 to 240 at each of the three
  // places.
  for (cv::Point p : {cv::Point(40, 30), cv::Point(10, 10), cv::Point(70, 50)})
    EXPECT_EQ(reader.brightnessMap.at<uint16_t>(p), 2048) << p;
  EXPECT_FALSE(reader.colourMapB.empty());  // White_Full is no colour light in the build: both maps of 0
}

TEST(ColourModule, FailedBuildsHandOutNothing) {
  cc::CColorCompensation module;
  // New generation, IR_Top before any White_Full build.
  Request r;
  r.device(0xD662115, 8).calibrationVersion = kNewGeneration;
  CalibrationRecord ir(8, cv::Mat(20, 20, CV_8U, cv::Scalar(120)), cv::Mat(), cv::Mat());
  ir.addTo(r);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(module.process(1910, r.list(), nullptr, &out, nullptr), cc::kNotBuilt);
  // Either no list or an empty one will do; what matters is that no half-built record comes out.
  EXPECT_TRUE(out == nullptr || out->Count == 0);
  // Without a calibration image record.
  Request empty;
  empty.device(0xD662115, 6);
  out = nullptr;
  EXPECT_EQ(module.process(1910, empty.list(), nullptr, &out, nullptr), cc::kBadInput);
  EXPECT_TRUE(out == nullptr || out->Count == 0);
  // Without an output pointer.
  EXPECT_EQ(module.process(1910, r.list(), nullptr, nullptr, nullptr), cc::kBadInput);
}

TEST(ColourModule, OldUltravioletGains) {
  cc::TCalibrateMaps maps;
  maps.levelZero = 48;
  cv::Mat image(50, 50, CV_8U, cv::Scalar(100));
  image(cv::Rect(0, 0, 10, 10)).setTo(50);
  image(cv::Rect(40, 40, 10, 10)).setTo(200);
  colourtest::OwnedImage main(image);
  cc::CalibrateImageRecord record{};
  record.light = cc::kUv;
  record.main = main.raw;
  ASSERT_EQ(maps.BuildBrightnessMapOld(&record), cc::kOk);
  // 1792 / 1024 = 1.75 and 640 / 1024 = 0.625 lie three quarters of the way from 1 to 100 / 50 = 2
  // and 100 / 200 = 0.5. The patches therefore come to 87.5 and 125: the gain evens them out only
  // in part.
  EXPECT_EQ(maps.brightnessRows[2][2], 1792);
  EXPECT_EQ(maps.brightnessRows[47][47], 640);
  EXPECT_EQ(maps.brightnessRows[25][25], 1024);
}

TEST(ColourModule, ColourMapBuildersCheckThePlanes) {
  cc::TCalibrateMaps maps;
  colourtest::OwnedImage main(cv::Mat(6, 8, CV_8U, cv::Scalar(100)));
  colourtest::OwnedImage small(cv::Mat(3, 4, CV_8U, cv::Scalar(80)));
  colourtest::OwnedImage odd(cv::Mat(5, 8, CV_8U, cv::Scalar(100)));
  colourtest::OwnedImage zero(cv::Mat(6, 8, CV_8U, cv::Scalar(0)));
  cc::CalibrateImageRecord record{};
  record.light = cc::kWhiteTop;
  record.main = main.raw;
  record.red = small.raw;
  record.blue = small.raw;
  // The new builder reads the planes at the main image's places.
  EXPECT_EQ(maps.BuildColourMapsNew(&record), cc::kMismatch);
  record.red = zero.raw;
  record.blue = main.raw;
  ASSERT_EQ(maps.BuildColourMapsNew(&record), cc::kOk);
  EXPECT_EQ(maps.colourRowsA[2][2], 0);  // a red plane of 0 gives 0 in both maps
  EXPECT_EQ(maps.colourRowsB[2][2], 0);
  // A value beyond the 16-bit range saturates: a nearly black red site under
  // a bright green one still gets the largest raise, not a wrapped cut.
  colourtest::OwnedImage bright(cv::Mat(6, 8, CV_8U, cv::Scalar(255)));
  colourtest::OwnedImage dark(cv::Mat(6, 8, CV_8U, cv::Scalar(1)));
  record.main = bright.raw;
  record.red = dark.raw;
  record.blue = bright.raw;
  ASSERT_EQ(maps.BuildColourMapsNew(&record), cc::kOk);
  // Lifting 1 to 255 takes a factor of (255 - 1) * 256 / 1 = 65024; kept in 16 bits without
  // saturation it would read as -512.
  EXPECT_EQ(maps.colourRowsA[2][2], 32767);
  EXPECT_EQ(maps.colourRowsB[2][2], 0);
  // Back to 6 x 8, so that the planes of 3 x 4 fit and only the Bayer kind is left as the cause of
  // the refusal.
  record.main = main.raw;
  // Old builder: half planes, Bayer kind 5 is refused; an odd height leaves
  // the last row 0.
  record.red = record.blue = small.raw;
  EXPECT_EQ(maps.BuildColourMapsOld(&record, 5), cc::kBadInput);
  record.main = odd.raw;
  // 5 / 2 rounds down to 2 plane rows, which cover rows 0 to 3 of the mosaic; row 4 has no
  // partner.
  colourtest::OwnedImage half(cv::Mat(2, 4, CV_8U, cv::Scalar(80)));
  record.red = record.blue = half.raw;
  maps.levelLow = 50;
  ASSERT_EQ(maps.BuildColourMapsOld(&record, 2), cc::kOk);
  ASSERT_EQ(maps.colourRowsA.size(), 5u);
  // 5120 / 100 is 51 after integer division. In this builder the divisor is the main image's
  // value, not the plane's.
  EXPECT_EQ(maps.colourRowsA[0][1], (100 - 80) * 256 / 100);
  EXPECT_EQ(maps.colourRowsA[4][0], 0);
  EXPECT_FALSE(maps.rgbMode);
  // The old builder leaves only map A. It has to clear colourRowsB, which the new builder filled a
  // few steps earlier.
  EXPECT_TRUE(maps.colourRowsB.empty());
}

TEST(ColourModule, CalibrationImagesBothGenerations) {
  struct Case {
    uint32_t version;
    int w, h;
    // Expected sizes, width first: the new generation brings the main image to 720 x 480, the old
    // one keeps it. Planes are half of that, rounded down, so 1001 x 701 gives 500 x 350.
    cv::Size main, plane;
  } cases[] = {{0, 1000, 700, {1000, 700}, {500, 350}},
               {kNewGeneration, 1000, 700, {720, 480}, {360, 240}},
               {0, 1001, 701, {1001, 701}, {500, 350}}};
  for (const Case& c : cases) {
    cc::CColorCompensation module;
    Request r;
    r.device(0xD662115, 6).calibrationVersion = c.version;
    r.image(cc::kRawImage, 0x800000, cv::Mat(c.h, c.w, CV_8U, cv::Scalar(100)));
    r.image(cc::kRawImage, 32, cv::Mat(c.h, c.w, CV_8U, cv::Scalar(100)));     // transmitted: no record
    r.image(cc::kRawImage, 24, cv::Mat(c.h, c.w, CV_8U, cv::Scalar(77)));
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module.process(1911, r.list(), nullptr, &out, nullptr), cc::kOk);
    // Two records for three images, in the order of the request; light 32 is left out.
    ASSERT_EQ(out->Count, 2u);
    // The record holds pointers, and the matrices below are views on the same memory, so no
    // further command may run on the module before they are read.
    const auto* white = reinterpret_cast<const cc::CalibrateImageRecord*>(out->List[0].buffer);
    EXPECT_EQ(out->List[0].light, 0x800000u);
    cv::Mat m, red, blue, ir;
    ASSERT_EQ(cc::rawImageToMat(&white->main, m), cc::kOk);
    ASSERT_EQ(cc::rawImageToMat(&white->red, red), cc::kOk);
    ASSERT_EQ(cc::rawImageToMat(&white->blue, blue), cc::kOk);
    EXPECT_EQ(m.size(), c.main);
    EXPECT_EQ(red.size(), c.plane);
    EXPECT_EQ(blue.size(), c.plane);
    const auto* infrared = reinterpret_cast<const cc::CalibrateImageRecord*>(out->List[1].buffer);
    ASSERT_EQ(cc::rawImageToMat(&infrared->main, ir), cc::kOk);
    EXPECT_EQ(+ir.at<uint8_t>(3, 3), 77);
    const uint8_t* redBits = infrared->red.bits;
    EXPECT_EQ(redBits, nullptr);
  }
}

TEST(ColourModule, CalibrationImageLimits) {
  cc::CColorCompensation module;
  Request r;
  r.device(0xD662115, 6);
  // One image more than the seven slots: the command reports a failure instead of dropping the
  // eighth silently.
  for (int i = 0; i < 8; ++i) r.image(cc::kRawImage, 24, cv::Mat(4, 4, CV_8U, cv::Scalar(i)));
  TResultContainerList* out = nullptr;
  EXPECT_EQ(module.process(1911, r.list(), nullptr, &out, nullptr), cc::kNoImage);
  EXPECT_EQ(module.maps().slotCount, 7);
  Request noRecord;
  noRecord.image(cc::kRawImage, 24, cv::Mat(4, 4, CV_8U));
  EXPECT_EQ(module.process(1911, noRecord.list(), nullptr, &out, nullptr), cc::kNoImage);
}

TEST(ColourModule, Hologram) {
  cc::CColorCompensation module;
  auto frame = [](int value, int w = 8) {
    Request* r = new Request;
    r->image(cc::kRawImage, 6, cv::Mat(4, w, CV_8U, cv::Scalar(value)));
    return std::unique_ptr<Request>(r);
  };
  TResultContainerList* out = nullptr;
  // 1912 starts a hologram and 1913 adds a frame to it. The first frame comes out unstretched.
  auto first = frame(100);
  ASSERT_EQ(module.process(1912, first->list(), nullptr, &out, nullptr), cc::kOk);
  EXPECT_EQ(+OutputImage(out).at<uint8_t>(0, 0), 100);
  auto second = frame(200);
  ASSERT_EQ(module.process(1913, second->list(), nullptr, &out, nullptr), cc::kOk);
  // The mean of 100 and 200. The output is (150 - 10) * 1.1086956 = 155.2, cut to 155.
  EXPECT_EQ(module.maps().hologramAccumulator[0], 150);
  // The output is the accumulator through the stretch table.
  EXPECT_EQ(+OutputImage(out).at<uint8_t>(1, 1), static_cast<int>((150 - 10) * 1.1086956f));
  auto third = frame(120);
  ASSERT_EQ(module.process(1913, third->list(), nullptr, &out, nullptr), cc::kOk);
  // The frame of 120 changes nothing, so this is no running mean, which would drop to 135.
  EXPECT_EQ(module.maps().hologramAccumulator[0], 150);
  auto other = frame(120, 12);
  EXPECT_EQ(module.process(1913, other->list(), nullptr, &out, nullptr), cc::kHologramSize);
  EXPECT_EQ(module.maps().hologramAccumulator.size(), 32u);
  Request none;
  none.image(cc::kRawImage, 2, cv::Mat(4, 8, CV_8U));
  EXPECT_EQ(module.process(1913, none.list(), nullptr, &out, nullptr), cc::kBadInput);
}

TEST(ColourModule, GlareRemovesAOneFrameHighlight) {
  cc::CColorCompensation module;
  cv::Mat side(20, 20, CV_8UC3, cv::Scalar(100, 110, 120)), top = side.clone();
  // The two highlights do not overlap, so at each pixel at least one image shows the real colour,
  // and keeping the darker pixel finds it.
  cv::circle(side, {5, 5}, 3, cv::Scalar(255, 255, 255), -1);
  cv::circle(top, {14, 14}, 3, cv::Scalar(255, 255, 255), -1);
  Request r;
  r.image(cc::kRawImage, 4, side);
  r.image(cc::kRawImage, 2, top);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(1902, r.list(), nullptr, &out, nullptr), cc::kOk);
  const cv::Mat joined = OutputImage(out);
  EXPECT_EQ(joined.at<cv::Vec3b>(5, 5), cv::Vec3b(100, 110, 120));
  EXPECT_EQ(joined.at<cv::Vec3b>(14, 14), cv::Vec3b(100, 110, 120));
  EXPECT_EQ(out->List[0].light, 6u);
  // Mosaics without a record: the raw join needs the record.
  Request raw;
  raw.image(cc::kBayer, 4, cv::Mat(8, 8, CV_8U));
  raw.image(cc::kBayer, 2, cv::Mat(8, 8, CV_8U));
  EXPECT_EQ(module.process(1902, raw.list(), nullptr, &out, nullptr), cc::kBadInput);
  // Mosaics with a record and no destination: a colour image of light 6.
  Request withRecord;
  // Both mosaics are made with kind 2, the same number the record's bayerMatrix gives; a different
  // one would mix up the colours.
  cv::Mat mSide = colourtest::Mosaic(side, 2), mTop = colourtest::Mosaic(top, 2);
  withRecord.image(cc::kBayer, 4, mSide);
  withRecord.image(cc::kBayer, 2, mTop);
  withRecord.device(0xD662115, 6).bayerMatrix = 2;
  ASSERT_EQ(module.process(1902, withRecord.list(), nullptr, &out, nullptr), cc::kOk);
  const cv::Mat rawJoined = OutputImage(out);
  EXPECT_EQ(rawJoined.channels(), 3);
  // A bound instead of an exact value, since demosaicing blends neighbouring sites; the highlight
  // left in place would be 255.
  EXPECT_LT(rawJoined.at<cv::Vec3b>(5, 5)[0], 140);
  // A light with the bits of both the infrared and the white family takes
  // the infrared pair (IR_Side, IR_Top): the infrared family is tested first.
  Request both;
  both.image(cc::kRawImage, 16, side);
  both.image(cc::kRawImage, 8, top);
  // 0x1E is 16 + 8 + 4 + 2. The request has only lights 16 and 8, so choosing the white pair would
  // find no images.
  both.device(0xD662115, 0x1E);
  ASSERT_EQ(module.process(1902, both.list(), nullptr, &out, nullptr), cc::kOk);
  EXPECT_EQ(OutputImage(out).at<cv::Vec3b>(5, 5), cv::Vec3b(100, 110, 120));
  // The record's light, not 16 + 8 = 24 from the two inputs.
  EXPECT_EQ(out->List[0].light, 0x1Eu);
}

TEST(ColourModule, GlareOverAList) {
  cc::CColorCompensation module;
  Request r;
  cv::Mat a(4, 4, CV_8UC3, cv::Scalar(200, 200, 200)), b = a.clone(), c = a.clone();
  // One dark pixel in each image at a different place: the darkest pixel wins, so all three have
  // to appear in the result.
  a.at<cv::Vec3b>(0, 0) = cv::Vec3b(10, 10, 10);
  b.at<cv::Vec3b>(1, 1) = cv::Vec3b(20, 20, 20);
  c.at<cv::Vec3b>(2, 2) = cv::Vec3b(30, 30, 30);
  r.image(cc::kRawImage, 2, a);
  r.image(cc::kRawImage, 4, b);
  r.image(cc::kRawImage, 8, c);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(1914, r.list(), nullptr, &out, nullptr), cc::kOk);
  const cv::Mat joined = OutputImage(out);
  EXPECT_EQ(joined.at<cv::Vec3b>(0, 0)[0], 10);
  EXPECT_EQ(joined.at<cv::Vec3b>(1, 1)[0], 20);
  EXPECT_EQ(joined.at<cv::Vec3b>(2, 2)[0], 30);
  EXPECT_EQ(joined.at<cv::Vec3b>(3, 3)[0], 200);
  // Lights 2, 4 and 8 together would be 14; the command answers 6 here.
  EXPECT_EQ(out->List[0].light, 6u);
  Request one;
  one.image(cc::kRawImage, 2, a);
  EXPECT_EQ(module.process(1914, one.list(), nullptr, &out, nullptr), cc::kBadInput);
}

TEST(ColourModule, OvdAndAmbientLight) {
  cc::CColorCompensation module;
  cv::Mat a(32, 32, CV_8UC3, cv::Scalar(40, 80, 200)), b = a.clone();
  b.at<cv::Vec3b>(2, 2) = cv::Vec3b(40, 80, 255);
  Request r;  // no OVD lights: the side pair, level 75
  r.image(cc::kRawImage, 4, a);
  r.image(cc::kRawImage, 2, b);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(1903, r.list(), nullptr, &out, nullptr), cc::kOk);
  const cv::Mat ovd = OutputImage(out);
  EXPECT_EQ(ovd.at<cv::Vec3b>(2, 2), cv::Vec3b(40, 80, 255));  // the brighter by grey value, kept
  // Level 75 of 100 gives 255 * 75 / 100 = 191, so agreeing pixels keep 64 / 255 of their value:
  // red 200 drops to about 50.
  EXPECT_NEAR(ovd.at<cv::Vec3b>(0, 0)[2], 200 * (255 - 191) / 255.0, 1);
  // Ambient light: mosaics of another size give -20501.
  Request uv;
  uv.image(cc::kBayer, 128, cv::Mat(8, 8, CV_8U, cv::Scalar(90)));
  uv.image(cc::kBayer, 0, cv::Mat(6, 8, CV_8U, cv::Scalar(10)));
  uv.device(0xD662115, 128);
  EXPECT_EQ(module.process(1904, uv.list(), nullptr, &out, nullptr), cc::kBadInput);
  // New generation, colour path: white pixels keep their value.
  Request colour;
  cv::Mat lit(4, 4, CV_8UC3, cv::Scalar(100, 100, 100));
  lit.at<cv::Vec3b>(1, 1) = cv::Vec3b(255, 255, 255);
  colour.image(cc::kRawImage, 128, lit);
  colour.image(cc::kRawImage, 0, cv::Mat(4, 4, CV_8UC3, cv::Scalar(30, 30, 30)));
  colour.device(0xD662115, 128).calibrationVersion = kNewGeneration;
  ASSERT_EQ(module.process(1904, colour.list(), nullptr, &out, nullptr), cc::kOk);
  const cv::Mat cleaned = OutputImage(out);
  // A saturated pixel is left out of the subtraction; 255 - 30 would have given 225. The other
  // pixel checked becomes 100 - 30 = 70.
  EXPECT_EQ(cleaned.at<cv::Vec3b>(1, 1), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(cleaned.at<cv::Vec3b>(0, 0), cv::Vec3b(70, 70, 70));
}

TEST(ColourModule, OutputsGetTheInputResolutionAndJson) {
  cc::CColorCompensation module;
  Request r;
  cv::Mat a(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  r.image(cc::kRawImage, 2, a);
  r.image(cc::kRawImage, 4, a);
  // Set on the first image only and only for X; the output carries the number in both directions.
  r.imageAt(0).raw.bmi->bmiHeader.biXPelsPerMeter = 11811;
  TResultContainerList* out = nullptr;
  char* json = nullptr;
  ASSERT_EQ(module.process(1914, r.list(), nullptr, &out, &json), cc::kOk);
  const auto* image = reinterpret_cast<TRawImageContainer*>(out->List[0].buffer);
  EXPECT_EQ(image->bmi->bmiHeader.biXPelsPerMeter, 11811);
  EXPECT_EQ(image->bmi->bmiHeader.biYPelsPerMeter, 11811);
  ASSERT_NE(json, nullptr);
  EXPECT_NE(std::string(json).find("\"List\""), std::string::npos);
}

}  // namespace

// A request given as JSON text without an output pointer: a command that
// fails answers no JSON, not the output of the command before it.
TEST(ColourModule, JsonRequestThatFailsAnswersNoOutput) {
  cc::CColorCompensation module;
  Request two, one;
  cv::Mat a(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  two.image(cc::kRawImage, 2, a);
  two.image(cc::kRawImage, 4, a);
  one.image(cc::kRawImage, 2, a);
  const std::string twoText = ContainerListToJson(*two.list()), oneText = ContainerListToJson(*one.list());
  char* json = nullptr;
  // Succeeds first so that the module holds an output that a later failure could hand out by
  // mistake.
  ASSERT_EQ(module.process(1914, nullptr, twoText.c_str(), nullptr, &json), cc::kOk);
  ASSERT_NE(json, nullptr);
  // A sentinel address: a failing command must not write the JSON pointer at all.
  char untouched = 0;
  json = &untouched;
  EXPECT_EQ(module.process(1914, nullptr, oneText.c_str(), nullptr, &json), cc::kBadInput);
  EXPECT_EQ(json, &untouched);
}

// A command between two hologram frames replaces the output holder with its
// own image: the next frame makes the hologram's output again from itself
// instead of writing into that image and handing it out under its light.
TEST(ColourModule, HologramOutputIsMadeAgainAfterAnotherCommand) {
  cc::CColorCompensation module;
  TResultContainerList* out = nullptr;
  Request first;
  first.image(cc::kRawImage, 6, cv::Mat(4, 8, CV_8U, cv::Scalar(100)));
  ASSERT_EQ(module.process(1912, first.list(), nullptr, &out, nullptr), cc::kOk);
  Request uv;  // ambient-light removal of an image of the same format
  // Same size and depth as the hologram's output, so the format alone cannot tell the two apart.
  uv.image(cc::kRawImage, 128, cv::Mat(4, 8, CV_8U, cv::Scalar(90)));
  uv.image(cc::kRawImage, 0, cv::Mat(4, 8, CV_8U, cv::Scalar(10)));
  uv.device(0xD662115, 128);
  ASSERT_EQ(module.process(1904, uv.list(), nullptr, &out, nullptr), cc::kOk);
  ASSERT_EQ(out->List[0].light, 128u);
  Request second;
  second.image(cc::kRawImage, 6, cv::Mat(4, 8, CV_8U, cv::Scalar(200)));
  ASSERT_EQ(module.process(1913, second.list(), nullptr, &out, nullptr), cc::kOk);
  ASSERT_EQ(out->Count, 1u);
  EXPECT_EQ(out->List[0].light, 6u);
  // This is 155: the accumulator of 100 survived the command in between and was averaged with 200.
  EXPECT_EQ(+OutputImage(out).at<uint8_t>(0, 0), static_cast<int>((150 - 10) * 1.1086956f));
}

// The colour calibration end to end on rendered frames: a white target and
// the 24-patch chart of the matrix library's colour correction model, both
// shot through cos^4 vignetting and a colour cast, mosaicked in each Bayer
// kind; and demosaicing of photographs in every Bayer kind.
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/mcc/ccm.hpp>

#include "ColourTestImages.h"
#include "calibration/colour/ColorCompensation.h"
#include "common/files/FilePathCallback.h"

namespace cc = colorcompensation;
using colourtest::Request;

namespace {

// At namespace scope because FromFolder is passed on as a plain function pointer and can carry no
// state of its own. SetUp fills it before the callback is installed.
std::filesystem::path g_folder;

void FromFolder(const char* name, char* answer) {
  const std::string path = (g_folder / name).string();
  path.copy(answer, kFilePathBufferSize - 1);
  // string::copy writes no terminator, so the zero goes after the copied name, or into the last
  // byte of the buffer when the path was cut.
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// Reader types whose settings name each Bayer kind (file numbers: 0 RGGB,
// 1 BGGR, 2 GRBG, 3 GBRG).
constexpr uint32_t kDeviceOfKind[] = {0, 0xA000001, 0xA000002, 0xA000003, 0xA000004};

// Gives each test a fresh settings file and points the library's file lookup at it. The reader
// types in the file agree with kDeviceOfKind: a file number n stands for kind 4 - n, so KindOne
// with GBRG (3) is kind 1 and KindFour with RGGB (0) is kind 4.
class ChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_folder = std::filesystem::temp_directory_path() / ("colour_chart_" + std::to_string(::getpid()));
    std::filesystem::create_directories(g_folder);
    std::ofstream ini(g_folder / "ColorCompensation.ini");
    // None=0 is needed because the settings reader refuses a file whose MatrixType section is
    // empty. The stream is local to SetUp, so it is flushed and closed before a test body runs.
    ini << "[MatrixType]\nNone=0\n[BayerType]\nRGGB=0\nBGGR=1\nGRBG=2\nGBRG=3\n[DevicesList]\n"
        << "KindOne=0xA000001\nKindTwo=0xA000002\nKindThree=0xA000003\nKindFour=0xA000004\n"
        << "[KindOne]\nBayerType=GBRG\n[KindTwo]\nBayerType=GRBG\n[KindThree]\nBayerType=BGGR\n"
        << "[KindFour]\nBayerType=RGGB\n[COMMON]\n";
    SetFilePathFunction(&FromFolder);
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    std::filesystem::remove_all(g_folder);
  }
};

// The chart is 360 x 240 and sits in the middle of the frame, with 180 pixels free at the sides
// and 120 above and below. Shoot() centres its fall-off on the same point.
constexpr int kW = 720, kH = 480, kPatch = 60;
const cv::Rect kChart(180, 120, 6 * kPatch, 4 * kPatch);

// The chart's reference colours as 8-bit sRGB, B, G, R.
std::vector<cv::Vec3b> ChartColours() {
  cv::Mat src(24, 1, CV_64FC3);
  cv::RNG rng(24);
  // The model needs measured colours before it runs, though just its reference side is read here.
  // Values from 0.1 to 0.9 stay clear of the saturation limits, beyond which the model drops a
  // patch, so 24 rows remain to be read below.
  rng.fill(src, cv::RNG::UNIFORM, 0.1, 0.9);
  cv::ccm::ColorCorrectionModel model(src, cv::ccm::COLORCHECKER_Macbeth);
  model.run();
  const cv::Mat linear = model.get_dst_rgbl();
  std::vector<cv::Vec3b> out;
  for (int i = 0; i < 24; ++i) {
    const cv::Vec3d rgb = linear.at<cv::Vec3d>(i);
    cv::Vec3b bgr;
    for (int c = 0; c < 3; ++c) {
      const double l = std::clamp(rgb[c], 0.0, 1.0);
      // The sRGB curve, straight near black and a power above. A linear 0.5 gives about 0.7354,
      // which times 255 rounds to 188.
      const double v = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
      bgr[2 - c] = cv::saturate_cast<uint8_t>(v * 255);
    }
    out.push_back(bgr);
  }
  return out;
}

// The places of the grey patch measured away from the centre.
std::vector<cv::Rect> CornerPatches() {
  return {{20, 20, kPatch, kPatch}, {kW - 80, 20, kPatch, kPatch}, {20, kH - 80, kPatch, kPatch},
          {kW - 80, kH - 80, kPatch, kPatch}};
}

// Row by row, six to a row, in the order of the model's colours. Patch 20 is column 2 of row 3, at
// (300, 300).
cv::Rect PatchRect(int i) { return {kChart.x + (i % 6) * kPatch, kChart.y + (i / 6) * kPatch, kPatch, kPatch}; }

cv::Mat RenderScene(const std::vector<cv::Vec3b>& colours) {
  cv::Mat scene(kH, kW, CV_8UC3, cv::Scalar(colours[21]));
  for (int i = 0; i < 24; ++i) scene(PatchRect(i)).setTo(cv::Scalar(colours[i]));
  for (const cv::Rect& r : CornerPatches()) scene(r).setTo(cv::Scalar(colours[20]));
  return scene;
}

// Through the lens and the lamps: cos^4 fall-off and a cast.
cv::Mat Shoot(const cv::Mat& scene) {
  const double focal = 800, cast[3] = {0.9, 1.0, 1.08};
  cv::Mat shot(scene.size(), CV_8UC3);
  for (int y = 0; y < scene.rows; ++y)
    for (int x = 0; x < scene.cols; ++x) {
      const double r2 = (std::pow(x - kW / 2.0, 2) + std::pow(y - kH / 2.0, 2)) / (focal * focal);
      // cos^2 of the angle is 1 / (1 + r2), squared here for the fourth power. In the frame's
      // corner r2 = (360^2 + 240^2) / 800^2 = 0.2925, which leaves about 0.6 of the light.
      const double fall = 1.0 / ((1 + r2) * (1 + r2));
      for (int c = 0; c < 3; ++c)
        shot.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uint8_t>(scene.at<cv::Vec3b>(y, x)[c] * fall * cast[c]);
    }
  return shot;
}

cv::Vec3d PatchMean(const cv::Mat& image, const cv::Rect& r) {
  // The middle half in both directions, 30 x 30 of a 60-pixel patch, leaves out the borders where
  // demosaicing blends neighbouring colours.
  const cv::Rect inner(r.x + r.width / 4, r.y + r.height / 4, r.width / 2, r.height / 2);
  const cv::Scalar m = cv::mean(image(inner));
  return {m[0], m[1], m[2]};
}

cv::Vec3d Lab(const cv::Vec3d& bgr) {
  // Float input in 0..1 gives Lab in its natural units, with a* and b* near 0 for grey. With 8-bit
  // input they would be rounded and shifted by 128, and the limits in the tests would not fit.
  cv::Mat px(1, 1, CV_32FC3, cv::Scalar(bgr[0] / 255, bgr[1] / 255, bgr[2] / 255)), lab;
  cv::cvtColor(px, lab, cv::COLOR_BGR2Lab);
  const cv::Vec3f v = lab.at<cv::Vec3f>(0, 0);
  return {v[0], v[1], v[2]};
}

// Fits the model to the chart as it appears in the picture and returns the colour difference that
// the fitted matrix leaves. The rows must follow the order of PatchRect, and the channels turn
// from B, G, R into the R, G, B that the model expects.
double ChartLoss(const cv::Mat& image) {
  cv::Mat src(24, 1, CV_64FC3);
  for (int i = 0; i < 24; ++i) {
    const cv::Vec3d m = PatchMean(image, PatchRect(i));
    src.at<cv::Vec3d>(i) = cv::Vec3d(m[2] / 255, m[1] / 255, m[0] / 255);
  }
  cv::ccm::ColorCorrectionModel model(src, cv::ccm::COLORCHECKER_Macbeth);
  model.run();
  return model.getLoss();
}

// Runs request 1901 on one mosaic. A null calibration also switches light and colour compensation
// off, which gives the uncorrected picture to compare with.
cv::Mat Demosaic(cc::CColorCompensation& module, const cv::Mat& mosaic, int kind, const TResultContainer* calibration,
                 uint32_t version) {
  Request r;
  r.image(cc::kBayer, cc::kWhiteFull, mosaic);
  TDeviceTypeInfo& d = r.device(kDeviceOfKind[kind], cc::kWhiteFull);
  d.bayerMatrix = static_cast<uint32_t>(kind);
  d.execLightCompensation = d.execColorCompensation = calibration ? 1 : 0;
  d.calibrationVersion = version;
  if (calibration) r.add(cc::kColorCalibrationInfo, calibration->light, calibration->buffer, calibration->buf_length);
  TResultContainerList* out = nullptr;
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
  EXPECT_EQ(module.process(1901, r.list(), nullptr, &out, nullptr), cc::kOk);
  return colourtest::OutputImage(out).clone();
}

// The planes of a calibration image record brought to the frame size, as
// the colour compensator does for the new generation.
void PlanesToFrameSize(cc::CalibrateImageRecord& record) {
  for (TRawImageContainer* plane : {&record.red, &record.blue}) {
    cv::Mat view, full;
    ASSERT_EQ(cc::rawImageToMat(plane, view), cc::kOk);
    cv::resize(view, full, cv::Size(kW, kH), 0, 0, cv::INTER_LINEAR);
    ASSERT_EQ(cc::matToRawImage(full, plane), cc::kOk);
  }
}

// Follows a calibration from start to end: request 1911 turns the shot of the white target into
// planes, 1910 packs them into bytes, and 1901 demosaics the chart with and without those bytes.
// Greys must come out neutral in the middle and in the corners, for both generations and all four
// kinds.
TEST_F(ChartTest, CalibratedChartIsNeutralInCentreAndCorners) {
  const std::vector<cv::Vec3b> colours = ChartColours();
  const cv::Mat chartShot = Shoot(RenderScene(colours));
  // 215 leaves room for the cast: red reaches 215 * 1.08 = 232 in the centre and does not clip at
  // 255, so the ratio between the channels is kept.
  const cv::Mat whiteShot = Shoot(cv::Mat(kH, kW, CV_8UC3, cv::Scalar(215, 215, 215)));
  for (uint32_t version : {0u, 0x80000001u}) {
    for (int kind = 1; kind <= 4; ++kind) {
      char label[48];
      std::snprintf(label, sizeof label, "%s generation, kind %d", version ? "new" : "old", kind);
      const std::string what = label;
      cc::CColorCompensation module;
      Request calib;
      calib.image(cc::kRawImage, cc::kWhiteFull, colourtest::Mosaic(whiteShot, kind));
      TDeviceTypeInfo& d = calib.device(kDeviceOfKind[kind], cc::kWhiteFull);
      d.bayerMatrix = static_cast<uint32_t>(kind);
      d.calibrationVersion = version;
      TResultContainerList* images = nullptr;
      ASSERT_EQ(module.process(1911, calib.list(), nullptr, &images, nullptr), cc::kOk) << what;
      ASSERT_EQ(images->Count, 1u);
      // The caller keeps its own copy of the record.
      cc::CalibrateImageRecord record{};
      record.light = images->List[0].light;
      const auto* made = reinterpret_cast<const cc::CalibrateImageRecord*>(images->List[0].buffer);
      TRawImageContainer main = made->main, red = made->red, blue = made->blue;
      cc::duplicateRawImage(&main, &record.main);
      cc::duplicateRawImage(&red, &record.red);
      cc::duplicateRawImage(&blue, &record.blue);
      if (version) PlanesToFrameSize(record);
      Request build;
      build.add(cc::kRawCalibrateImages, record.light, reinterpret_cast<uint8_t*>(&record), sizeof record);
      TDeviceTypeInfo& b = build.device(kDeviceOfKind[kind], cc::kWhiteFull);
      b.bayerMatrix = static_cast<uint32_t>(kind);
      b.calibrationVersion = version;
      TResultContainerList* packed = nullptr;
      ASSERT_EQ(module.process(1910, build.list(), nullptr, &packed, nullptr), cc::kOk) << what;
      // Copied out so that the calibration lasts through the later requests on this module. The
      // container below points into this vector, which must stay unchanged until the last Demosaic
      // call.
      std::vector<uint8_t> stored(packed->List[0].buffer, packed->List[0].buffer + packed->List[0].buf_length);
      // The duplicated planes belong to the test and are freed once the packing request that takes
      // them has returned.
      for (TRawImageContainer* image : {&record.main, &record.red, &record.blue}) FreeRawImageBlocks(*image);
      TResultContainer calibration{};
      calibration.result_type = cc::kColorCalibrationInfo;
      calibration.light = cc::kWhiteFull;
      calibration.buffer = stored.data();
      calibration.buf_length = static_cast<uint32_t>(stored.size());

      const cv::Mat mosaic = colourtest::Mosaic(chartShot, kind);
      const cv::Mat before = Demosaic(module, mosaic.clone(), kind, nullptr, version);
      const cv::Mat after = Demosaic(module, mosaic.clone(), kind, &calibration, version);
      ASSERT_FALSE(after.empty());
      std::vector<cv::Rect> greys = CornerPatches();
      for (int i = 18; i < 24; ++i) greys.push_back(PatchRect(i));
      double worst = 0;
      for (const cv::Rect& r : greys) {
        const cv::Vec3d lab = Lab(PatchMean(after, r));
        worst = std::max({worst, std::abs(lab[1]), std::abs(lab[2])});
        EXPECT_LT(std::abs(lab[1]), 3.0) << what << " at " << r;
        EXPECT_LT(std::abs(lab[2]), 3.0) << what << " at " << r;
      }
      // Without the calibration the cast shows.
      EXPECT_GT(std::abs(Lab(PatchMean(before, PatchRect(20)))[2]), 3.0) << what;
      const double lossBefore = ChartLoss(before), lossAfter = ChartLoss(after);
      EXPECT_LT(lossAfter, lossBefore) << what;
      std::printf("%s: worst grey |a*|,|b*| %.2f; chart loss %.3f before, %.3f after\n", what.c_str(), worst,
                  lossBefore, lossAfter);
    }
  }
}

TEST_F(ChartTest, DebuggingImagesGoToTheTemporaryFolder) {
  {
    // Replaces the file from SetUp. The inner block closes the stream, so the text is on disk
    // before the module runs.
    std::ofstream ini(g_folder / "ColorCompensation.ini");
    ini << "[MatrixType]\nNone=0\n[BayerType]\nGRBG=2\n[DevicesList]\nKindTwo=0xA000002\n"
        << "[KindTwo]\nBayerType=GRBG\n[COMMON]\nDEBUG_SAVE_IMAGES=1\n";
  }
  const std::filesystem::path temp = g_folder / "tmp";
  std::filesystem::create_directories(temp);
  const char* saved = std::getenv("TMPDIR");
  // Copied now, since setenv may invalidate the pointer that getenv returned. Whether that pointer
  // was null still tells an unset variable from an empty one when the old state is put back.
  const std::string previous = saved ? saved : "";
  ::setenv("TMPDIR", temp.c_str(), 1);
  cc::CColorCompensation module;
  Request r;
  r.image(cc::kRawImage, cc::kWhiteFull, cv::Mat(40, 60, CV_8U, cv::Scalar(150)));
  r.device(kDeviceOfKind[2], cc::kWhiteFull);
  TResultContainerList* out = nullptr;
  // An EXPECT lets the test go on after a failed check, so TMPDIR is put back all the same.
  EXPECT_EQ(module.process(1911, r.list(), nullptr, &out, nullptr), cc::kOk);
  if (saved) ::setenv("TMPDIR", previous.c_str(), 1);
  else ::unsetenv("TMPDIR");
  for (const char* name : {"pBlue_6.jpg", "pLight_6.jpg", "pRed_6.jpg"}) {
    const cv::Mat written = cv::imread((temp / name).string(), cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(written.empty()) << name;
  }
  // Mat takes rows first and Size takes width first, so 60 x 40 is the size of the frame sent in.
  EXPECT_EQ(cv::imread((temp / "pLight_6.jpg").string(), cv::IMREAD_GRAYSCALE).size(), cv::Size(60, 40));
}

// cv::PSNR refuses pictures of different size or type, so the demosaiced output has to match the
// photograph in both.
double Psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

// Mosaics a photograph in one kind and decodes it as each of the four. The right kind has to win
// by more than 3 dB, which is about half the mean squared error, so two kinds swapped in the
// decoder cannot pass.
TEST(DemosaicKinds, RightKindBeatsTheWrongOnes) {
  for (const char* name : {"fruits.jpg", "baboon.jpg"}) {
    const cv::Mat photo = cv::imread(std::string("/usr/share/doc/opencv-doc/examples/data/") + name);
    ASSERT_FALSE(photo.empty()) << name << " (package opencv-doc)";
    for (int kind = 1; kind <= 4; ++kind) {
      const cv::Mat mosaic = colourtest::Mosaic(photo, kind);
      double right = 0, bestWrong = 0;
      for (int used = 1; used <= 4; ++used) {
        cc::CColorCompensation module;
        Request r;
        r.image(cc::kBayer, cc::kWhiteFull, mosaic);
        // This test writes no settings file, as it has no fixture; the kind to decode with is
        // named in the request itself.
        r.device(0xD662115, cc::kWhiteFull).bayerMatrix = static_cast<uint32_t>(used);
        TResultContainerList* out = nullptr;
        ASSERT_EQ(module.process(1901, r.list(), nullptr, &out, nullptr), cc::kOk);
        const double p = Psnr(colourtest::OutputImage(out), photo);
        if (used == kind) right = p;
        else bestWrong = std::max(bestWrong, p);
      }
      EXPECT_GT(right, bestWrong + 3) << name << " kind " << kind;
      std::printf("%s kind %d: PSNR %.1f dB, best wrong kind %.1f dB\n", name, kind, right, bestWrong);
    }
  }
}

}  // namespace

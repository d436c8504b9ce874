// The element checks on rendered pages: each check passes its genuine render
// and fails the forged ones with its diagnose. Pages are drawn here from a
// seeded texture; the taught references are crops of the genuine renders.
#include <cmath>

#include <optional>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/elements/ColorStrip.h"
#include "authenticity/patterns/elements/ElementFixture.h"
#include "authenticity/patterns/elements/FluorescentPattern.h"
#include "authenticity/patterns/elements/GhostPhotoUV.h"
#include "authenticity/patterns/elements/IRInvisiblePattern.h"
#include "authenticity/patterns/elements/KeyPointInliers.h"
#include "authenticity/patterns/elements/LinedPattern.h"
#include "authenticity/patterns/elements/Microtext.h"
#include "authenticity/patterns/elements/PhotoChecks.h"
#include "authenticity/patterns/elements/TextLuminiscence.h"
#include "authenticity/patterns/elements/TransPattern.h"
#include "authenticity/patterns/elements/VariablePattern.h"
#include "common/log/function_scope.h"

namespace {

using namespace patterns;
using elementtest::Desc;
using elementtest::List;
using elementtest::Page;
using elementtest::Slot;
using elementtest::Texture;

common::log::function_scope& Log() {
  static common::log::function_scope log("element renders");
  return log;
}

// ---- lined pattern --------------------------------------------------------

// Dark vertical lines of the width every `pitch` pixels inside the area.
cv::Mat LinedPage(cv::Rect area, int count, int width) {
  cv::Mat page(300, 320, CV_8UC3, cv::Scalar::all(230));
  const double pitch = static_cast<double>(area.width) / count;
  for (int i = 0; i < count; ++i) {
    const int x = area.x + static_cast<int>(i * pitch + pitch / 2);
    cv::rectangle(page, cv::Rect(x, area.y, width, area.height), cv::Scalar::all(40), cv::FILLED);
  }
  return page;
}

TEST(LinedPatternRenders, GenuineCountPassesOthersDoNot) {
  const cv::Rect area(60, 80, 187, 120);
  struct Case {
    const char* what;
    int lines;
    uint16_t result, diagnose;
  } cases[] = {
      {"11 lines as taught", 11, 1, 1},
      // Two lines more: the wide walk sees 11 gaps, the narrow recount 10,
      // and their mean is the taught count again.
      {"13 lines read as taught", 13, 1, 1},
      {"14 lines", 14, 2, 5},
      {"15 lines", 15, 2, 22},
      {"9 lines", 9, 2, 22},
  };
  for (const Case& c : cases) {
    Page white(LinedPage(area, c.lines, 5), 6, 8000);
    List list;
    list.add(white.container);
    CLinedPattern element;
    ASSERT_EQ(element.initialize(list.get(), Log()), 0);
    element.etalonImage = LinedPage(area, 11, 5)(area).clone();
    // The taught count: 11 lines show 10 gaps between them.
    Json::Value desc = Desc(R"({"mode":7,"light":6,"rect":"60,80,247,200","resolution":8000,"sensLevel":10,
                               "threshOk":95,"id":4})");
    Slot slot;
    ASSERT_EQ(element.LinedPattern(desc, slot.element, Log()), 0) << c.what;
    EXPECT_EQ(slot.result(), c.result) << c.what << " percent " << slot.element.PercentValue;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
    EXPECT_EQ(slot.element.Area.left, 60) << c.what;
    EXPECT_EQ(slot.element.Area.bottom, 200) << c.what;
    EXPECT_TRUE(slot.element.HasImage()) << c.what;
  }
}

TEST(LinedPatternRenders, TeachLowersTheThresholdAndBadInputIsRefused) {
  const cv::Rect area(60, 80, 187, 120);
  Page white(LinedPage(area, 13, 5), 6, 8000);
  List list;
  list.add(white.container);
  struct Case {
    const char* what;
    const char* desc;
    int32_t code;
  } cases[] = {
      {"rect over 200", R"({"light":6,"rect":"0,0,201,10","resolution":8000})", -17002},
      {"no rect", R"({"light":6,"resolution":8000})", -17002},
      {"no UV image for light 128", R"({"light":128,"rect":"60,80,247,200","resolution":8000})", -17002},
  };
  for (const Case& c : cases) {
    CLinedPattern element;
    element.initialize(list.get(), Log());
    Json::Value desc = Desc(c.desc);
    Slot slot;
    EXPECT_EQ(element.LinedPattern(desc, slot.element, Log()), c.code) << c.what;
    EXPECT_EQ(slot.result(), 2) << c.what;
  }
  CLinedPattern element;
  element.initialize(list.get(), Log());
  element.teachMode = 1;
  Json::Value desc = Desc(R"({"light":6,"rect":"60,80,247,200","resolution":8000,"sensLevel":10,"threshOk":101})");
  Slot slot;
  ASSERT_EQ(element.LinedPattern(desc, slot.element, Log()), 0);
  EXPECT_EQ(desc["threshOk"].asInt(), static_cast<int>(slot.element.PercentValue) - 1);
  EXPECT_EQ(slot.result(), 1);
}

// ---- transmitted light ----------------------------------------------------

TEST(TransPatternRenders, WatermarkPresentPassesAbsentFails) {
  const int32_t ppm = 8000;
  const cv::Size size(480, 320);
  const cv::Rect mark(120, 80, 160, 120);  // top-down: description rect 15,15,35,30 (mm, bottom-up)
  // The watermark: a ring and a bar seen lighter in transmitted light; the
  // forged page carries stripes in its place.
  cv::Mat genuine(size, CV_8UC1, cv::Scalar(150));
  cv::circle(genuine, cv::Point(200, 140), 40, cv::Scalar(220), 12);
  cv::rectangle(genuine, cv::Rect(140, 185, 120, 10), cv::Scalar(90), cv::FILLED);
  const cv::Mat reference = genuine(mark).clone();
  cv::Mat forged(size, CV_8UC1, cv::Scalar(150));
  cv::Mat flat = forged.clone();
  for (int y = mark.y; y < mark.y + mark.height; y += 16)
    cv::rectangle(forged, cv::Rect(mark.x, y, mark.width, 6), cv::Scalar(220), cv::FILLED);
  struct Case {
    const char* what;
    const cv::Mat* page;
    uint16_t result;
    bool passes;
  } cases[] = {{"genuine", &genuine, 1, true}, {"other pattern", &forged, 2, false}, {"no pattern", &flat, 2, false}};
  for (const Case& c : cases) {
    Page page(*c.page, 32, ppm);
    List list;
    list.add(page.container);
    CTransPattern element;
    ASSERT_EQ(element.initialize(list.get(), Log()), 0);
    element.etalonImage = reference.clone();
    Json::Value desc = Desc(R"({"light":32,"rect":"15,15,35,30","resolution":8000,"threshOk":25,"id":3})");
    Slot slot;
    ASSERT_EQ(element.CheckTransPattern(desc, slot.element, Log()), 0) << c.what;
    EXPECT_EQ(slot.result() == 1, c.passes) << c.what << " score " << slot.element.PercentValue;
    EXPECT_EQ(slot.element.LightIndex, 32u) << c.what;
    EXPECT_TRUE(slot.element.HasEtalonImage()) << c.what;
  }
  // Light 32 without its image, even with a transmitted-infrared one.
  Page ir(genuine, 64, ppm);
  List list;
  list.add(ir.container);
  CTransPattern element;
  element.initialize(list.get(), Log());
  element.etalonImage = reference.clone();
  Json::Value desc = Desc(R"({"light":32,"rect":"15,15,35,30","resolution":8000,"threshOk":60})");
  Slot slot;
  EXPECT_EQ(element.CheckTransPattern(desc, slot.element, Log()), -17002);
  CTransPattern noReference;
  noReference.initialize(list.get(), Log());
  Json::Value infrared = Desc(R"({"light":64,"rect":"15,15,35,30","resolution":8000,"threshOk":60})");
  EXPECT_EQ(noReference.CheckTransPattern(infrared, slot.element, Log()), -17006);
}

TEST(TransPatternRenders, TransmittedInfraredContrastBand) {
  // Light 64 with "hueDisp" 40: a crop spread of 15 or 90 is low contrast.
  const cv::Rect mark(120, 80, 160, 120);
  struct Case {
    const char* what;
    int dark, light;
    uint16_t result, diagnose;
  } cases[] = {
      {"spread within the band", 130, 170, 1, 1},
      {"spread of 15", 150, 165, 0, 23},
      {"spread of 90", 110, 200, 0, 23},
  };
  for (const Case& c : cases) {
    cv::Mat page(320, 480, CV_8UC1, cv::Scalar(c.dark));
    cv::circle(page, cv::Point(200, 140), 40, cv::Scalar(c.light), 14);
    cv::rectangle(page, cv::Rect(140, 185, 120, 10), cv::Scalar(c.light), cv::FILLED);
    Page ir(page, 64, 8000);
    List list;
    list.add(ir.container);
    CTransPattern element;
    ASSERT_EQ(element.initialize(list.get(), Log()), 0);
    element.etalonImage = page(mark).clone();
    Json::Value desc = Desc(R"({"light":64,"rect":"15,15,35,30","resolution":8000,"threshOk":25,"hueDisp":40})");
    Slot slot;
    ASSERT_EQ(element.CheckTransPattern(desc, slot.element, Log()), 0) << c.what;
    EXPECT_EQ(slot.result(), c.result) << c.what << " score " << slot.element.PercentValue;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
  }
}

// ---- microtext ------------------------------------------------------------

cv::Mat MicrotextPage(bool sharp) {
  // Text 0.2 mm high at 40000 pixels per metre: 8-pixel glyphs.
  cv::Mat page(400, 400, CV_8UC3, cv::Scalar::all(235));
  cv::RNG rng(17);
  const std::string glyphs = "ABCDEFGHKMNPRSTUVWXYZ0123456789";
  for (int y = 10; y < 400; y += 10) {
    std::string row;
    for (int i = 0; i < 60; ++i) row += glyphs[static_cast<size_t>(rng.uniform(0, static_cast<int>(glyphs.size())))];
    cv::putText(page, row, cv::Point(rng.uniform(0, 6), y), cv::FONT_HERSHEY_PLAIN, 0.55, cv::Scalar::all(30), 1,
                cv::LINE_8);
  }
  if (!sharp) cv::GaussianBlur(page, page, cv::Size(0, 0), 2.0);
  return page;
}

TEST(MicrotextRenders, SharpPrintPassesBlurredReprintFails) {
  const cv::Mat genuine = MicrotextPage(true);
  // Description rect 3,3,6,6 mm on a 10 mm page: top-down rows 160..280;
  // the taught reference is the genuine area with the check's 4 mm margin.
  const cv::Mat reference = genuine(cv::Rect(40, 80, 280, 280)).clone();
  struct Case {
    const char* what;
    cv::Mat page;
    uint16_t result, diagnose;
  } cases[] = {{"genuine", genuine, 1, 1}, {"blurred reprint", MicrotextPage(false), 0, 22}};
  for (const Case& c : cases) {
    Page page(c.page, 0x40000006, 40000);
    List list;
    list.add(page.container);
    CMicrotext element;
    const Json::Value desc = Desc(R"({"light":1073741830,"rect":"3,3,6,6","resolution":40000,"id":13})");
    ASSERT_EQ(element.initialize(list.get(), desc, Log()), 0);
    element.etalonImage = reference.clone();
    Slot slot;
    ASSERT_EQ(element.CheckMicrotext(desc, slot.element), 0) << c.what;
    EXPECT_EQ(slot.result(), c.result) << c.what;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
    EXPECT_EQ(slot.element.LightIndex, 0x40000006u) << c.what;
    EXPECT_EQ(+slot.element.ElementType, 33) << c.what;
  }
}

TEST(MicrotextRenders, ImageChoiceAndRefusals) {
  struct Case {
    const char* what;
    uint32_t light;
    int32_t ppm;
    const char* desc;
    int32_t init, check;
    uint32_t lightIndex;
  } cases[] = {
      {"34999 refused", 0x40000006, 34999, R"({"light":1073741830,"rect":"4,4,5,5","resolution":40000})", 1, -1, 0},
      {"35000 taken", 0x40000006, 35000, R"({"light":1073741830,"rect":"4,4,5,5","resolution":40000})", 0, 0,
       0x40000006},
      {"other light goes to the UV slot", 128, 35000, R"({"light":128,"rect":"4,4,5,5","resolution":40000})", 0, 0,
       0x40000080},
      {"201 x 10 before any image work", 128, 35000, R"({"light":128,"rect":"0,0,201,10","resolution":40000})", 0,
       -17002, 0x40000080},
      {"no resolution in the description", 128, 35000, R"({"light":128,"rect":"4,4,5,5"})", 0, -1, 0x40000080},
  };
  for (const Case& c : cases) {
    Page page(MicrotextPage(true), c.light, c.ppm);
    List list;
    list.add(page.container);
    CMicrotext element;
    const Json::Value desc = Desc(c.desc);
    EXPECT_EQ(element.initialize(list.get(), desc, Log()), c.init) << c.what;
    element.etalonImage = MicrotextPage(true)(cv::Rect(160, 200, 40, 40)).clone();
    Slot slot;
    EXPECT_EQ(element.CheckMicrotext(desc, slot.element), c.check) << c.what;
    EXPECT_EQ(slot.element.LightIndex, c.lightIndex) << c.what;
  }
}

TEST(KeyPointInlierRenders, ShiftedCopyAgreesTinyImagesGiveNothing) {
  const cv::Mat page = MicrotextPage(true);
  cv::Mat grey;
  cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
  const cv::Mat reference = grey(cv::Rect(100, 100, 120, 120)).clone();
  const cv::Mat sample = grey(cv::Rect(80, 90, 200, 180)).clone();
  EXPECT_GE(CountKeyPointInliers(Desc("{}"), reference, sample), 25);
  const cv::Mat other = grey(cv::Rect(0, 300, 200, 90)).clone();
  EXPECT_LT(CountKeyPointInliers(Desc("{}"), reference, other), 25);
  // Four matches at most: no translation estimate.
  cv::Mat few(40, 40, CV_8UC1, cv::Scalar(200));
  cv::rectangle(few, cv::Rect(12, 12, 8, 8), cv::Scalar(20), cv::FILLED);
  EXPECT_EQ(CountKeyPointInliers(Desc("{}"), few, few), 0);
  EXPECT_EQ(CountKeyPointInliers(Desc("{}"), cv::Mat(), sample), 0);
}

// ---- ghost photo ----------------------------------------------------------

struct GhostScene {
  // White page with the portrait; UV page with a ghost of `face` at the ghost rect.
  GhostScene(uint32_t portraitSeed, uint32_t ghostSeed, int32_t ppm = 8000)
      : white(Draw(portraitSeed, false), 6, ppm), uv(Draw(ghostSeed, true), 128, ppm), portrait({40, 56, 240, 312}) {
    list.add(white.container);
    list.add(uv.container);
    list.add(portrait.container);
  }
  static cv::Mat Face(uint32_t seed, cv::Size size) {
    cv::Mat face = Texture(size, seed, 3);
    cv::ellipse(face, cv::Point(size.width / 2, size.height / 2), cv::Size(size.width / 3, size.height / 2 - 10), 0, 0,
                360, cv::Scalar(90, 110, 150), 6);
    return face;
  }
  static cv::Mat Draw(uint32_t seed, bool ghost) {
    cv::Mat page(432, 685, CV_8UC3, cv::Scalar(200, 200, 200));
    if (!ghost) {
      // Portrait 200 x 256 pixels at (40, 120) top-down.
      Face(seed, {200, 256}).copyTo(page(cv::Rect(40, 120, 200, 256)));
    } else {
      cv::Mat small;
      cv::resize(Face(seed, {200, 256}), small, cv::Size(120, 160), 0, 0, cv::INTER_AREA);
      small.copyTo(page(cv::Rect(400, 136, 120, 160)));  // description rect 50,17,65,37 (mm)
    }
    return page;
  }
  Page white, uv;
  lighttest::PortraitResult portrait;  // bottom-up: rows 432 - 376 = 56 .. 312
  List list;
};

TEST(GhostPhotoRenders, SameFacePassesOtherFaceFails) {
  struct Case {
    const char* what;
    uint32_t ghostSeed;
    const char* desc;
    uint16_t result, diagnose;
  } cases[] = {
      {"same face", 5, R"({"rect":"50,17,65,37","channel":1,"threshOk":60,"light":128,"id":11})", 1, 1},
      {"other face", 6, R"({"rect":"50,17,65,37","channel":1,"threshOk":60,"light":128,"criticalFlag":true})", 0, 22},
      {"other face, not critical", 6, R"({"rect":"50,17,65,37","channel":1,"threshOk":60})", 2, 22},
      {"same face framed by an ellipse", 5,
       R"({"rect":"50,17,65,37","channel":1,"threshOk":60,"ghostPhotoShape":4,"border":2})", 1, 1},
  };
  for (const Case& c : cases) {
    GhostScene scene(5, c.ghostSeed);
    CGhostPhotoUV element;
    ASSERT_EQ(element.initialize(scene.list.get(), Log()), 0);
    Json::Value desc = Desc(c.desc);
    Slot slot;
    ASSERT_EQ(element.GhostPhotoUV(desc, slot.element, Log()), 0) << c.what;
    EXPECT_EQ(slot.result(), c.result) << c.what << " prob " << slot.element.PercentValue;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
    EXPECT_EQ(+slot.element.ElementType, 14) << c.what;
    EXPECT_TRUE(slot.element.HasImage() && slot.element.HasEtalonImage()) << c.what;
  }
}

TEST(GhostPhotoRenders, BadInputEndsWithTheCode) {
  struct Case {
    const char* what;
    const char* desc;
    int32_t ppm;
    int32_t code;
  } cases[] = {
      {"no channel", R"({"rect":"50,17,65,37"})", 8000, -17002},
      {"rect too wide", R"({"rect":"0,17,201,37","channel":1})", 8000, -17002},
      {"below 1000 pixels per metre", R"({"rect":"50,17,65,37","channel":1})", 900, -17023},
  };
  for (const Case& c : cases) {
    GhostScene scene(5, 5, c.ppm);
    CGhostPhotoUV element;
    element.initialize(scene.list.get(), Log());
    Json::Value desc = Desc(c.desc);
    Slot slot;
    EXPECT_EQ(element.GhostPhotoUV(desc, slot.element, Log()), c.code) << c.what;
    EXPECT_EQ(slot.result(), 2) << c.what;
  }
}

// ---- fluorescent object ---------------------------------------------------

TEST(FluorescentRenders, ObjectSeenOnlyUnderWhiteAndUvTogether) {
  const cv::Size size(480, 320);
  const cv::Rect object(150, 110, 90, 70);
  auto pages = [&](bool withObject, cv::Mat& white, cv::Mat& both) {
    white = cv::Mat(size, CV_8UC3, cv::Scalar(200, 200, 200));
    both = white.clone();
    if (withObject) cv::ellipse(both, cv::RotatedRect(cv::Point2f(195, 145), cv::Size2f(80, 60), 0),
                                cv::Scalar(90, 90, 90), cv::FILLED);
  };
  cv::Mat w, b;
  pages(true, w, b);
  cv::Mat difference;
  cv::subtract(w, b, difference);
  const cv::Mat reference = difference(object).clone();
  struct Case {
    const char* what;
    bool object;
    uint16_t result, diagnose;
  } cases[] = {{"genuine", true, 1, 1}, {"no object: flat difference", false, 0, 22}};
  for (const Case& c : cases) {
    pages(c.object, w, b);
    Page white(w, 6, 8000), both(b, 134, 8000);
    List list;
    list.add(white.container);
    list.add(both.container);
    CFluorescentPattern element;
    element.whiteImage = &white.raw;
    element.uvImage = &both.raw;
    element.resolution = 8000;
    element.etalonImage = reference.clone();
    // Description rect 18,17,30,27 mm: top-down rows 104..184 at 8000.
    const Json::Value desc = Desc(R"({"rect":"18,17,30,27","resolution":8000,"threshOk":40,"id":14})");
    Slot slot;
    ASSERT_EQ(element.CheckFluorescentPattern(list.get(), desc, slot.element), 0) << c.what;
    EXPECT_EQ(slot.result(), c.result) << c.what;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
    EXPECT_EQ(+slot.element.ElementType, 34) << c.what;
    EXPECT_EQ(slot.element.Area.top, 100) << c.what;  // top-down, margin included
  }
  // A zero description resolution and an area past the page.
  pages(true, w, b);
  Page white(w, 6, 8000), both(b, 134, 8000);
  List list;
  list.add(white.container);
  list.add(both.container);
  struct Bad {
    const char* what;
    const char* desc;
    int32_t code;
  } bad[] = {
      {"zero resolution", R"({"rect":"18,17,30,27"})", -1},
      {"rect past the page is clipped", R"({"rect":"55,30,75,45","resolution":8000})", 0},
      {"rect wholly off the page", R"({"rect":"150,150,170,170","resolution":8000})", -17002},
  };
  for (const Bad& c : bad) {
    CFluorescentPattern element;
    element.whiteImage = &white.raw;
    element.uvImage = &both.raw;
    element.resolution = 8000;
    element.etalonImage = reference.clone();
    Slot slot;
    EXPECT_EQ(element.CheckFluorescentPattern(list.get(), Desc(c.desc), slot.element), c.code) << c.what;
  }
}

// ---- infrared-invisible print ---------------------------------------------

TEST(IRInvisibleRenders, PresencePath) {
  const cv::Size size(480, 320);
  const cv::Rect print(240, 60, 120, 80);  // description rect 30,22,45,32 mm
  const cv::Mat pattern = Texture(print.size(), 21, 3);
  cv::Mat white(size, CV_8UC3, cv::Scalar::all(215));
  pattern.copyTo(white(print));
  cv::Mat clean(size, CV_8UC3, cv::Scalar::all(215));
  struct Case {
    const char* what;
    bool printedUnderIr;
    uint16_t result, diagnose;
  } cases[] = {{"vanishes under IR", false, 1, 1}, {"shows under IR too", true, 2, 22}};
  for (const Case& c : cases) {
    Page w(white, 6, 8000), ir(c.printedUnderIr ? white : clean, 24, 8000);
    List list;
    list.add(w.container);
    list.add(ir.container);
    CIRInvisiblePattern element;
    ASSERT_EQ(element.initialize(list.get(), Log()), 0);
    element.etalonImage = pattern.clone();
    Json::Value desc = Desc(R"({"rect":"30,22,45,32","resolution":8000,"threshOk":50,"id":8})");
    Slot slot;
    ASSERT_EQ(element.IRInvisiblePattern(desc, slot.element), 0) << c.what;
    EXPECT_EQ(slot.result(), c.result) << c.what << " IR presence " << slot.element.PercentValue;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
    EXPECT_EQ(+slot.element.ElementType, 23) << c.what;
  }
  Page w(white, 6, 8000);
  List list;
  list.add(w.container);
  struct Bad {
    const char* what;
    const char* desc;
    bool reference;
    int32_t code;
  } bad[] = {
      {"no infrared image", R"({"rect":"30,22,45,32","resolution":8000})", true, -17002},
      {"no reference", R"({"rect":"30,22,45,32","resolution":8000})", false, -17002},
      {"no resolution", R"({"rect":"30,22,45,32"})", true, -17002},
      {"empty rect", R"({"rect":"30,22,30,32","resolution":8000})", true, -17002},
  };
  for (const Bad& c : bad) {
    CIRInvisiblePattern element;
    element.initialize(list.get(), Log());
    if (c.reference) element.etalonImage = pattern.clone();
    Json::Value desc = Desc(c.desc);
    Slot slot;
    EXPECT_EQ(element.IRInvisiblePattern(desc, slot.element), c.code) << c.what;
  }
}

// A row of symbols across the page through the portrait, upright and upside
// down in turn; inside the portrait the row may run with another step or
// phase.
cv::Mat SymbolRowPage(double insideStep, double insidePhase, const cv::Mat& symbol) {
  cv::Mat page(320, 640, CV_8UC3, cv::Scalar::all(225));
  cv::Mat flipped;
  cv::flip(symbol, flipped, 0);
  const double step = 1.8 * 8;  // 1.8 mm at 8000 pixels per metre
  const int y = 216;
  auto put = [&](double x, int k) {
    const cv::Mat& s = k % 2 == 0 ? symbol : flipped;
    s.copyTo(page(cv::Rect(static_cast<int>(x), y, s.cols, s.rows)));
  };
  int first = -1;
  for (int k = 0; 4 + k * step + symbol.cols < page.cols; ++k) {
    const double x = 4 + k * step;
    if (x >= 200 && x < 360) {
      if (first < 0) first = k;
      continue;
    }
    put(x, k);
  }
  for (int j = 0;; ++j) {
    const double x = 4 + first * step + insidePhase + j * insideStep;
    if (x + symbol.cols >= 360) break;
    put(x, first + j);
  }
  return page;
}

TEST(IRInvisibleRenders, PhotoPathFollowsTheSymbolRowUnderThePortrait) {
  cv::Mat symbol(10, 10, CV_8UC3, cv::Scalar::all(225));
  cv::line(symbol, {1, 8}, {5, 1}, cv::Scalar(30, 30, 200), 2);
  cv::line(symbol, {5, 1}, {8, 8}, cv::Scalar(30, 30, 200), 2);
  struct Case {
    const char* what;
    double step, phase;
    uint16_t result, diagnose;
  } cases[] = {{"row runs on", 1.8 * 8, 0.0, 1, 1},
               {"step error of 10 %", 1.8 * 8 * 1.1, 0.0, 0, 110},
               {"phase error of half a step", 1.8 * 8, 7.0, 0, 110}};
  for (const Case& c : cases) {
    Page white(SymbolRowPage(c.step, c.phase, symbol), 6, 8000);
    lighttest::PortraitResult portrait({200, 40, 360, 300});
    List list;
    list.add(white.container);
    list.add(portrait.container);
    CIRInvisiblePattern element;
    ASSERT_EQ(element.initialize(list.get(), Log()), 0);
    element.etalonImage = symbol.clone();
    // The element's area, one symbol of the row, lies on the portrait: rows
    // 216..232 top-down.
    Json::Value desc = Desc(R"({"rect":"30,11,32,13","resolution":8000,"threshOk":50,"id":9})");
    Slot slot;
    const int32_t code = element.IRInvisiblePattern(desc, slot.element);
    ASSERT_EQ(code, 0) << c.what;
    EXPECT_EQ(+slot.element.ElementType, 0) << c.what;  // the photo path's element type
    EXPECT_EQ(slot.result(), c.result) << c.what;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
  }
}

// ---- variable pattern -----------------------------------------------------

TEST(VariableRenders, HueAreaDecides) {
  // A working image at the base resolution: 10 x 10 mm is 80 x 80 pixels.
  auto working = [](cv::Scalar colour, double share) {
    cv::Mat m(80, 80, CV_8UC3, cv::Scalar(30, 30, 30));
    const int side = static_cast<int>(std::sqrt(share) * 80);
    cv::rectangle(m, cv::Rect(10, 10, side, side), colour, cv::FILLED);
    return m;
  };
  const cv::Scalar green(40, 220, 40), red(40, 40, 220);
  struct Case {
    const char* what;
    cv::Mat image;
    int32_t code;
    uint16_t result, diagnose;
  } cases[] = {
      {"green over 40 %", working(green, 0.4), 0, 1, 1},
      {"red instead of green", working(red, 0.4), 0, 0, 22},
      {"green over 5 %", working(green, 0.05), 0, 0, 22},
      // A grey page holds no hue: the element fails instead of being dropped.
      {"one-channel working image", cv::Mat(80, 80, CV_8UC1, cv::Scalar(200)), 0, 0, 22},
  };
  for (const Case& c : cases) {
    CVariablePattern element;
    element.resolution = 12000;
    element.etalonImage = c.image.clone();
    Json::Value desc =
        Desc(R"({"mode":3,"light":128,"rect":"0,0,10,10","resolution":8000,"hue":120,"hueDisp":20,"areaPercent":30})");
    Slot slot;
    EXPECT_EQ(element.CheckVariablePattern(c.image, cv::Mat(), desc, slot.element, Log()), c.code) << c.what;
    EXPECT_EQ(slot.result(), c.result) << c.what;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
  }
  struct Bad {
    const char* what;
    const char* desc;
    bool reference;
    int32_t code;
  } bad[] = {
      {"no reference", R"({"rect":"0,0,10,10","resolution":8000,"hue":120,"hueDisp":20})", false, -17002},
      {"channel 9", R"({"rect":"0,0,10,10","resolution":8000,"hue":120,"hueDisp":20,"channel":9})", true, -17009},
  };
  for (const Bad& c : bad) {
    CVariablePattern element;
    element.resolution = 12000;
    const cv::Mat image = working(green, 0.4);
    if (c.reference) element.etalonImage = image.clone();
    Json::Value desc = Desc(c.desc);
    Slot slot;
    EXPECT_EQ(element.CheckVariablePattern(image, cv::Mat(), desc, slot.element, Log()), c.code) << c.what;
  }
  // "areaPercent" 0 becomes 1 before it is used; teach rewrites it from the share.
  CVariablePattern element;
  element.resolution = 12000;
  element.teachMode = 1;
  const cv::Mat image = working(green, 0.1);
  element.etalonImage = image.clone();
  Json::Value desc = Desc(R"({"rect":"0,0,10,10","resolution":8000,"hue":120,"hueDisp":20,"areaPercent":0})");
  Slot slot;
  EXPECT_EQ(element.CheckVariablePattern(image, cv::Mat(), desc, slot.element, Log()), 0);
  EXPECT_EQ(desc["areaPercent"].asInt(), 1);
  EXPECT_EQ(slot.result(), 1);
}

TEST(VariableRenders, PhotoLuminescenceOnThePortrait) {
  auto working = [](bool luminescent) {
    cv::Mat m(80, 80, CV_8UC3, cv::Scalar(30, 30, 30));
    if (luminescent) cv::circle(m, cv::Point(40, 40), 20, cv::Scalar(40, 220, 40), cv::FILLED);
    return m;
  };
  struct Case {
    const char* what;
    bool luminescent;
    int32_t resolution, code;
    uint16_t result, diagnose;
  } cases[] = {
      {"portrait luminesces in the hue", true, 12000, 0, 1, 1},
      {"no luminescence", false, 12000, 0, 0, 22},
      {"resolution below the description's", true, 7000, -17023, 2, 0},
  };
  for (const Case& c : cases) {
    CVariablePattern element;
    element.resolution = c.resolution;
    element.photoOverlap = true;
    element.etalonImage = working(true);
    Json::Value desc =
        Desc(R"({"mode":3,"light":128,"rect":"0,0,10,10","resolution":8000,"hue":120,"hueDisp":20,"areaPercent":40})");
    Slot slot;
    EXPECT_EQ(element.CheckVariablePattern(working(c.luminescent), working(false), desc, slot.element, Log()), c.code)
        << c.what;
    EXPECT_EQ(slot.result(), c.result) << c.what;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(+slot.element.ElementType, 2) << c.what;
    }
  }
}

// ---- colour stripe --------------------------------------------------------

TEST(ColourStripRenders, WholeStripPassesBrokenOrWrongPlaneFails) {
  // A lying stripe 40 x 5 mm at 8000 pixels per metre: 320 x 40 pixels,
  // top-down rows 180..220 of a 400-row UV page.
  auto page = [](cv::Scalar colour, bool broken) {
    cv::Mat uv(400, 480, CV_8UC3, cv::Scalar(50, 40, 40));
    cv::rectangle(uv, cv::Rect(80, 185, 320, 30), colour, cv::FILLED);
    if (broken) cv::rectangle(uv, cv::Rect(160, 185, 160, 30), cv::Scalar(50, 40, 40), cv::FILLED);
    return uv;
  };
  const cv::Mat stripe(40, 320, CV_8UC3, cv::Scalar(60, 200, 60));
  struct Case {
    const char* what;
    cv::Mat uv;
    uint16_t result, diagnose;
  } cases[] = {
      {"whole green stripe", page(cv::Scalar(60, 210, 60), false), 1, 1},
      {"broken stripe", page(cv::Scalar(60, 210, 60), true), 0, 22},
      {"red instead of green", page(cv::Scalar(60, 40, 210), false), 0, 22},
  };
  for (const Case& c : cases) {
    Page uv(c.uv, 128, 8000);
    List list;
    list.add(uv.container);
    ColorStrip element;
    ASSERT_EQ(element.initialize(list.get(), Log()), 0);
    Json::Value desc = Desc(R"({"mode":12,"rect":"10,22.5,50,27.5","channel":3,"threshOk":75,"id":12})");
    desc["rect"] = "10,23,50,28";
    Slot slot;
    ASSERT_EQ(element.CheckColorStrip(desc, stripe, {0, 0}, slot.element, Log()), 0) << c.what;
    EXPECT_EQ(slot.result(), c.result) << c.what << " percent " << slot.element.PercentValue;
    EXPECT_EQ(slot.diagnose(), c.diagnose) << c.what;
    EXPECT_EQ(slot.element.LightIndex, 128u) << c.what;
  }
  // Teach with no threshold: the threshold becomes the percentage less one.
  Page uv(page(cv::Scalar(60, 210, 60), true), 128, 8000);
  List list;
  list.add(uv.container);
  ColorStrip element;
  element.initialize(list.get(), Log());
  element.teachMode = 1;
  Json::Value desc = Desc(R"({"mode":12,"rect":"10,23,50,28","channel":3})");
  Slot slot;
  ASSERT_EQ(element.CheckColorStrip(desc, stripe, {0, 0}, slot.element, Log()), 0);
  EXPECT_EQ(desc["threshOk"].asInt(), static_cast<int>(slot.element.PercentValue) - 1);
  EXPECT_EQ(slot.result(), 1);
  // Refusals: wrong mode, no image, empty rect.
  struct Bad {
    const char* what;
    const char* desc;
    bool image;
  } bad[] = {
      {"mode 11", R"({"mode":11,"rect":"10,23,50,28"})", true},
      {"no UV image", R"({"mode":12,"rect":"10,23,50,28"})", false},
      {"no rect", R"({"mode":12})", true},
      {"planes of channel 9", R"({"mode":12,"rect":"10,23,50,28","channel":9})", true},
  };
  for (const Bad& c : bad) {
    ColorStrip e;
    if (c.image) e.initialize(list.get(), Log());
    else e.resolution = 8000;
    Json::Value d = Desc(c.desc);
    Slot s;
    EXPECT_EQ(e.CheckColorStrip(d, stripe, {0, 0}, s.element, Log()), -1) << c.what;
  }
}

// ---- photo checks ---------------------------------------------------------

TEST(PhotoCrossCorrRenders, SamePictureUnderInfraredIsReported) {
  const cv::Mat face = GhostScene::Face(5, {200, 256});
  cv::Mat white(432, 685, CV_8UC3, cv::Scalar::all(200));
  face.copyTo(white(cv::Rect(40, 120, 200, 256)));
  cv::Mat plain(432, 685, CV_8UC3, cv::Scalar::all(200));
  GhostScene::Face(77, {200, 256}).copyTo(plain(cv::Rect(40, 120, 200, 256)));
  lighttest::PortraitResult portrait({40, 56, 240, 312});
  struct Case {
    const char* what;
    const cv::Mat* ir;
    int32_t code;
  } cases[] = {{"same picture under IR", &white, 0}, {"another picture under IR", &plain, 1}};
  for (const Case& c : cases) {
    Page w(white, 6, 8000), ir(*c.ir, 24, 8000);
    List list;
    list.add(portrait.container);
    CPhotoCrossCorr check(&w.raw, &ir.raw);
    Slot slot;
    EXPECT_EQ(check.check(list.get(), slot.element), c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(slot.diagnose(), 13);
      EXPECT_EQ(slot.result(), 0);
      EXPECT_EQ(+slot.element.ElementID, 99);
      EXPECT_GE(slot.element.PercentValue, 89u);
    }
  }
  Page w(white, 6, 8000);
  List empty;
  CPhotoCrossCorr check(&w.raw, &w.raw);
  Slot slot;
  EXPECT_EQ(check.check(nullptr, slot.element), -17002);
  EXPECT_EQ(check.check(empty.get(), slot.element), -17002);
}

TEST(PhotoHaloRenders, BrightRingAroundThePortraitIsReported) {
  cv::Mat white(432, 685, CV_8UC1, cv::Scalar(210));
  cv::rectangle(white, cv::Rect(40, 120, 200, 256), cv::Scalar(60), cv::FILLED);
  auto uv = [](bool halo) {
    cv::Mat m(432, 685, CV_8UC1, cv::Scalar(60));
    cv::rectangle(m, cv::Rect(40, 120, 200, 256), cv::Scalar(40), cv::FILLED);
    if (halo) cv::rectangle(m, cv::Rect(38, 118, 204, 260), cv::Scalar(160), 3);
    return m;
  };
  lighttest::PortraitResult portrait({40, 56, 240, 312});
  List list;
  list.add(portrait.container);
  struct Case {
    const char* what;
    bool halo;
    int32_t code;
  } cases[] = {{"halo", true, 0}, {"no halo", false, 1}};
  for (const Case& c : cases) {
    CPhotoHalo check(white, white, uv(c.halo), 8000);
    Slot slot;
    EXPECT_EQ(check.check(list.get(), slot.element), c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(slot.diagnose(), 21);
      EXPECT_EQ(slot.element.LightIndex, 128u);
    }
  }
  CPhotoHalo missing(cv::Mat(), white, uv(true), 8000);
  Slot slot;
  EXPECT_EQ(missing.check(list.get(), slot.element), -17002);
}

// ---- coloured text --------------------------------------------------------

// One text field of symbols 20 x 20 pixels on a UV page; the symbols' strokes
// luminesce in the colour, those of the second half in the second colour when
// one is given.
struct TextField {
  TextField(cv::Mat& uv, cv::Scalar colour, int fieldTop, int count, int stroke = 4,
            std::optional<cv::Scalar> secondHalf = std::nullopt) {
    const int rows = uv.rows;
    symbols.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const cv::Rect r(4 + i * 22, 4, 20, 20);
      TSymbolResult& s = symbols[static_cast<size_t>(i)];
      s = TSymbolResult{};
      s.SymbolRect = TRect{r.x, r.y, r.x + r.width, r.y + r.height};
      s.CandidatesCount = 1;
      s.ListOfCandidates[0].SymbolProbability = 95;
      const cv::Scalar ink = secondHalf && 2 * i >= count ? *secondHalf : colour;
      cv::rectangle(uv, cv::Rect(20 + r.x + 2, fieldTop + r.y + 2, 16, 16), ink, stroke);
    }
    line.SymbolsCount = static_cast<uint32_t>(count);
    line.StringResult = symbols.data();
    field.FieldType = 25;
    const int height = 28, width = 8 + count * 22;
    // Field rectangles count rows from the lower edge.
    field.FieldRect = TRect{20, rows - fieldTop - height, 20 + width, rows - fieldTop};
    field.StringsCount = 1;
    field.StringsResult = &line;
  }
  std::vector<TSymbolResult> symbols;
  TStringResultSDK line{};
  TDocVisualExtendedField field{};
};

TEST(TextColourRenders, AverageHueAgainstTheExpectedOne) {
  struct Case {
    const char* what;
    cv::Scalar colour;  // BGR
    const char* desc;
    uint16_t result, diagnose;
    size_t areas;
    std::optional<cv::Scalar> secondHalf = std::nullopt;
  } cases[] = {
      {"blue text, expected blue", cv::Scalar(255, 60, 0), R"({"hue":225,"hueDisp":20,"threshOk":50})", 1, 1, 0},
      {"green text, expected red", cv::Scalar(0, 255, 0), R"({"hue":0,"hueDisp":30,"threshOk":50})", 0, 26, 1},
      // Half of the ink too bright to count (L above 210): the other half
      // still gives the field its hue.
      {"half light-green text, expected green", cv::Scalar(0, 255, 0), R"({"hue":120,"hueDisp":30,"threshOk":50})",
       1, 1, 0, cv::Scalar(200, 255, 200)},
      {"half light-green text, expected red", cv::Scalar(0, 255, 0), R"({"hue":0,"hueDisp":30,"threshOk":50})", 0,
       26, 1, cv::Scalar(200, 255, 200)},
      // White ink has no hue at all: it shows no red either.
      {"white text, expected red", cv::Scalar(255, 255, 255), R"({"hue":0,"hueDisp":30,"threshOk":50})", 0, 26, 1},
      {"white text, expected violet", cv::Scalar(255, 255, 255), R"({"hue":350,"hueDisp":30,"threshOk":50})", 0, 26,
       1},
  };
  for (const Case& c : cases) {
    cv::Mat uv(200, 400, CV_8UC3, cv::Scalar(20, 20, 20));
    TextField field(uv, c.colour, 40, 6, 4, c.secondHalf);
    TAuthenticityImageElement slots[16] = {};
    for (auto& s : slots) FreeAuthenticityElementData(s);
    CTextLuminiscence checker(uv, 8.0, slots, 0);
    Json::Value desc = Desc(c.desc);
    checker.CheckTextFieldColor(&field.field, desc, false, Log());
    EXPECT_EQ(+slots[0].ElementResult, c.result) << c.what;
    EXPECT_EQ(+slots[0].ElementDiagnose, c.diagnose) << c.what;
    EXPECT_EQ(slots[0].AreaList == nullptr ? 0u : static_cast<size_t>(slots[0].AreaList->Count), c.areas) << c.what;
    for (auto& s : slots) FreeAuthenticityElementData(s);
  }
}

TEST(TextColourRenders, WorstFieldDecidesAndTeachWidensTheDispersion) {
  cv::Mat uv(200, 400, CV_8UC3, cv::Scalar(20, 20, 20));
  TextField good(uv, cv::Scalar(255, 60, 0), 30, 6);
  TextField bad(uv, cv::Scalar(0, 255, 0), 120, 6);
  TextField tiny(uv, cv::Scalar(0, 255, 0), 170, 1);
  TAuthenticityImageElement slots[16] = {};
  for (auto& s : slots) FreeAuthenticityElementData(s);
  CTextLuminiscence checker(uv, 8.0, slots, 3);
  Json::Value desc = Desc(R"({"hue":225,"hueDisp":20,"threshOk":50})");
  checker.CheckTextFieldColor(&tiny.field, desc, false, Log());
  EXPECT_EQ(+slots[3].ElementResult, 2);  // under 1600 pixels: untouched
  checker.CheckTextFieldColor(&good.field, desc, false, Log());
  EXPECT_EQ(+slots[3].ElementResult, 1);
  checker.CheckTextFieldColor(&bad.field, desc, false, Log());
  EXPECT_EQ(+slots[3].ElementResult, 0);
  EXPECT_EQ(+slots[3].ElementDiagnose, 26);
  const TAreaArray* listed = slots[3].AreaList;
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->Count, 1u);  // only the failing field is listed
  checker.CheckTextFieldColor(&good.field, desc, false, Log());
  EXPECT_EQ(+slots[3].ElementResult, 0);  // a later passing field does not lift it
  Json::Value teach = Desc(R"({"hue":225,"hueDisp":20,"threshOk":50})");
  CTextLuminiscence teacher(uv, 8.0, slots, 4);
  teacher.CheckTextFieldColor(&bad.field, teach, true, Log());
  EXPECT_GT(teach["hueDisp"].asInt(), 60);
  EXPECT_EQ(+slots[4].ElementResult, 1);
  for (auto& s : slots) FreeAuthenticityElementData(s);
}

TEST(TextColourRenders, BluishWhiteSymbolsAreFound) {
  cv::Mat uv(200, 400, CV_8UC3, cv::Scalar(20, 20, 20));
  TextField white(uv, cv::Scalar(255, 230, 200), 40, 6, cv::FILLED);
  TDocVisualExtendedInfo info{};
  info.nFields = 1;
  info.pArrayFields = &white.field;
  TResultContainer container{};
  container.result_type = 17;
  container.buf_length = sizeof info;
  container.buffer = reinterpret_cast<uint8_t*>(&info);
  List list;
  list.add(container);
  CTextLuminiscence checker(uv, 2.0, nullptr, 0);
  std::vector<cv::Rect> rects;
  EXPECT_EQ(checker.findLuminescentSymbolAreas(list.get(), cv::Mat(), rects), 0);
  EXPECT_FALSE(rects.empty());
  List none;
  std::vector<cv::Rect> nothing;
  EXPECT_EQ(checker.findLuminescentSymbolAreas(none.get(), cv::Mat(), nothing), 0);
  EXPECT_TRUE(nothing.empty());
  // A crop whose mask covers exactly a third of its pixels is not bluish white.
  cv::Mat crop(3, 3, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::Mat mask = cv::Mat::zeros(3, 3, CV_8UC1);
  mask.row(0).setTo(255);
  EXPECT_FALSE(CTextLuminiscence::isBluishWhite(crop, mask));
  mask.at<uint8_t>(1, 0) = 255;
  EXPECT_TRUE(CTextLuminiscence::isBluishWhite(crop, mask));
}

}  // namespace

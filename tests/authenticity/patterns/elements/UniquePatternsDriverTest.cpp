// The element base's initialisation from a container list and the
// unique-pattern driver of the engine: which elements it walks, where their
// results go, the photo checks after the walk and the teach-mode stamps.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/ElementFixture.h"
#include "authenticity/patterns/elements/UniquePattern.h"
#include "common/log/function_scope.h"

namespace {

using namespace patterns;
using elementtest::Candidate;
using elementtest::Desc;
using elementtest::List;
using elementtest::Page;

// Adds nothing to CUniquePattern, so initialize and reset run here as the base defines them.
struct Base : CUniquePattern {};

TEST(UniquePatternInitialize, SlotsFallbacksAndResolution) {
  const cv::Mat m(20, 30, CV_8UC3, cv::Scalar::all(100));
  // A case gives its pages as light and pixels per metre, then the code of initialize and the
  // image slots that must be filled. Lights 6, 24, 128, 32 and 3072 fill all five, while 0x800000,
  // 16 and 512 together fill white, infrared and axial. A page at 11811 is taken and one at 11812
  // gives -17002, yet the white image accepted before it keeps its slot.
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, int32_t>> pages;  // light, ppm
    int32_t code;
    bool white, ir, uv, transmitted, axial;
  } cases[] = {
      {"full lights", {{6, 8000}, {24, 8000}, {128, 8000}, {32, 8000}, {3072, 8000}}, 0, true, true, true, true, true},
      {"fallbacks", {{0x800000, 8000}, {16, 8000}, {512, 8000}}, 0, true, true, false, false, true},
      {"11811 and 11812", {{6, 11811}, {24, 11812}}, -17002, true, false, false, false, false},
      {"high bits cleared from the light", {{0x10000006, 8000}}, 0, true, false, false, false, false},
      {"unknown lights ignored", {{1, 8000}}, 0, false, false, false, false, false},
  };
  common::log::function_scope log("initialize");
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<Page>> pages;
    List list;
    for (auto [light, ppm] : c.pages) {
      // Held by pointer, so that a growing vector does not move pages whose containers are already
      // in the list.
      pages.push_back(std::make_unique<Page>(m, light, ppm));
      list.add(pages.back()->container);
    }
    Base base;
    EXPECT_EQ(base.initialize(list.get(), log), c.code) << c.what;
    EXPECT_EQ(base.whiteImage != nullptr, c.white) << c.what;
    EXPECT_EQ(base.irImage != nullptr, c.ir) << c.what;
    EXPECT_EQ(base.uvImage != nullptr, c.uv) << c.what;
    EXPECT_EQ(base.transmittedImage != nullptr, c.transmitted) << c.what;
    EXPECT_EQ(base.axialImage != nullptr, c.axial) << c.what;
    // The resolution comes from the first page. Light 1 fills no slot, so that case has no
    // resolution to compare.
    if (!c.pages.empty() && c.pages[0].first != 1) {
      EXPECT_EQ(base.resolution, c.pages[0].second) << c.what;
    }
  }
  Base base;
  // A null list gives the same code as a list without containers, so callers cannot tell the two
  // apart by it.
  EXPECT_EQ(base.initialize(nullptr, log), -17002);
  List empty;
  EXPECT_EQ(base.initialize(empty.get(), log), -17002);
  // Document type and portrait, the portrait cut to a fallback image's size.
  Page front(m, 0x800000, 8000);
  Candidate candidate(0x1234);
  lighttest::PortraitResult portrait({10, 5, 50, 15});
  List list;
  list.add(candidate.container);
  list.add(portrait.container);
  list.add(front.container);
  EXPECT_EQ(base.initialize(list.get(), log), 0);
  EXPECT_EQ(base.documentId, 0x1234);
  // The portrait spans 40 columns from x 10, but the image has only 30, so the width is cut to 20.
  // Its 10 rows fit the 20 rows of the image and stay whole.
  EXPECT_EQ(base.portraitRect, cv::Rect(10, 5, 20, 10));
  // The same object is initialised again below, so the identifier must return to -1 and the images
  // must go first.
  base.reset();
  EXPECT_EQ(base.documentId, -1);
  EXPECT_EQ(base.whiteImage, nullptr);
  // The candidate is read whatever its container's length: held by pointer
  // (8) or from a host's JSON list without a length (0).
  for (uint32_t length : {8u, 0u}) {
    candidate.container.buf_length = length;
    List one;
    one.add(candidate.container);
    one.add(front.container);
    EXPECT_EQ(base.initialize(one.get(), log), 0);
    EXPECT_EQ(base.documentId, 0x1234) << length;
    // Without this reset the identifier read for length 8 would still be there for length 0 and
    // hide a candidate that was not read.
    base.reset();
  }
}

// Gives each test a new engine with no descriptions. The luminescence mask data lives outside the
// engine, so it is cleared after each test to keep one test's mask from reaching the next.
class Driver : public ::testing::Test {
 protected:
  void TearDown() override { GetMaskLumData()->clear(); }
  // The map key is the id by which the driver knows the element; an "id" inside the text is
  // separate from it.
  void Describe(int32_t id, const std::string& text) { engine.description[id] = Desc(text); }
  CPatterns engine;
};

// A page of 480 by 320 pixels, which at 8000 pixels per metre (8 per millimetre) is 60 by 40 mm.
// The element rectangles in the tests are in millimetres.
cv::Mat Page3(uint32_t seed) { return elementtest::Texture({480, 320}, seed, 3); }

TEST_F(Driver, WalksByIdAndStoresWhatSucceeds) {
  Page white(Page3(1), 6, 8000), ir(Page3(1), 24, 8000);
  List list;
  list.add(white.container);
  list.add(ir.container);
  // Entry 99 holds the page-wide settings. With the halo check off, the counts below come from the
  // walk over entries 1 to 7 alone.
  Describe(99, R"({"checkPhotoHalo":false})");
  Describe(1, R"({"mode":0,"light":6})");           // stored without a check
  Describe(2, R"({"mode":7})");                     // no light: skipped
  Describe(3, R"({"mode":2,"light":6})");           // key points: not here
  Describe(4, R"({"mode":8,"light":6,"rect":"30,22,45,32","resolution":8000})");  // no reference: nothing
  Describe(5, R"({"mode":4,"light":6})");           // skipped
  Describe(6, R"({"mode":15,"light":6})");          // skipped
  Describe(7, R"({"mode":1,"light":24,"id":70})");  // stored under its key: no check read "id"
  // The call returns 0 although five of the seven elements store nothing: a skipped element is not
  // an error of the driver.
  EXPECT_EQ(engine.checkUniquePatterns(&list.list, false), 0);
  ASSERT_EQ(engine.elementCount, 2);
  EXPECT_EQ(engine.patternCheck.Count, 2);
  // The unary plus promotes a narrow integer field to int, so a failed comparison prints a number
  // and not a character.
  EXPECT_EQ(+engine.elements[0].ElementID, 1);
  EXPECT_EQ(+engine.elements[0].ElementResult, 2);  // never turned into a pass
  // The id stored is the map key 7, not the 70 in the description.
  EXPECT_EQ(+engine.elements[1].ElementID, 7);
  // The result list points into the engine's own element array and holds no copy, so its entries
  // are valid only as long as that array stays in place.
  EXPECT_EQ(engine.patternCheck.List[1], &engine.elements[1]);
}

TEST_F(Driver, RefusesWithoutInputOrDescriptionAndHonoursSafeMode) {
  Page white(Page3(1), 6, 8000);
  List list;
  list.add(white.container);
  EXPECT_EQ(engine.checkUniquePatterns(&list.list, false), -1);
  Describe(1, R"({"mode":0,"light":6})");
  // A description exists by now, so only the null list can cause this -1.
  EXPECT_EQ(engine.checkUniquePatterns(nullptr, false), -1);
  engine.safeMode = true;
  // Safe mode with the setting off is a success with nothing done: code 0 and no elements, unlike
  // the -1 for missing input.
  engine.safeModeSettings = Desc(R"({"Patterns_unique":false})");
  EXPECT_EQ(engine.checkUniquePatterns(&list.list, false), 0);
  EXPECT_EQ(engine.elementCount, 0);
  engine.safeModeSettings = Desc(R"({"Patterns_unique":true})");
  EXPECT_EQ(engine.checkUniquePatterns(&list.list, false), 0);
  EXPECT_EQ(engine.elementCount, 1);
}

TEST_F(Driver, WholePageLuminescenceSkipsUvElementsAndTeachStampsTheStore) {
  Page white(Page3(1), 6, 8000);
  List list;
  list.add(white.container);
  Describe(1, R"({"mode":0,"light":128})");
  Describe(2, R"({"mode":0,"light":65536})");
  Describe(3, R"({"mode":0,"light":2})");
  // With whole-page luminescence already found, the element of light 128 is left out and the other
  // two are stored. In teach mode, the second argument, a store is stamped only for elements that
  // were walked: uvStatus stays 0 while 65536 and 2 between them stamp the extended and the other
  // store.
  engine.wholePageLumFound = true;
  EXPECT_EQ(engine.checkUniquePatterns(&list.list, true), 0);
  EXPECT_EQ(engine.elementCount, 2);
  EXPECT_EQ(engine.uvStatus, 0);
  EXPECT_NE(engine.extendedStatus, 0);
  EXPECT_NE(engine.otherStatus, 0);
}

TEST_F(Driver, SixteenSlotsAtMost) {
  Page white(Page3(1), 6, 8000);
  List list;
  list.add(white.container);
  // Twenty elements meet sixteen slots. The walk goes by rising id, so 1 to 16 are kept and 17 to
  // 20 are dropped without an error code.
  for (int id = 1; id <= 20; ++id) Describe(id, R"({"mode":0,"light":6})");
  EXPECT_EQ(engine.checkUniquePatterns(&list.list, false), 0);
  EXPECT_EQ(engine.elementCount, 16);
  EXPECT_EQ(engine.patternCheck.Count, 16);
  EXPECT_EQ(+engine.elements[15].ElementID, 16);
}

TEST_F(Driver, TransmittedInfraredAbsenceRunsBothChecks) {
  // Light 32 and mode 8: the infrared-absence check, then the transmitted one.
  const cv::Rect print(240, 60, 120, 80);
  const cv::Mat pattern = elementtest::Texture(print.size(), 21, 3);
  // The print is on the white page and, in grey, on the transmitted one, but not on the infrared
  // page. The element's rectangle is in millimetres from the lower edge: x 30 to 45 gives columns
  // 240 to 360, and y 22 to 32 gives rows 64 to 144 of 320, four rows below the print at 60 to
  // 140.
  cv::Mat white(320, 480, CV_8UC3, cv::Scalar::all(215));
  pattern.copyTo(white(print));
  cv::Mat clean(320, 480, CV_8UC3, cv::Scalar::all(215));
  cv::Mat transmitted(320, 480, CV_8UC1, cv::Scalar(170));
  cv::Mat grey;
  cv::cvtColor(pattern, grey, cv::COLOR_BGR2GRAY);
  grey.copyTo(transmitted(print));
  Page w(white, 6, 8000), ir(clean, 24, 8000), t(transmitted, 32, 8000);
  struct Case {
    const char* what;
    bool withTransmitted;
    int32_t stored;
  } cases[] = {{"both checks run", true, 1}, {"no transmitted image: nothing stored", false, 0}};
  for (const Case& c : cases) {
    // Hides the fixture's engine, so that an element stored by the first case cannot be counted in
    // the second.
    CPatterns engine;
    List list;
    list.add(w.container);
    list.add(ir.container);
    if (c.withTransmitted) list.add(t.container);
    engine.description[8] = Desc(R"({"mode":8,"light":32,"rect":"30,22,45,32","resolution":8000,"threshOk":50})");
    engine.templateImages[8] = pattern.clone();
    EXPECT_EQ(engine.checkUniquePatterns(&list.list, false), 0) << c.what;
    EXPECT_EQ(engine.elementCount, c.stored) << c.what;
    if (c.stored == 1) {
      // The stored element carries the light of its description, 32, though the white and infrared
      // pages took part too.
      EXPECT_EQ(engine.elements[0].LightIndex, 32u) << c.what;
    }
  }
}

TEST_F(Driver, GhostPhotoGoesToThePhotoCheckHandedOutBy913) {
  cv::Mat face = elementtest::Texture({200, 256}, 5, 3);
  cv::Mat white(432, 685, CV_8UC3, cv::Scalar::all(200)), uv = white.clone();
  face.copyTo(white(cv::Rect(40, 120, 200, 256)));
  cv::Mat small;
  cv::resize(face, small, cv::Size(120, 160), 0, 0, cv::INTER_AREA);
  // The ghost is placed where the description looks for it. At 8 pixels per millimetre, x 50 to 65
  // gives columns 400 to 520, and y 17 to 37 from the lower edge of 432 rows gives rows 136 to
  // 296.
  small.copyTo(uv(cv::Rect(400, 136, 120, 160)));
  Page w(white, 6, 8000), u(uv, 128, 8000);
  // The portrait also counts from the lower edge: rows 120 to 376 of 432 become 56 to 312.
  lighttest::PortraitResult portrait({40, 56, 240, 312});
  List list;
  list.add(w.container);
  list.add(u.container);
  list.add(portrait.container);
  Describe(11, R"({"mode":11,"light":128,"rect":"50,17,65,37","channel":1,"threshOk":60})");
  EXPECT_EQ(engine.checkUniquePatterns(&list.list, false), 0);
  // A ghost photo result does not use one of the element slots; it goes to the photo check and its
  // own element.
  EXPECT_EQ(engine.elementCount, 0);
  ASSERT_EQ(engine.photoCheck.Count, 1);
  EXPECT_EQ(engine.photoCheck.Type, 0x8000);
  EXPECT_EQ(+engine.photoElement.ElementResult, 1);
  TResultContainerList* out = nullptr;
  PatternDataRecord record{};
  EXPECT_EQ(engine.process(913, &record, nullptr, &out), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 1u);
  EXPECT_EQ(out->List[0].result_type, 20u);
}

TEST_F(Driver, PhotoChecksAfterTheWalk) {
  cv::Mat face = elementtest::Texture({200, 256}, 5, 3);
  cv::Mat white(432, 685, CV_8UC3, cv::Scalar::all(200));
  face.copyTo(white(cv::Rect(40, 120, 200, 256)));
  lighttest::PortraitResult portrait({40, 56, 240, 312});
  // The infrared page is the white image itself, so the portrait must correlate fully between the
  // two lights.
  Page w(white, 6, 8000), ir(white, 24, 8000), uv(white, 128, 8000);
  struct Case {
    const char* what;
    int32_t document;
    bool withUv;
    int32_t stored;
  } cases[] = {
      {"cross-correlation of a portrait seen alike under IR", 0x54C0AF6B, false, 1},
      {"that document with a UV image: no photo check", 0x54C0AF6B, true, 0},
      {"other documents: no halo asked for", 0x1111, true, 0},
  };
  for (const Case& c : cases) {
    CPatterns engine;
    Candidate candidate(c.document);
    List list;
    list.add(candidate.container);
    list.add(portrait.container);
    list.add(w.container);
    list.add(ir.container);
    if (c.withUv) list.add(uv.container);
    // Key-point elements only: nothing stored by the walk.
    engine.description[1] = Desc(R"({"mode":2,"light":6})");
    engine.description[2] = Desc(R"({"mode":10,"light":6})");
    EXPECT_EQ(engine.checkUniquePatterns(&list.list, false), 0) << c.what;
    // The document is taken from the candidate even when no element is stored, and it decides here
    // whether a photo check runs, as there is no entry 99.
    EXPECT_EQ(engine.chosenDocumentId, c.document) << c.what;
    EXPECT_EQ(engine.elementCount, c.stored) << c.what;
    if (c.stored == 1) {
      EXPECT_EQ(+engine.elements[0].ElementDiagnose, 13) << c.what;
      // The result of the photo check is filed under 99, the key of the page-wide settings, since
      // no walked element made it.
      EXPECT_EQ(+engine.elements[0].ElementID, 99) << c.what;
    }
  }
}

TEST_F(Driver, ColouredTextSecondElementKeepsTheResolution) {
  cv::Mat uv(200, 400, CV_8UC3, cv::Scalar(20, 20, 20));
  std::vector<TSymbolResult> symbols(6);
  for (int i = 0; i < 6; ++i) {
    const cv::Rect r(4 + i * 22, 4, 20, 20);
    symbols[static_cast<size_t>(i)] = TSymbolResult{};
    // Symbol rectangles are relative to the upper left corner of the field. The field's top is row
    // 40 of 200, so the first symbol, at (4, 4), is drawn around (24, 44).
    symbols[static_cast<size_t>(i)].SymbolRect = TRect{r.x, r.y, r.x + r.width, r.y + r.height};
    symbols[static_cast<size_t>(i)].CandidatesCount = 1;
    symbols[static_cast<size_t>(i)].ListOfCandidates[0].SymbolProbability = 95;
    // In BGR order this is a blue with hue 240 - 60 * 60 / 255, about 226. That lies within 225
    // plus or minus 20 and far from the 0 of the second element.
    cv::rectangle(uv, cv::Rect(20 + r.x + 3, 40 + r.y + 3, 14, 14), cv::Scalar(255, 60, 0), 4);
  }
  TStringResultSDK line{};
  line.SymbolsCount = 6;
  // The records are chained by plain pointers to locals, so symbols, line, field and info must
  // live until the driver has returned.
  line.StringResult = symbols.data();
  TDocVisualExtendedField field{};
  field.FieldRect = TRect{20, 200 - 40 - 28, 160, 200 - 40};
  field.StringsCount = 1;
  field.StringsResult = &line;
  TDocVisualExtendedInfo info{};
  info.nFields = 1;
  info.pArrayFields = &field;
  TResultContainer visual{};
  visual.result_type = 17;
  visual.buf_length = sizeof info;
  visual.buffer = reinterpret_cast<uint8_t*>(&info);
  Page u(uv, 128, 8000);
  List list;
  list.add(u.container);
  list.add(visual);
  Describe(1, R"({"mode":6,"light":128,"hue":225,"hueDisp":20,"threshOk":50})");
  Describe(2, R"({"mode":6,"light":128,"hue":0,"hueDisp":20,"threshOk":50})");
  EXPECT_EQ(engine.checkUniquePatterns(&list.list, false), 0);
  ASSERT_EQ(engine.elementCount, 2);
  EXPECT_EQ(+engine.elements[0].ElementResult, 1);
  EXPECT_EQ(+engine.elements[1].ElementResult, 0);
  EXPECT_EQ(+engine.elements[1].ElementDiagnose, 26);
  // Without a visual OCR result the element stores nothing.
  CPatterns bare;
  List uvOnly;
  uvOnly.add(u.container);
  bare.description[1] = Desc(R"({"mode":6,"light":128,"hue":225,"hueDisp":20})");
  EXPECT_EQ(bare.checkUniquePatterns(&uvOnly.list, false), 0);
  EXPECT_EQ(bare.elementCount, 0);
}

}  // namespace

namespace {

// Every kind with rectangles off the page, one-row areas, no resolution and
// images of one row: the driver goes on and what it stores holds a verdict
// or stays not done.
TEST(DriverBadInput, EveryKindEndsWithItsCodeOrNotDone) {
  struct Page3 {
    cv::Size size;
  } sizes[] = {{{480, 320}}, {{480, 1}}, {{1, 1}}};
  // In order: beyond the page, wholly negative, zero height, the full 60 by 40 mm page, and text
  // that is no rectangle.
  const char* rects[] = {R"("rect":"500,500,520,520")", R"("rect":"-30,-30,-10,-10")", R"("rect":"10,10,30,10")",
                         R"("rect":"0,0,60,40")", R"("rect":"x")"};
  const int modes[] = {3, 6, 7, 8, 11, 12, 13, 14, 0};
  for (const Page3& s : sizes) {
    const cv::Mat colour = elementtest::Texture(s.size, 2, 3);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    // The last page has an extra high bit and 40000 pixels per metre, far above the 11811 accepted
    // at most; the driver must still return 0 with it in the list.
    Page white(colour, 6, 8000), ir(colour, 24, 8000), uv(colour, 128, 8000), both(colour, 134, 8000),
        transmitted(grey, 32, 8000), hi(colour, 0x40000006, 40000);
    lighttest::PortraitResult portrait({0, 0, 40, 40});
    List list;
    for (Page* p : {&white, &ir, &uv, &both, &transmitted, &hi}) list.add(p->container);
    list.add(portrait.container);
    for (const char* rect : rects) {
      for (bool withResolution : {true, false}) {
        CPatterns engine;
        engine.shapeEtalonImage = elementtest::Texture({685, 432}, 3, 3);
        int32_t id = 1;
        // Nine modes by four lights give 36 elements, and four more follow, so the sixteen slots
        // can run out. The ids rise in the same order in which the elements are walked.
        for (int mode : modes) {
          for (int light : {6, 32, 128, 3072}) {
            std::string text = "{\"mode\":" + std::to_string(mode) + ",\"light\":" + std::to_string(light) + "," +
                               rect + ",\"channel\":1,\"hue\":120,\"hueDisp\":20,\"threshOk\":50";
            if (withResolution) text += ",\"resolution\":8000";
            engine.description[id] = Desc(text + "}");
            // Every third element has an empty reference image, so missing references meet each
            // kind of page and rectangle.
            engine.templateImages[id] = id % 3 == 0 ? cv::Mat() : elementtest::Texture({40, 30}, 4, 3);
            ++id;
          }
        }
        // Values far outside their ranges.
        engine.description[id++] = Desc(std::string(R"({"mode":11,"light":128,"channel":1,"border":2000000000,)") +
                                        rect + "}");
        engine.description[id++] = Desc(std::string(R"({"mode":8,"light":6,"resolution":2000000000,)") + rect + "}");
        engine.description[id++] = Desc(std::string(R"({"mode":3,"light":128,"hue":2000000000,"hueDisp":-2000000000,)") +
                                        rect + "}");
        // -2147483648 is the smallest int32, and its negation does not fit the type.
        engine.description[id++] = Desc(std::string(R"({"mode":7,"light":6,"sensLevel":-2147483648,)") +
                                        R"("threshOk":-2147483648,"resolution":8000,)" + rect + "}");
        engine.description[99] = Desc(R"({"checkPhotoHalo":true})");
        ASSERT_EQ(engine.checkUniquePatterns(&list.list, false), 0) << rect;
        // Asserted and not just expected, because the loop below indexes the element array by this
        // count.
        ASSERT_LE(engine.elementCount, 16);
        for (int32_t i = 0; i < engine.elementCount; ++i)
          EXPECT_LE(+engine.elements[static_cast<size_t>(i)].ElementResult, 2) << rect;
      }
    }
  }
}

}  // namespace

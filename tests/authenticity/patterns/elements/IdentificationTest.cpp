// The identification of a page by the engine: the stage registered by the
// element library, the order and gates of its checks, the settings handed to
// the key-point manager, the bind result it keeps and what Process hands out.
#include "authenticity/patterns/elements/Identification.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/ElementFixture.h"
#include "common/LogCapture.h"
#include "results/record_memory.h"
#include "results/records/bind_records.h"

namespace {

using namespace patterns;
using elementtest::Desc;
using elementtest::List;
using elementtest::Page;

// Both plain pages go in as light 128. Violet is bright enough to count as a luminescent page and
// gives element 24; Dull gives no such element, so the run can go on to the false-luminescence
// check.
cv::Mat Dull() { return cv::Mat(120, 160, CV_8UC3, cv::Scalar(40, 30, 35)); }
cv::Mat Violet() { return cv::Mat(120, 160, CV_8UC3, cv::Scalar(220, 90, 140)); }
// White 5 x 5 squares every 9 pixels, with 4 pixels of ground between them. On 400 x 300 that
// makes 45 columns and 34 rows; the last column starts at x = 396 and is cut to 4 pixels, the last
// row at y = 297 to 3.
cv::Mat Specks() {
  cv::Mat m(300, 400, CV_8UC3, cv::Scalar(120, 150, 90));
  for (int y = 0; y < m.rows; y += 9)
    for (int x = 0; x < m.cols; x += 9) cv::rectangle(m, cv::Rect(x, y, 5, 5), cv::Scalar::all(255), cv::FILLED);
  return m;
}
cv::Mat White() { return elementtest::Texture({480, 320}, 1, 3); }

// A bind result of one layer with one position, as result type 70; its
// arrays are made the way result records keep them.
struct Bind {
  Bind(int32_t x, int32_t y, float probability) {
    result.nLayers = 1;
    result.pArrayResults = results::NewArray<TBindLayer>(1);
    TBindLayer& layer = result.pArrayResults[0];
    // The shift and the single position carry the same x and y, so a test can find its numbers
    // again whichever of the two is read.
    layer.shiftX = x;
    layer.shiftY = y;
    layer.countPosition = 1;
    layer.position = results::NewArray<TBindPosition>(1);
    layer.position[0] = TBindPosition{x, y, probability, TRect{}};
    container.result_type = 70;
    // The length covers the head record only; the layer and position arrays hang on pointers and
    // are not counted in it.
    container.buf_length = sizeof result;
    container.buffer = reinterpret_cast<uint8_t*>(&result);
  }
  ~Bind() {
    // The position array is reached through the layer array, so it has to be released first.
    results::DeleteArray(result.pArrayResults[0].position);
    results::DeleteArray(result.pArrayResults);
  }
  // The container points at this object's own result member. A copy would still point at the
  // source, and both destructors would release the same arrays.
  Bind(const Bind&) = delete;
  Bind& operator=(const Bind&) = delete;
  TBindResult result{};
  TResultContainer container{};
};

class Identification : public ::testing::Test {
 protected:
  // GoogleTest constructs the fixture, engine included, before it calls SetUp, so the engine
  // already exists when the stage is registered here.
  void SetUp() override { RegisterPatternIdentification(); }
  // The mask data is reached through a global accessor and outlives the engine. Cleared here,
  // masks from one test cannot change the false-luminescence outcome of the next.
  void TearDown() override { GetMaskLumData()->clear(); }
  CPatterns engine;
};

TEST(IdentificationStage, WithoutTheStageProcessIsNotAvailable) {
  // The stage maker is global state as well: it is taken away for the inner block only and
  // registered again below, before the second engine is made.
  SetIdentificationStageMaker(nullptr);
  {
    CPatterns bare;
    bare.description[1] = Desc(R"({"mode":0,"light":6})");
    // The pointer starts out non-null, so the null expected below proves that identification
    // itself clears it. The description is filled for a like reason: only the absent stage is left
    // to explain the code.
    TAuthenticityCheckResult* out = &bare.patternCheck;
    EXPECT_EQ(bare.identification(nullptr, &out), kPatternsUnsupported);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(PatternKeyPointsManager(bare), nullptr);
  }
  RegisterPatternIdentification();
  CPatterns engine;
  EXPECT_NE(PatternKeyPointsManager(engine), nullptr);
  EXPECT_EQ(engine.identification(nullptr, nullptr), kPatternsFailed) << "no description; a null out pointer is allowed";
}

TEST_F(Identification, OutcomesByPage) {
  struct Case {
    const char* name;
    std::string blank;  // element 99, empty for none
    bool secondPattern;
    cv::Mat uv;
    int32_t code;
    int32_t count;
    // Code, count and hand-out are independent: the specks run fails with no elements and still
    // hands out its result, while the last case succeeds with one element and hands out null.
    bool handedOut;
    const char* logLine;
  };
  const Case cases[] = {
      {"empty description", "", false, cv::Mat(), -17009, 0, false, "Patterns description empty. Exit"},
      {"specks end the run before any pattern check", R"({"checkFalseLum":true,"wholePageLum":true})", true,
       Specks(), -17002, 0, true, "Patterns checkDullPaper check error. Exit"},
      {"a luminescent page: one element 24 and no UV stage", R"({"checkFalseLum":true,"wholePageLum":true})", true,
       Violet(), 0, 2, true, "Identification finish, results count 2: "},
      {"one not-done element without a UV page is not handed out", R"({"checkFalseLum":true})", true, cv::Mat(), 0,
       1, false, "Identification finish, results count 1: "},
  };
  for (const Case& c : cases) {
    CPatterns e;
    if (!c.blank.empty()) e.description[99] = Desc(c.blank);
    if (c.secondPattern) e.description[1] = Desc(R"({"mode":0,"light":6})");
    Page white(White(), 6, 11811);
    // Declared outside the branch so that the page is still alive when identification reads the
    // list.
    std::unique_ptr<Page> uv;
    List list;
    list.add(white.container);
    if (!c.uv.empty()) {
      uv = std::make_unique<Page>(c.uv, 128, 11811);
      list.add(uv->container);
    }
    // A new capture for each case, so the count of one below covers this run alone.
    tavrin_test::LogCapture log;
    TAuthenticityCheckResult* out = nullptr;
    EXPECT_EQ(e.identification(list.get(), &out), c.code) << c.name;
    EXPECT_EQ(e.patternCheck.Count, c.count) << c.name;
    EXPECT_EQ(out, c.handedOut ? &e.patternCheck : nullptr) << c.name;
    // The type is set on the failed runs too, even where the description is empty.
    EXPECT_EQ(e.patternCheck.Type, 4) << c.name;
    EXPECT_EQ(log.count(c.logLine), 1u) << c.name;
  }
}

TEST_F(Identification, LuminescentPageSkipsTheUvStageAndFailsTheCheck) {
  engine.description[99] = Desc(R"({"checkFalseLum":true,"wholePageLum":true})");
  Page uv(Violet(), 128, 11811);
  List list;
  list.add(uv.container);
  tavrin_test::LogCapture log;
  TAuthenticityCheckResult* out = nullptr;
  EXPECT_EQ(engine.identification(list.get(), &out), 0);
  ASSERT_EQ(out, &engine.patternCheck);
  // No pattern is described and no white page given, so the one element can only come from the
  // luminescent page.
  ASSERT_EQ(out->Count, 1);
  EXPECT_EQ(static_cast<TAuthenticityImageElement*>(out->List[0])->ElementDiagnose, 24);
  EXPECT_EQ(out->Result, 0);
  EXPECT_EQ(log.count("Check False Luminescence"), 0u);
}

TEST_F(Identification, FalseLuminescenceGate) {
  struct Case {
    const char* blank;
    // How often the check is expected to run. The second case leaves checkFalseLum out altogether,
    // which counts as off.
    size_t falseLumRuns;
  };
  const Case cases[] = {
      {R"({"checkFalseLum":false})", 0},
      {R"({"wholePageLum":false})", 0},
      {R"({"checkFalseLum":true})", 1},
  };
  for (const Case& c : cases) {
    CPatterns e;
    e.description[99] = Desc(c.blank);
    Page uv(Dull(), 128, 11811);
    List list;
    list.add(uv.container);
    tavrin_test::LogCapture log;
    // No luminescence mask is taught: the check fails and the run goes on.
    EXPECT_EQ(e.identification(list.get(), nullptr), 0) << c.blank;
    // The error line serves as the sign that the check ran: with no mask taught, a run of it ends
    // in this message, and a closed gate leaves no line.
    EXPECT_EQ(log.count("check False Luminescence  finished with error"), c.falseLumRuns) << c.blank;
  }
}

TEST_F(Identification, SixteenSlotsLeaveNoRoomForSymbolAreas) {
  engine.description[99] = Desc(R"({"checkFalseLum":true})");
  // Twenty patterns for sixteen slots: four get none, and the run still returns 0 with the count
  // held at 16.
  for (int id = 1; id <= 20; ++id) engine.description[id] = Desc(R"({"mode":0,"light":6})");
  engine.uvDullPaper.fill(1);
  Page white(White(), 6, 11811), uv(Dull(), 128, 11811);
  List list;
  list.add(white.container);
  list.add(uv.container);
  TAuthenticityCheckResult* out = nullptr;
  EXPECT_EQ(engine.identification(list.get(), &out), 0);
  EXPECT_EQ(engine.elementCount, 16);
  ASSERT_EQ(out, &engine.patternCheck);
  EXPECT_EQ(out->Count, 16);
}

TEST_F(Identification, SettingsAndTheKeptBindResultReachTheKeyPointManager) {
  engine.description[99] = Desc(R"({"checkFalseLum":false})");
  engine.safeMode = true;
  engine.safeModeSettings = Desc(R"({"Patterns_ir":true})");
  engine.uvTorchPresent = true;
  engine.wholePageLumFlag = true;
  engine.securityRects = {{1, 2, 3, 4}};
  // Fetched once and used across both runs and the reset, so the engine must keep the same manager
  // object throughout.
  keypoints::CKeyPointsManager* manager = PatternKeyPointsManager(engine);
  ASSERT_NE(manager, nullptr);

  Page white(White(), 6, 11811);
  Bind bind(5, -3, 0.9f);
  List first;
  first.add(white.container);
  first.add(bind.container);
  engine.identification(first.get(), nullptr);
  ASSERT_EQ(manager->m_bindLayers.size(), 1u);
  ASSERT_EQ(manager->m_bindLayers[0].size(), 1u);
  // Position x, y and probability become the x, y and z of the point.
  EXPECT_EQ(manager->m_bindLayers[0][0], cv::Point3f(5, -3, 0.9f));
  EXPECT_TRUE(manager->m_safeMode);
  EXPECT_TRUE(manager->m_lenientMode) << "safe mode forces the device flag";
  EXPECT_TRUE(manager->m_torchMode);
  EXPECT_TRUE(manager->m_docWholePageLum);
  EXPECT_TRUE(manager->m_safeModeSettings["Patterns_ir"].asBool());
  EXPECT_EQ(manager->m_securityRects, engine.securityRects);

  // A bind container without buffer keeps the earlier result; the caller's
  // record may go meanwhile, as the engine keeps a copy.
  bind.result.pArrayResults[0].position[0].probability = 0.1f;
  Bind empty(0, 0, 0.0f);
  // Only the container loses its pointer; the arrays stay with the result member and are released
  // by the destructor as usual.
  empty.container.buffer = nullptr;
  List second;
  second.add(white.container);
  second.add(empty.container);
  // The engine still holds its safeModeSettings, yet the manager's must come out null: they are
  // handed over only while safe mode is on.
  engine.safeMode = false;
  engine.identification(second.get(), nullptr);
  ASSERT_EQ(manager->m_bindLayers.size(), 1u);
  EXPECT_FLOAT_EQ(manager->m_bindLayers[0][0].z, 0.9f);
  EXPECT_FALSE(manager->m_lenientMode);
  EXPECT_TRUE(manager->m_safeModeSettings.isNull());

  // The engine's reset empties the manager with the rest.
  manager->m_patternParams["1"] = Desc(R"({"id":1})");
  engine.reset();
  EXPECT_TRUE(manager->m_patternParams.empty());
  EXPECT_EQ(manager->m_uvPercentLimit, 75);
  EXPECT_EQ(manager->m_uvPercentDrop, 25);
}

// The first bind result with a buffer is kept whatever its length: the
// binding's own length, a record held by pointer, a host's list read from
// JSON without a length.
TEST_F(Identification, BindResultKeptWhateverItsLength) {
  engine.description[99] = Desc(R"({"checkFalseLum":false})");
  keypoints::CKeyPointsManager* manager = PatternKeyPointsManager(engine);
  ASSERT_NE(manager, nullptr);
  Page white(White(), 6, 11811);
  int32_t x = 0;
  for (uint32_t length : {uint32_t(sizeof(TBindResult)), 8u, 0u}) {
    SCOPED_TRACE(length);
    // x runs 1, 2, 3, so each length brings a different point. Were a result dropped for its
    // length, the previous x would remain and the comparison would fail.
    Bind bind(++x, -3, 0.9f);
    bind.container.buf_length = length;
    List list;
    list.add(white.container);
    list.add(bind.container);
    engine.identification(list.get(), nullptr);
    ASSERT_EQ(manager->m_bindLayers.size(), 1u);
    ASSERT_EQ(manager->m_bindLayers[0].size(), 1u);
    EXPECT_EQ(manager->m_bindLayers[0][0], cv::Point3f(x, -3, 0.9f));
  }
}

TEST_F(Identification, ContactChipStep) {
  nuvex::initDnnHolderFromData(engine.chipClassifier,
                               [] {
                                 // A file that cannot be opened raises no error here and yields an
                                 // empty string; the assertion on ready is what stops the test
                                 // when the classifier did not load.
                                 std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/auth/DNNCCH.dat", std::ios::binary);
                                 return std::string(std::istreambuf_iterator<char>(in), {});
                               }());
  ASSERT_TRUE(engine.chipClassifier.ready);
  // Class 3 is not allowed: whatever the plain page shows, the chip fails
  // unless the network answers 3; either way one element of type 51.
  engine.chipField = Desc(R"({"number":1,"contactChipTypeList":"3","relRect":"10250000,34750000,19870000,25130000"})");
  engine.description[1] = Desc(R"({"mode":0,"light":6})");
  Page white(cv::Mat(637, 1011, CV_8UC3, cv::Scalar(60, 170, 215)), 6, 11811);
  List list;
  list.add(white.container);
  TAuthenticityCheckResult* out = nullptr;
  EXPECT_EQ(engine.identification(list.get(), &out), 0);
  ASSERT_EQ(out, &engine.patternCheck);
  ASSERT_EQ(out->Count, 2);
  // The described pattern takes slot 0 and the chip follows it, so the chip step comes after the
  // patterns and gets only what slots they leave.
  const auto* chip = static_cast<const TAuthenticityImageElement*>(out->List[1]);
  EXPECT_EQ(+chip->ElementType, 51);
  EXPECT_TRUE(chip->ElementDiagnose == 29 || chip->ElementDiagnose == 1);

  // Sixteen slots in use: the chip step is skipped with a log line.
  for (int id = 2; id <= 17; ++id) engine.description[id] = Desc(R"({"mode":0,"light":6})");
  tavrin_test::LogCapture log;
  EXPECT_EQ(engine.identification(list.get(), &out), 0);
  EXPECT_EQ(engine.patternCheck.Count, 16);
  EXPECT_EQ(log.count("Contact chip not checked: no free result slot"), 1u);
}

TEST_F(Identification, ProcessHandsOutOneAuthenticityContainer) {
  engine.description[99] = Desc(R"({"checkFalseLum":true,"wholePageLum":true})");
  Page uv(Violet(), 128, 11811);
  List list;
  list.add(uv.container);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(engine.process(937, list.get(), nullptr, &out), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 1u);
  EXPECT_EQ(out->List[0].result_type, 20u);

  CPatterns empty;
  TResultContainerList* none = nullptr;
  // The same page that just succeeded fails here, as this engine has no description.
  EXPECT_EQ(empty.process(937, list.get(), nullptr, &none), kPatternsFailed);
  EXPECT_EQ(none, nullptr);
}

}  // namespace

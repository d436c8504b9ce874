// The image-quality step against a fake image-quality module: which module
// checks run, how their verdicts are packed and merged, the geometric checks
// of a located document, the document-area gate of the electronic-device
// check, the side status and the camera black list.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/HelperFixtures.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/json_utils.h"
#include "procmgr/steps/Steps.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/document_position_records.h"

using common::container::RclHolder;
using processmanagerdefault::TImageQuality;
using processmanagerdefault::TQualityChecker;

namespace {

// An owned image-quality record (type 30) over the checks; its list result
// as given. Free it through an owning holder.
TResultContainer qualityRecord(const std::vector<std::pair<uint32_t, int32_t>>& checks, int32_t listResult,
                               uint32_t page = 0, const std::vector<TRect>& glareAreas = {}) {
  // The list and its checks come from new, the arrays from results::NewArray. The returned
  // container carries the whole tree by pointer, so it has to be handed to addOwned exactly once.
  auto* list = new TImageQualityCheckList{};
  list->Count = static_cast<uint32_t>(checks.size());
  // The list result is stored as given and not worked out from the checks, so a test can tell a
  // copied result from one the step has computed.
  list->result = listResult;
  list->List = results::NewArray<TImageQualityCheck*>(checks.size());
  for (size_t i = 0; i < checks.size(); ++i) {
    auto* check = new TImageQualityCheck{};
    check->type = checks[i].first;
    check->result = checks[i].second;
    // Areas are attached to checks of type 0 and to no other type. Without areas the pointer stays
    // null.
    if (check->type == 0 && !glareAreas.empty()) {
      check->areas = new TAreaArray{};
      check->areas->Count = static_cast<int32_t>(glareAreas.size());
      check->areas->List = results::NewArray<TRect>(glareAreas.size());
      for (size_t a = 0; a < glareAreas.size(); ++a) check->areas->List[a] = glareAreas[a];
    }
    list->List[i] = check;
  }
  TResultContainer c{};
  c.result_type = 30;
  // The length covers the list structure alone. The checks and areas behind its pointers are not
  // included, so the record cannot be duplicated by copying buf_length bytes.
  c.buf_length = sizeof(TImageQualityCheckList);
  c.buffer = reinterpret_cast<uint8_t*>(list);
  c.page_idx = page;
  return c;
}

// The image-quality module: each check command answers one check of its
// type with the configured verdict.
class FakeQualityModule : public moduleprocessgl::IProcessFunction {
 public:
  // The helper is static, so it can be called here, before the base class and the members of this
  // object exist.
  FakeQualityModule() : IProcessFunction(commands({107, 108, 112, 113, 114, 115, 116})) {}
  int process(int command, const TResultContainerList*, const char*, TResultContainerList** output, char**) override {
    ++calls[command];
    // The list handed out for one command is emptied by the next one, so the step has to take over
    // what it wants to keep before it sends another command.
    produced.clear();
    // at() throws for a command that has no entry in typeOf, so a command added to the constructor
    // needs one there too.
    const auto type = typeOf.at(command);
    // A command without a configured verdict passes with 1.
    const auto verdict = verdicts.count(command) ? verdicts.at(command) : 1;
    produced.addOwned(qualityRecord({{type, verdict}}, verdict, 0, command == 108 ? glares : std::vector<TRect>{}));
    // Command 116 also delivers a mask container of type 115 with no data. The occlusion test
    // counts these containers.
    if (command == 116) {
      TResultContainer mask{};
      mask.result_type = 115;
      produced.add(mask);
    }
    if (output) *output = &produced.list();
    // A configured error code is returned although the list is filled. That lets a test show that
    // the step ignores the output of a failed command.
    return codes.count(command) ? codes.at(command) : 0;
  }
  // These maps are keyed by command. They keep their contents between calls, so a test that loops
  // over cases has to clear calls and set the verdicts it depends on.
  std::map<int, int> calls, verdicts, codes;
  std::vector<TRect> glares;
  // Command to check type: 107 (focus) answers with a check of type 1, 108 (glares) with type 0.
  // The tests ask for commands by the first number and read verdicts by the second.
  const std::map<int, uint32_t> typeOf = {{107, 1}, {108, 0}, {112, 3}, {113, 6}, {114, 8}, {115, 100}, {116, 10}};
  RclHolder produced;

 private:
  static std::vector<moduleprocessgl::eProcessGlCommands> commands(const std::vector<int>& list) {
    std::vector<moduleprocessgl::eProcessGlCommands> out;
    for (int c : list) out.push_back(static_cast<moduleprocessgl::eProcessGlCommands>(c));
    return out;
  }
};

// Each test gets a fresh fake, registered under a fixed id. The step reaches it through the
// orchestrator, while the fixture's shared pointer lets the test set verdicts and read call
// counts. The buffers, the two holders and the step are members too, so images handed out by
// buffers stay available for the whole test.
class ImageQualityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = std::make_shared<FakeQualityModule>();
    common::modularity::ModuleOrchestrator::Instance().Register(fake, kId, "FakeQualityModule", {});
  }
  // The orchestrator is a single shared instance, so the fake has to leave it before the next test
  // registers its own under the same id.
  void TearDown() override { common::modularity::ModuleOrchestrator::Instance().Unregister(kId); }

  // Module checks over one page with an image; the page's verdicts.
  RclHolder& frameChecks(const std::string& json) {
    // The input is rebuilt on each call, but output is not cleared. Tests that call this in a loop
    // clear output themselves, otherwise the containers of earlier cases would be counted too.
    input.clear();
    input.add(buffers.image(200, 100, 5906, 6, 0, true));
    step.runFrameChecks(&input.list(), output, json, false);
    return output;
  }

  // Reads the buffer as a check list without looking at result_type, so the caller has to pass a
  // container of type 30.
  static const TImageQualityCheckList& listOf(const TResultContainer& c) {
    return *reinterpret_cast<const TImageQualityCheckList*>(c.buffer);
  }
  static std::vector<uint32_t> typesOf(const TResultContainer& c) {
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < listOf(c).Count; ++i) types.push_back(listOf(c).List[i]->type);
    return types;
  }
  // Gives the result of the first check of the type, or -1 if there is none. The verdicts in these
  // tests are 0, 1 and 2, so -1 cannot be taken for one of them.
  static int32_t resultOf(const TResultContainer& c, uint32_t type) {
    for (uint32_t i = 0; i < listOf(c).Count; ++i)
      if (listOf(c).List[i]->type == type) return listOf(c).List[i]->result;
    return -1;
  }

  static constexpr uint64_t kId = 0x1A6E00000000001ull;
  std::shared_ptr<FakeQualityModule> fake;
  helpers_test::Buffers buffers;
  RclHolder input, output;
  TImageQuality step;
};

TEST_F(ImageQualityTest, WhichModuleChecksRun) {
  struct Case {
    const char* json;
    int focusVerdict;
    int focusCalls, glareCalls;
  };
  // The older switch disableFocusCheck yields to imageQa: with both set, focusCheck true still
  // runs the focus. A failed focus stops the glare check on a frame, but not when
  // singleImageProcess is set.
  const std::vector<Case> cases = {
      {"{}", 1, 1, 1},  // no imageQa: focus runs, then glares
      {R"({"processParam":{"imageQa":{"focusCheck":false}}})", 1, 0, 1},
      {R"({"processParam":{"disableFocusCheck":true}})", 1, 0, 1},
      {R"({"processParam":{"disableFocusCheck":true,"imageQa":{"focusCheck":true}}})", 1, 1, 1},
      {R"({"processParam":{"imageQa":{"glaresCheck":false}}})", 1, 1, 0},
      {"{}", 0, 1, 0},  // a failed focus on a frame skips the glare check
      {R"({"processParam":{"singleImageProcess":true}})", 0, 1, 1},
  };
  for (const Case& c : cases) {
    // The counts add up over the life of the fake, so they start from zero for each case.
    fake->calls.clear();
    fake->verdicts[107] = c.focusVerdict;
    output.clear();
    frameChecks(c.json);
    EXPECT_EQ(fake->calls[107], c.focusCalls) << c.json;
    EXPECT_EQ(fake->calls[108], c.glareCalls) << c.json;
    EXPECT_EQ(fake->calls[114], 0) << c.json;
  }
}

// The failed focus ends the checks early, and the list goes out with its single check and the
// module's own result of 0. This differs from the packed list, where a failed glare check that is
// not expected to pass leaves the overall result at 1.
TEST_F(ImageQualityTest, AFailedFocusIsCopiedAsTheModuleMadeIt) {
  fake->verdicts[107] = 0;
  frameChecks("{}");
  ASSERT_EQ(output.list().Count, 1u);
  EXPECT_EQ(typesOf(output.list().List[0]), std::vector<uint32_t>{1});
  EXPECT_EQ(listOf(output.list().List[0]).result, 0);
}

TEST_F(ImageQualityTest, PackedVerdictsAndTheGlareCount) {
  struct Case {
    const char* json;
    int glareVerdict;
    int32_t overall;
  };
  // Both verdicts are always listed, but the overall result follows the checks named in
  // expectedPass. In the third case the focus is expected and passes, so the failed glare check
  // leaves the overall result at 1; in the second the glare check itself is expected and turns it
  // to 0.
  const std::vector<Case> cases = {
      {"{}", 0, 1},  // a failed glare check that nobody expects does not count
      {R"({"processParam":{"imageQa":{"expectedPass":["glaresCheck"]}}})", 0, 0},
      {R"({"processParam":{"imageQa":{"expectedPass":["focusCheck"]}}})", 0, 1},
      {"{}", 1, 1},
  };
  for (const Case& c : cases) {
    fake->verdicts[108] = c.glareVerdict;
    output.clear();
    frameChecks(c.json);
    ASSERT_EQ(output.list().Count, 1u) << c.json;
    // The order is fixed by the order of the commands: focus (type 1) first, glares (type 0)
    // second.
    EXPECT_EQ(typesOf(output.list().List[0]), (std::vector<uint32_t>{1, 0})) << c.json;
    EXPECT_EQ(listOf(output.list().List[0]).result, c.overall) << c.json;
  }
}

TEST_F(ImageQualityTest, GlaresAreReweighedInsideTheInnerFrame) {
  struct Case {
    const char* params;
    TRect glare;
    int32_t verdict;
  };
  // The image is 200 x 100; a margin of 0.1 leaves the frame (20,10)-(180,90).
  const std::vector<Case> cases = {
      {R"({"imgMarginPart":0.1,"maxGlaringPart":0})", {50, 40, 60, 50}, 0},
      {R"({"imgMarginPart":0.1,"maxGlaringPart":0})", {0, 0, 10, 5}, 1},  // in the margin
      {R"({"imgMarginPart":0.1,"maxGlaringPart":0.01})", {50, 40, 60, 50}, 1},  // 100 <= 128
      {R"({"imgMarginPart":0.1,"maxGlaringPart":0.001})", {50, 40, 60, 50}, 0},
  };
  for (const Case& c : cases) {
    // The module itself passes the glare check in every case here, so a verdict of 0 can come from
    // nothing but the reweighing.
    fake->verdicts[108] = 1;
    fake->glares = {c.glare};
    output.clear();
    // The glare check is expected to pass, which makes the overall result follow its verdict. The
    // three braces at the end close imageQa, processParam and the request.
    frameChecks(std::string(R"({"processParam":{"imageQa":{"expectedPass":["glaresCheck"],"glaresCheckParams":)") +
                c.params + "}}}");
    ASSERT_EQ(output.list().Count, 1u) << c.params;
    EXPECT_EQ(resultOf(output.list().List[0], 0), c.verdict) << c.params;
    EXPECT_EQ(listOf(output.list().List[0]).result, c.verdict) << c.params;
  }
}

// The glare check reads the page's first white image, the uncut frame; the
// checks that read its areas work on the page cut out of it. The frame is
// 300 x 200, the page its part (50,40)-(250,140) scaled to 200 x 100: the
// cut image, or before it is made the size the position gives the cut.
TEST_F(ImageQualityTest, GlaresOfTheFrameAreGivenInThePagesCoordinates) {
  struct Case {
    const char* name;
    bool cut, position;
    int32_t width, height;  // the position's size of the cut
    std::vector<TRect> expected;
  };
  // The page starts at (50,40) and is scaled by 1, so {60,50,110,90} becomes {10,10,60,50}. The
  // second area lies outside the page and shrinks to zeros but keeps its place in the list. The
  // third becomes {190,90,240,150} and is cut at the page's edge to {190,90,200,100}.
  const std::vector<TRect> measured = {{60, 50, 110, 90}, {0, 0, 20, 20}, {240, 130, 290, 190}};
  const std::vector<TRect> onPage = {{10, 10, 60, 50}, {0, 0, 0, 0}, {190, 90, 200, 100}};
  // The size of the cut image wins over the position's: with 400 x 300 in the position the areas
  // still come out for 200 x 100. Without a position, or without any size to scale to, the areas
  // stay as the module measured them.
  const std::vector<Case> cases = {
      {"cut page", true, true, 0, 0, onPage},
      {"cut page and the position's size", true, true, 400, 300, onPage},
      {"the position's size alone", false, true, 200, 100, onPage},
      {"no position", true, false, 200, 100, measured},
      {"neither a cut page nor a size", false, true, 0, 0, measured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In a frame of 200 rows, row 160 from the bottom is row 40 from the top, and row 60 is row
    // 140. These corners therefore describe the part (50,40)-(250,140); read from the top they
    // would give a different page.
    TDocumentPosition position{};
    // Rows counted from the frame's bottom.
    position.LeftTop = {50, 160};
    position.RightTop = {250, 160};
    position.RightBottom = {250, 60};
    position.LeftBottom = {50, 60};
    position.Width = c.width;
    position.Height = c.height;
    TResultContainer record{};
    // The record points at the local position, which has to live until runFrameChecks returns. The
    // next round clears the input before it is used again.
    record.result_type = 85;
    record.buf_length = sizeof position;
    record.buffer = reinterpret_cast<uint8_t*>(&position);
    input.clear();
    // The whole frame has to be added before the cut page, because the first image is taken as the
    // one the glares were measured on.
    input.add(buffers.image(300, 200, 5906, 6, 0, true));
    if (c.cut) input.add(buffers.image(200, 100, 5906, 6, 0, true));
    if (c.position) input.add(record);
    fake->verdicts[108] = 0;
    fake->glares = measured;
    output.clear();
    step.runFrameChecks(&input.list(), output, "{}", false);
    ASSERT_EQ(output.list().Count, 1u);
    const TImageQualityCheckList& list = listOf(output.list().List[0]);
    const TImageQualityCheck* glare = nullptr;
    for (uint32_t i = 0; i < list.Count; ++i)
      if (list.List[i]->type == 0) glare = list.List[i];
    ASSERT_NE(glare, nullptr);
    // The records are packed: their members are read into locals first.
    const TAreaArray* areas = glare->areas;
    ASSERT_NE(areas, nullptr);
    const int32_t count = areas->Count;
    ASSERT_EQ(count, static_cast<int32_t>(c.expected.size()));
    for (size_t a = 0; a < c.expected.size(); ++a) {
      const TRect got = areas->List[a], want = c.expected[a];
      EXPECT_EQ((std::vector<int32_t>{got.left, got.top, got.right, got.bottom}),
                (std::vector<int32_t>{want.left, want.top, want.right, want.bottom}))
          << "area " << a;
    }
  }
}

TEST_F(ImageQualityTest, AFailingCommandGivesNotDoneAndNoContainer) {
  // The fake still supplies a passing check with this code, so an empty output shows that the
  // check was thrown away.
  fake->codes[107] = 5;
  frameChecks("{}");
  EXPECT_EQ(step.moduleResult(), 5);  // not done: the glare check is skipped
  EXPECT_EQ(fake->calls[108], 0);
  EXPECT_EQ(output.list().Count, 0u);
  // The focus code 5 is still set, so both commands fail now. With singleImageProcess the glare
  // check runs anyway, moduleResult() gives the later code 7, and a packed list is written that
  // contains no checks.
  fake->codes[108] = 7;
  output.clear();
  frameChecks(R"({"processParam":{"singleImageProcess":true}})");
  EXPECT_EQ(step.moduleResult(), 7);
  ASSERT_EQ(output.list().Count, 1u);
  EXPECT_EQ(listOf(output.list().List[0]).Count, 0u);
}

// An empty holder counts as passed with 1, whereas a container that is not of type 30 is refused
// with an exception instead of being skipped.
TEST_F(ImageQualityTest, OverallResultRefusesOtherTypes) {
  RclHolder holder;
  TResultContainer other{};
  other.result_type = 3;
  holder.add(other);
  EXPECT_THROW(step.overallResult(holder), std::runtime_error);
  RclHolder empty;
  EXPECT_EQ(step.overallResult(empty), 1);
}

// A located page: an image, a document position and the request.
struct LocatedPage {
  // The holder's container points at this object's own position, so a LocatedPage must not be
  // copied or moved while its holder is in use. The document takes up (100,100)-(900,600) of a
  // 1000 x 700 image, with an angle deviation of 3.
  explicit LocatedPage(helpers_test::Buffers& buffers, int32_t ppm, bool withPosition = true) {
    holder.add(buffers.image(1000, 700, 0, 6, 0, true));
    position.LeftTop = {100, 100};
    position.RightTop = {900, 100};
    position.RightBottom = {900, 600};
    position.LeftBottom = {100, 600};
    position.ObjIntAngleDev = 3;
    position.PhysicalDpi = ppm;
    TResultContainer c{};
    c.result_type = 85;
    c.buf_length = sizeof position;
    c.buffer = reinterpret_cast<uint8_t*>(&position);
    if (withPosition) holder.add(c);
  }
  TDocumentPosition position{};
  RclHolder holder;
};

TEST_F(ImageQualityTest, FrameChecksOfTheLocatedDocument) {
  struct Case {
    const char* json;
    int32_t ppm;
    int32_t bounds, perspective, dpi;
  };
  const std::string src = R"("srcImageInfo":{"0":{"width":1000,"height":700}})";
  // PhysicalDpi holds pixels per metre: 5906 x 0.0254 is 150.01 dpi and passes by default, 5905
  // gives 149.99 and fails, and 0 is reported as 2. With a threshold of 100, 4000 (101.6 dpi)
  // passes. The deviation of 3 passes by default and fails against 2. The source size is accepted
  // under key "7" as well as "0". An indent of 15 fails although the margins are 100 pixels, which
  // is 10 % of the width and 14.3 % of the height.
  const std::vector<Case> cases = {
      {"{}", 5906, 0, 1, 1},  // no source size: bounds fail
      {"{}", 5905, 0, 1, 0},
      {"{}", 0, 0, 1, 2},
      {R"({"processParam":{"imageQa":{"dpiThreshold":100}}})", 4000, 0, 1, 1},
      {R"({"processParam":{"imageQa":{"angleThreshold":2}}})", 5906, 0, 0, 1},
      {R"({"processParam":{"srcImageInfo":{"0":{"width":1000,"height":700}}}})", 5906, 1, 1, 1},
      {R"({"processParam":{"srcImageInfo":{"7":{"width":1000,"height":700}}}})", 5906, 1, 1, 1},
      {R"({"processParam":{"srcImageInfo":{"0":{"width":1000,"height":700}},"imageQa":{"documentPositionIndent":15}}})",
       5906, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // doFrameChecks writes its record into the holder it reads from, so each case needs a new
    // page.
    LocatedPage page(buffers, c.ppm);
    step.doFrameChecks(rclhelp::jsonFromStdString(c.json), page.holder);
    auto found = page.holder.findByType(30);
    ASSERT_EQ(found.size(), 1u) << c.json;
    EXPECT_EQ(typesOf(*found.front()), (std::vector<uint32_t>{7, 5, 4, 2})) << c.json;
    EXPECT_EQ(resultOf(*found.front(), 7), 2) << c.json;  // no portrait
    EXPECT_EQ(resultOf(*found.front(), 5), c.bounds) << c.json;
    EXPECT_EQ(resultOf(*found.front(), 4), c.perspective) << c.json;
    EXPECT_EQ(resultOf(*found.front(), 2), c.dpi) << c.json;
  }
}

// The value 0.4 lies below the threshold 0.5, so the check of type 9 fails and appears ahead of
// the other four. Without a document position no record is written at all, even though both
// brightness values are present.
TEST_F(ImageQualityTest, BrightnessCountsOnlyWithBothValuesAndNeedsAPosition) {
  const char* json = R"({"imageInputParam":{"brightnessValue":0.4},"processParam":{"imageQa":{"brightnessThreshold":0.5}}})";
  {
    LocatedPage page(buffers, 5906);
    step.doFrameChecks(rclhelp::jsonFromStdString(json), page.holder);
    auto found = page.holder.findByType(30);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(typesOf(*found.front()), (std::vector<uint32_t>{9, 7, 5, 4, 2}));
    EXPECT_EQ(resultOf(*found.front(), 9), 0);
    EXPECT_EQ(listOf(*found.front()).result, 0);
  }
  {
    LocatedPage page(buffers, 5906, false);
    step.doFrameChecks(rclhelp::jsonFromStdString(json), page.holder);
    EXPECT_TRUE(page.holder.findByType(30).empty());
  }
  // With neither a value nor a threshold the verdict is 2, which is neither a pass nor a failure.
  EXPECT_EQ(step.checkBrightness(rclhelp::jsonFromStdString("{}")).result, 2);
}

TEST_F(ImageQualityTest, MergedPageChecksReplaceByType) {
  RclHolder target;
  // The target holds types 1 and 0, the new record types 0 and 5. The new type 0 takes the old
  // one's place and type 5 goes to the end, giving 1, 0, 5. The failed type 5 brings the merged
  // result to 0, although the target's list began with 1. Both records belong to page 2, so a
  // single record remains.
  target.addOwned(qualityRecord({{1, 1}, {0, 0}}, 1, 2));
  RclHolder fresh;
  fresh.addOwned(qualityRecord({{0, 1}, {5, 0}}, 0, 2));
  step.mergePageChecks(fresh, target, 2);
  auto found = target.findByTypeAndPage(30, 2);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(typesOf(*found.front()), (std::vector<uint32_t>{1, 0, 5}));
  EXPECT_EQ(resultOf(*found.front(), 0), 1);
  EXPECT_EQ(listOf(*found.front()).result, 0);
}

TEST(MergeChecksByType, ReplacesTheFirstOfEachTypeAndAppendsTheRest) {
  // Each check is written as type and result. Three of them (a, c and e) share type 1, which lets
  // the last case show what happens to a second old check of that type.
  TImageQualityCheck a{1, 1}, b{0, 0}, c{1, 0}, d{5, 1}, e{1, 2};
  using List = std::vector<TImageQualityCheck*>;
  struct Case {
    List existing, added, merged;
  };
  const std::vector<Case> cases = {
      {{}, {&a, &b}, {&a, &b}},
      {{&a, &b}, {}, {&a, &b}},
      {{&a, &b}, {&c, &d}, {&c, &b, &d}},
      {{&a, &e}, {&c}, {&c, &e}},  // only the first old check of the type
  };
  // The vectors hold pointers, so the comparison demands the very same check objects and not
  // merely equal values.
  for (const Case& k : cases) EXPECT_EQ(processmanagerdefault::mergeChecksByType(k.existing, k.added), k.merged);
}

// An uncropped image of 100 x 100 with a document position covering the
// given width; list index 3.
void addUncropped(helpers_test::Buffers& buffers, RclHolder& holder, TDocumentPosition& position, int width) {
  // The image and the position share list index 3, which ties them together. The container keeps a
  // pointer to the caller's position, so that object has to outlive the holder's use.
  TResultContainer image = buffers.image(100, 100, 0, 6, 0, true);
  image.result_type = 16;
  image.list_idx = 3;
  holder.add(image);
  position = TDocumentPosition{};
  // The quadrilateral is as high as the image, so its share of the area is width / 100: a width of
  // 84 covers 0.84.
  position.LeftTop = {0, 0};
  position.RightTop = {width, 0};
  position.RightBottom = {width, 100};
  position.LeftBottom = {0, 100};
  position.Width = width;
  TResultContainer c{};
  c.result_type = 85;
  c.buf_length = sizeof position;
  c.buffer = reinterpret_cast<uint8_t*>(&position);
  c.list_idx = 3;
  holder.add(c);
}

TEST_F(ImageQualityTest, DocumentAreaGatesTheElectronicDeviceCheck) {
  struct Case {
    int width;
    const char* json;
    bool approved;
  };
  // Both default limits are exclusive: 84 and 11 are approved, 85 and 10 are not. The limits in
  // the request replace them: a maximum of 95 admits 90, and a minimum of 60 shuts out 50.
  const std::vector<Case> cases = {
      {85, "{}", false}, {84, "{}", true}, {10, "{}", false}, {11, "{}", true}, {50, "{}", true},
      {90, R"({"processParam":{"authParams":{"livenessParams":{"docAreaMaxED":95}}}})", true},
      {50, R"({"processParam":{"authParams":{"livenessParams":{"docAreaMinED":60}}}})", false},
  };
  for (const Case& c : cases) {
    RclHolder holder;
    TDocumentPosition position;
    addUncropped(buffers, holder, position, c.width);
    holder.add(buffers.image(100, 100, 0, 6, 0, true));
    step.approveDocumentArea(holder, rclhelp::jsonFromStdString(c.json));
    ASSERT_EQ(step.documentAreaApproved().count(3), 1u) << c.width;
    EXPECT_EQ(step.documentAreaApproved().at(3), c.approved) << c.width;
    // The measured share is also left in the holder as a record of type 113, whose buffer is a
    // Json::Value. It is written whether or not the area is approved, under the image's list index
    // and with page index 255.
    auto metadata = holder.findByType(113);
    ASSERT_EQ(metadata.size(), 1u);
    EXPECT_EQ(metadata.front()->list_idx, 3u);
    EXPECT_EQ(metadata.front()->page_idx, 255u);
    EXPECT_NEAR((*reinterpret_cast<const Json::Value*>(metadata.front()->buffer))["documentCommonArea"].asDouble(),
                c.width / 100.0, 1e-9);
    fake->calls.clear();
    // Uses the approval stored in the step by approveDocumentArea, so the two calls have to come
    // in this order. A refused area holds back command 115 alone; command 113 still runs.
    step.addImageQaDocLivenessResults(Json::Value(), holder);
    EXPECT_EQ(fake->calls[115], c.approved ? 1 : 0) << c.width;
    EXPECT_EQ(fake->calls[113], 1);
    EXPECT_EQ(fake->calls[112], 0);  // no portrait
  }
}

TEST_F(ImageQualityTest, LivenessAndAdvancedChecksHonourTheFocus) {
  {
    // focusCheck false: runs even after a failed focus.
    RclHolder holder;
    holder.add(buffers.image(100, 100, 0, 6, 0, true));
    // The page carries a failed focus (type 1, result 0), the verdict that normally holds back the
    // later checks.
    holder.addOwned(qualityRecord({{1, 0}}, 0));
    step.addImageQaDocLivenessResults(rclhelp::jsonFromStdString(R"({"processParam":{"imageQa":{"focusCheck":false}}})"),
                                      holder);
    EXPECT_EQ(fake->calls[113], 1);
    // With the focus check on, the failed focus counts again and the command is not sent, so the
    // count stays at 1. The counts are not cleared anywhere in this test.
    step.addImageQaDocLivenessResults(rclhelp::jsonFromStdString(R"({"processParam":{"imageQa":{"focusCheck":true}}})"),
                                      holder);
    EXPECT_EQ(fake->calls[113], 1);
  }
  {
    // Advanced checks on a page without a focus verdict are skipped.
    RclHolder holder;
    holder.add(buffers.image(100, 100, 0, 6, 0, true));
    const Json::Value request = rclhelp::jsonFromStdString(R"({"processParam":{"imageQa":{"moireCheck":true}}})");
    // Still 1: this page has no focus verdict, and the advanced check does not treat a missing
    // verdict as a pass.
    step.addImageQaExtendedResult(request, holder);
    EXPECT_EQ(fake->calls[113], 1);
    // Once a passed focus is present the command runs, and its check of type 6 is merged into the
    // page's existing record instead of forming a second one.
    holder.addOwned(qualityRecord({{1, 1}}, 1));
    step.addImageQaExtendedResult(request, holder);
    EXPECT_EQ(fake->calls[113], 2);
    auto found = holder.findByType(30);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(typesOf(*found.front()), (std::vector<uint32_t>{1, 6}));
  }
}

TEST_F(ImageQualityTest, OcclusionNeedsAPortraitRectangle) {
  // Puts the test descriptions of documents 101 and 102 in place for the length of this test. The
  // portrait rectangle is looked up there through the candidate's id.
  helpers_test::ScopedDescriptions descriptions;
  struct Case {
    int32_t id;  // 101 lists a portrait rectangle and asks for the photo-replacement check
    const char* json;
    int calls;
    size_t masks;
    bool verdict;
  };
  // Document 102 has no portrait rectangle, so even photoReplaceForceRun does not start the
  // command. Document 101 needs the mask for its photo-replacement check, so the command runs with
  // occlusionCheck off too; then the mask is kept and the verdict is dropped.
  const std::vector<Case> cases = {
      {102, R"({"processParam":{"imageQa":{"occlusionCheck":true},"photoReplaceForceRun":true}})", 0, 0, false},
      {101, R"({"processParam":{"imageQa":{"occlusionCheck":true}}})", 1, 1, true},
      {101, R"({"processParam":{"imageQa":{"occlusionCheck":false}}})", 1, 1, false},
  };
  for (const Case& c : cases) {
    fake->calls.clear();
    RclHolder in, out;
    in.add(buffers.image(100, 100, 0, 6, 0, true));
    in.add(buffers.candidate(c.id));
    // Both holders are written to: the mask goes into the input, and the verdict is found in the
    // input and in the output.
    step.addImageQaDocOcclusionResult(rclhelp::jsonFromStdString(c.json), in, out);
    EXPECT_EQ(fake->calls[116], c.calls) << c.id << c.json;
    EXPECT_EQ(in.findByType(115).size(), c.masks) << c.json;
    EXPECT_EQ(out.findByType(30).size(), c.verdict ? 1u : 0u) << c.json;
    EXPECT_EQ(in.findByType(30).size(), c.verdict ? 1u : 0u) << c.json;
  }
}

// A two-document image: positions of the format and chosen candidates.
struct TwoDocuments {
  // The containers point into the positions array of this object, so it has to stay where it was
  // built. List index 1 on both positions and both candidates places the two documents on the same
  // image.
  TwoDocuments(helpers_test::Buffers& buffers, int32_t format, int32_t firstId, int32_t secondId) {
    for (auto& p : positions) p.docFormat = format;
    for (auto& p : positions) {
      TResultContainer c{};
      c.result_type = 85;
      c.buf_length = sizeof p;
      c.buffer = reinterpret_cast<uint8_t*>(&p);
      c.list_idx = 1;
      holder.add(c);
    }
    for (int32_t id : {firstId, secondId}) {
      TResultContainer c = buffers.candidate(id);
      c.list_idx = 1;
      holder.add(c);
    }
  }
  TDocumentPosition positions[2]{};
  RclHolder holder;
};

TEST_F(ImageQualityTest, DocumentSideStatus) {
  helpers_test::ScopedDescriptions descriptions;
  {
    // The same pair of documents gives 0 with format 0 and 2 with format 2, so the format takes
    // part in the answer and not just the pair.
    TwoDocuments two(buffers, 0, 101, 102);
    EXPECT_EQ(step.getDocumentSideStatus(two.holder, 1), 0);
    EXPECT_EQ(step.getDocumentSideStatus(two.holder, 2), 2);  // nothing on that image
  }
  {
    TwoDocuments spread(buffers, 2, 101, 102);
    EXPECT_EQ(step.getDocumentSideStatus(spread.holder, 1), 2);
    // With the same format, 7 in place of 102 breaks the pair and the status falls back to 0.
    TwoDocuments unpaired(buffers, 2, 101, 7);
    EXPECT_EQ(step.getDocumentSideStatus(unpaired.holder, 1), 0);
  }
}

TEST(QualityChecker, CameraBlackListMatchesCaseSensitively) {
  TQualityChecker checker;
  checker.loadFromText(R"({"camerasBlackList":["Virtual","Capture"]})");
  ASSERT_EQ(checker.blackList(), (std::set<std::string>{"Capture", "Virtual"}));
  // The request lists two cameras and names c2 as the current one. The label under test belongs to
  // c2, so a checker that simply took the first camera would see "Front" and never match.
  auto request = [](const std::string& label) {
    return rclhelp::jsonFromStdString(R"({"metadata":{"currentCameraInfo":{"cameraID":"c2"},"cameraState":[)"
                                      R"({"cameraID":"c1","label":"Front"},{"cameraID":"c2","label":")" +
                                      label + R"("}]}})");
  };
  struct Case {
    std::string label;
    int32_t answer;
    bool marked;
  };
  // An entry matches anywhere inside the label: "Capture" is found in "USBCapture2", but "Virtual"
  // is not found in the lower-case name. A match and a miss both return 0, so the marks on the
  // element are what tells them apart.
  const std::vector<Case> cases = {
      {"OBS Virtual Camera", 0, true}, {"obs virtual camera", 0, false}, {"USBCapture2", 0, true},
      {"Rear", 0, false},              {"", 2, false},
  };
  for (const Case& c : cases) {
    TAuthenticityImageElement element{};
    // Starts as passed, so a match has to change it to 0 and a miss has to leave it at 1.
    element.ElementResult = 1;
    EXPECT_EQ(checker.checkMetadata(request(c.label), element), c.answer) << c.label;
    EXPECT_EQ(element.ElementResult, c.marked ? 0 : 1) << c.label;
    EXPECT_EQ(element.ElementDiagnose, c.marked ? 2 : 0) << c.label;
    EXPECT_EQ(element.ElementType, c.marked ? 40 : 0) << c.label;
  }
  // Requests that do not name a current camera give 2, the answer for a check that could not be
  // made.
  TAuthenticityImageElement element{};
  EXPECT_EQ(checker.checkMetadata(rclhelp::jsonFromStdString(R"({"metadata":{"cameraState":[]}})"), element), 2);
  EXPECT_EQ(checker.checkMetadata(rclhelp::jsonFromStdString(
                                      R"({"metadata":{"currentCameraInfo":{"cameraID":""},"cameraState":[]}})"),
                                  element),
            2);
  // No list, or a malformed one, checks nothing.
  for (const char* text : {"", "{", R"({"camerasBlackList":"Virtual"})", R"({"camerasBlackList":[]})"}) {
    // A string where an array belongs is not taken as a list of one entry, and broken text leaves
    // the list empty without an exception.
    TQualityChecker empty;
    empty.loadFromText(text);
    EXPECT_TRUE(empty.blackList().empty()) << text;
  }
}

}  // namespace

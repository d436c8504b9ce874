// Scenario completion on stub steps, the light choice and the time-outs on a
// fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/LogCapture.h"
#include "procmgr/scenario/Completion.h"
#include "procmgr/scenario/StepTypeNames.h"
#include "support/FakeStepModule.h"

namespace {

using processmanagerdefault::TSDKProcessingClass;
using scenario::LightRequirement;
using scenario::StepList;
using tavrin_test::ScopedFakeModule;

// A step whose answers are fixed by its constructor, so that the completion rules can be tested on
// any mix of initialised, done and page-done without processing an image.
class StubStep : public TSDKProcessingClass {
 public:
  StubStep(int type, bool initialised, bool done, bool pageDone, std::vector<uint32_t> lights = {6},
           bool optional = false)
      : type_(type), lights_(std::move(lights)), optional_(optional) {
    // These three flags belong to the base class, so they are assigned in the body; a member
    // initialiser list cannot name inherited members.
    initialized_ = initialised;
    done_ = done;
    pageDone_ = pageDone;
  }
  int getStepType() const override { return type_; }
  bool isPageDone() const override { return pageDone_; }
  // Returns the preset flag and changes nothing, so a step built as not initialised stays that way
  // even if init is called.
  bool init(const TResultContainerList*, const char*) override { return initialized_; }
  bool isFinished(const ProcessParams&) const override { return done_; }
  bool needsProcessing(const ProcessParams&, const TResultContainerList*) const override { return false; }
  std::vector<uint32_t> getRequiredLights() const override { return lights_; }
  bool hasOptionalRequirements() const override { return optional_; }

 private:
  int type_;
  std::vector<uint32_t> lights_;
  bool optional_;
};

// No test deletes a stub after handing it over. A raw pointer kept aside, such as docType further
// down, is to be used only while its list is alive.
StepList stubs(const std::vector<StubStep*>& steps) {
  StepList list;
  for (StubStep* step : steps) list.emplace_back(step);
  return list;
}

TEST(Completion, ScenarioPartsWithTheHologramRule) {
  struct Case {
    int32_t id;
    int option;
    std::vector<int> required;
    std::vector<int> alternatives;
  };
  // Option 0 means that none is set. Scenario 15 gains part 17 with option 29 or 16 and lacks it
  // without them, but the option does not add it everywhere: scenarios 1 and 18 stay without it
  // under option 29. The unknown identifier 99 yields two empty lists.
  const Case cases[] = {
      {15, 29, {6, 8, 4, 15, 18, 17}, {}}, {15, 16, {6, 8, 4, 15, 18, 17}, {}}, {15, 0, {6, 8, 4, 15, 18}, {}},
      {1, 29, {}, {1}},                    {3, 16, {17}, {5}},                  {5, 0, {6}, {}},
      {7, 0, {}, {1, 5, 9}},               {11, 0, {5}, {1, 8}},                {13, 16, {8, 4, 17}, {}},
      {14, 0, {14}, {8}},                  {22, 0, {}, {8}},                    {24, 0, {13}, {}},
      {25, 0, {5, 4}, {}},                 {18, 29, {}, {}},                    {99, 0, {}, {}},
  };
  for (const Case& c : cases) {
    ProcessParams params;
    if (c.option != 0) params.setOption(c.option, true);
    const auto parts = scenario::getScenarioParts(c.id, params);
    EXPECT_EQ(parts.required, c.required) << c.id;
    EXPECT_EQ(parts.alternatives, c.alternatives) << c.id;
  }
}

TEST(Completion, FinishingTestOnStubSteps) {
  ProcessParams liveness;
  liveness.setOption(29, true);
  {
    // FullAuth names the first required part that is not done.
    StepList steps = stubs({new StubStep(6, true, true, false), new StubStep(8, true, true, false),
                            new StubStep(4, true, false, false), new StubStep(17, true, false, false)});
    // Filled beforehand to show that the call replaces the old content and does not append to it.
    std::vector<int> missing{99};
    tavrin_test::LogCapture log;
    EXPECT_FALSE(scenario::getMissingParts(15, liveness, steps, missing));
    EXPECT_EQ(log.count("not ready part: barcode2d"), 1u);
    // Scenario 15 with option 29 requires 6, 8, 4, 15, 18 and 17. Steps 6 and 8 are done, and 15
    // and 18 have no step in the list and so are not reported, which leaves 4 and 17. Being done
    // is enough here, although no stub is page-done.
    EXPECT_EQ(missing, (std::vector<int>{4, 17}));
    // The given parts must cover everything missing: 4 alone leaves 17 open, while both pass in
    // either order.
    EXPECT_FALSE(scenario::onlyPartsMissing({4}, 15, liveness, steps));
    EXPECT_TRUE(scenario::onlyPartsMissing({17, 4}, 15, liveness, steps));
    EXPECT_FALSE(scenario::onlyPartsMissing({}, 15, liveness, steps));
  }
  StepList none;
  EXPECT_TRUE(scenario::isProcessFinished(18, ProcessParams(), none, false)) << "Capture";
  EXPECT_TRUE(scenario::isProcessFinished(77, ProcessParams(), none, false)) << "unknown identifier";
  // Identifier 0 differs from an unknown one: it is not finished even with nothing to wait for,
  // and the list of missing parts is left as it was.
  EXPECT_FALSE(scenario::isProcessFinished(0, ProcessParams(), none, false));
  std::vector<int> untouched{5};
  EXPECT_FALSE(scenario::getMissingParts(0, ProcessParams(), none, untouched));
  EXPECT_EQ(untouched, std::vector<int>{5});
  EXPECT_TRUE(scenario::onlyPartsMissing({}, 18, ProcessParams(), none)) << "nothing missing";

  // MrzOrLocate: the page-done MRZ step settles it.
  StepList mrzOrLocate = stubs({new StubStep(1, true, true, true), new StubStep(5, true, false, false),
                                new StubStep(9, true, false, false)});
  EXPECT_TRUE(scenario::isProcessFinished(7, ProcessParams(), mrzOrLocate, false));
  // Needed steps that are not initialised are not waited for.
  StepList uninitialised = stubs({new StubStep(1, false, false, false), new StubStep(5, false, false, false)});
  EXPECT_TRUE(scenario::isProcessFinished(8, ProcessParams(), uninitialised, false));
  EXPECT_TRUE(scenario::isProcessFinished(7, ProcessParams(), uninitialised, false));

  // Ocr: text recognition not page done, but its related document type step
  // done and not page done.
  auto* docType = new StubStep(6, true, true, false);
  auto* ocr = new StubStep(8, true, false, false);
  // The link is set on the text step, pointing at the document type step, because it is the text
  // step's own completion that may lean on the other.
  ocr->setRelatedSteps({docType});
  StepList related = stubs({docType, ocr});
  EXPECT_TRUE(scenario::isProcessFinished(4, ProcessParams(), related, false));
  // Only this flag changes between the two checks, which shows that the related step's done state
  // decided the first one.
  docType->setDone(false);
  EXPECT_FALSE(scenario::isProcessFinished(4, ProcessParams(), related, false));

  // The pipeline's time-out command ends any scenario.
  ScopedFakeModule timeout({12214});
  // The last argument of isProcessFinished says whether the time-out counts. With an answer of 1
  // the scenario ends only when that argument is true, and with an answer of 0 the argument alone
  // does not end it.
  timeout.fake->setAnswer(12214, 1);
  EXPECT_TRUE(scenario::isProcessFinished(4, ProcessParams(), related, true));
  EXPECT_TRUE(scenario::isProcessFinished(0, ProcessParams(), related, true));
  EXPECT_FALSE(scenario::isProcessFinished(4, ProcessParams(), related, false));
  timeout.fake->setAnswer(12214, 0);
  EXPECT_FALSE(scenario::isProcessFinished(4, ProcessParams(), related, true));
}

TEST(Completion, LightRequirementsAndChoice) {
  StepList steps = stubs({new StubStep(15, true, false, false, {6, 128}), new StubStep(8, true, false, false, {6}),
                          new StubStep(4, true, false, false, {6}), new StubStep(1, true, false, false, {6}, true)});
  const auto requirements = scenario::getLightRequirements(steps, {15, 8, 4, 1});
  // The first number is 1 for a step with optional requirements and 0 otherwise. Steps 8 and 4
  // both ask for light 6 and merge into one entry, while step 1 keeps its own because it is
  // optional. The result is sorted and does not follow the order of the steps.
  const std::vector<LightRequirement> expected = {{0, {6}}, {0, {6, 128}}, {1, {6}}};
  EXPECT_EQ(requirements, expected);
  EXPECT_TRUE(scenario::getLightRequirements(steps, {}).empty());
  EXPECT_TRUE(scenario::getLightRequirements(StepList(), {1}).empty());

  struct Case {
    std::vector<LightRequirement> given;
    LightRequirement chosen;
  };
  // In these cases a mandatory requirement beats an optional one. Between two mandatory ones the
  // shorter light list wins, between two optional ones the longer, and at equal length the one
  // given first is kept. No requirements at all give a mandatory entry without lights.
  const Case cases[] = {
      {{{0, {6, 128}}, {0, {6}}}, {0, {6}}},
      {{{0, {24}}}, {0, {24}}},
      {{}, {0, {}}},
      {{{1, {6}}, {0, {0x4000006}}}, {0, {0x4000006}}},
      {{{1, {6}}, {1, {6, 128}}}, {1, {6, 128}}},
      {{{0, {128}}, {0, {24}}}, {0, {128}}},
  };
  for (const Case& c : cases) EXPECT_EQ(scenario::chooseLights(c.given), c.chosen);
}

Json::Value request(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  // An ASSERT macro returns without a value and so cannot be used in a function that returns one.
  // A text that does not parse marks the test as failed, and the test runs on.
  EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors));
  return value;
}

TEST(Completion, TimeoutsOnAFakeClock) {
  int64_t now = 1000;
  // The clock captures now by reference, so adding to the variable is what lets time pass; nothing
  // here sleeps.
  ProcessTimers timers([&] { return now; });
  EXPECT_FALSE(isTimedOut(timers));
  EXPECT_TRUE(timers.timers.empty()) << "the test is a query: no timer is created";

  // Every timer runs from the request; the liveness timer masks the others.
  setTimeouts(timers, request(R"({"processParam": {"timeout": 5000, "timeoutLiveness": 0}})"));
  ASSERT_EQ(timers.timers.size(), 4u);
  now += 6000;
  EXPECT_FALSE(isTimedOut(timers)) << "the running liveness timer without a time-out";

  // A new frame: the pipeline stops the timers; the frame's request sets
  // the time-outs again and only the overall timer restarts.
  timers.stopAll();
  // stopAll clears the limits too, so a request has to set them again before a restarted timer can
  // run out.
  EXPECT_EQ(timers.timers.at(kTimerOverall).timeoutMs, 0);
  setTimeouts(timers, request(R"({"processParam": {"timeout": 5000}})"));
  startOverallTimer(timers);
  // The overall timer restarted at 7000. The checks fall at 11999, 12000 and 12001, and only the
  // last is past the limit, since the elapsed time must exceed 5000 and not just reach it.
  now += 4999;
  EXPECT_FALSE(isTimedOut(timers));
  now += 1;
  EXPECT_FALSE(isTimedOut(timers)) << "5000 ms elapsed is not yet past 5000";
  now += 1;
  EXPECT_TRUE(isTimedOut(timers)) << "five seconds of running time";

  // Forced until the next request.
  timers.stopAll();
  // Takes effect with every timer stopped, so it does not depend on elapsed time; the next
  // setTimeouts call lifts it.
  forceTimeout(timers);
  EXPECT_TRUE(isTimedOut(timers));
  setTimeouts(timers, request(R"({"processParam": {"timeout": "5000"}})"));
  EXPECT_FALSE(isTimedOut(timers));
  EXPECT_EQ(timers.timers.at(kTimerOverall).timeoutMs, 0) << "not a number: no time-out";
  setTimeouts(timers, request(R"({"processParam": {"timeout": 5000.9}})"));
  EXPECT_EQ(timers.timers.at(kTimerOverall).timeoutMs, 5000) << "read as an integer, the fraction cut";

  // The liveness time-out alone decides while its timer runs.
  setTimeouts(timers, request(R"({"processParam": {"timeoutLiveness": 100}})"));
  // Setting a limit does not start a timer that stopAll has stopped, so it is started here; 101 ms
  // then exceeds the limit of 100.
  startTimer(timers, kTimerLiveness);
  now += 101;
  EXPECT_TRUE(isTimedOut(timers));

  // The document type timer restarts only when forced or stopped.
  ProcessTimers docType([&] { return now; });
  restartDocTypeTimer(docType, false);
  const int64_t started = docType.timers.at(kTimerFirstDocType).startMs;
  // The clock has to move between the calls, or an unwanted restart would store the same start
  // time and go unnoticed.
  now += 10;
  restartDocTypeTimer(docType, false);
  EXPECT_EQ(docType.timers.at(kTimerFirstDocType).startMs, started);
  restartDocTypeTimer(docType, true);
  EXPECT_EQ(docType.timers.at(kTimerFirstDocType).startMs, now);
  startFirstDetectTimer(docType);
  EXPECT_TRUE(docType.timers.at(kTimerFirstDetect).running);

  EXPECT_EQ(getTimeoutName(0), "timeoutFromFirstDetect");
  EXPECT_EQ(getTimeoutName(3), "timeout");
  EXPECT_EQ(getTimeoutName(9), "");
}

TEST(Completion, ProcessingFinishedAndNames) {
  Json::Value value = request(R"({"other": 1})");
  EXPECT_EQ(getProcessingFinished(value), 0);
  makeProcessingFinishedJson(value);
  // The whole value is replaced, not extended: the member "other" is gone afterwards.
  EXPECT_EQ(value, request(R"({"ProcessingFinished": 0})"));
  EXPECT_EQ(getProcessingFinished(request(R"({"ProcessingFinished": 2})")), 2);
  EXPECT_EQ(getProcessingFinished(request(R"({"ProcessingFinished": true})")), 1);

  struct Case {
    int type;
    const char* name;
  };
  // The numbering has gaps, so callers must expect an empty name for types inside the range, such
  // as 7 or 14, as well as beyond it.
  const Case cases[] = {{0, ""},  {1, "mrz"}, {7, ""},  {9, ""}, {12, "imageQA"},
                        {14, ""}, {16, ""},   {17, "holograms"}, {18, "correctPhotoPosition"}, {40, ""}};
  for (const Case& c : cases) EXPECT_EQ(getStepTypeName(c.type), c.name) << c.type;
  EXPECT_EQ(getStepTypeNames().size(), 17u);
  // Equal addresses show that the table is handed out by reference and not built anew for each
  // call.
  EXPECT_EQ(&getStepTypeNames(), &getStepTypeNames());

  std::string text = "{\"kept\": 1}";
  EXPECT_EQ(loadDbJsonText(text), "{\"kept\": 1}") << "a text already read is not read again";
}

}  // namespace

// The authenticity and hologram steps and the operations around them,
// against a fake dispatcher, hologram module and invisible-information
// module.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/AuthenticityElements.h"

#include "helpers/HelperFixtures.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/json_utils.h"
#include "procmgr/steps/AuthenticityOps.h"
#include "procmgr/steps/Steps.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"

using common::container::RclHolder;
using namespace processmanagerdefault;

namespace {

// An owned authenticity record with one check of the type whose elements
// carry the diagnoses.
TResultContainer authenticityRecord(int32_t checkType, int32_t result, const std::vector<uint16_t>& diagnoses) {
  auto* list = new TAuthenticityCheckList{1, results::NewArray<TAuthenticityCheckResult*>(1)};
  auto* check = new TAuthenticityCheckResult{checkType, result, static_cast<int32_t>(diagnoses.size()), nullptr};
  check->List = results::NewArray<void*>(diagnoses.size());
  const AuthenticityElementKind kind = AuthenticityElementKindOf(checkType);
  const bool general = kind == AuthenticityElementKind::General || kind == AuthenticityElementKind::None;
  for (size_t i = 0; i < diagnoses.size(); ++i) {
    if (!general) {
      check->List[i] = authtest::NewElementFor(checkType, static_cast<uint16_t>(result), diagnoses[i]);
      continue;
    }
    auto* element = new TAuthenticityElement{};
    element->ElementResult = static_cast<uint16_t>(result);
    element->ElementDiagnose = diagnoses[i];
    element->ElementType = 7;
    check->List[i] = element;
  }
  list->List[0] = check;
  TResultContainer c{};
  c.result_type = 20;
  c.buf_length = 12;
  c.buffer = reinterpret_cast<uint8_t*>(list);
  return c;
}

class FakeAuthModules : public moduleprocessgl::IProcessFunction {
 public:
  FakeAuthModules() : IProcessFunction(commands({13500, 13501, 13502, 13503, 13505, 13508, 1703, 1704})) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
              char** text) override {
    ++calls[command];
    lastTypes.clear();
    for (uint32_t i = 0; input && input->List && i < input->Count; ++i) lastTypes.push_back(input->List[i].result_type);
    produced.clear();
    if (withCheck) produced.addOwned(authenticityRecord(checkType, 1, diagnoses));
    if (output) *output = withOutput ? &produced.list() : nullptr;
    if (text) *text = reply.empty() ? nullptr : reply.data();
    return codes.count(command) ? codes[command] : 0;
  }
  std::map<int, int> calls, codes;
  bool withOutput = true, withCheck = true;
  int32_t checkType = 0x40;
  std::vector<uint16_t> diagnoses = {0};
  std::string reply;
  RclHolder produced;
  std::vector<uint32_t> lastTypes;

 private:
  static std::vector<moduleprocessgl::eProcessGlCommands> commands(const std::vector<int>& list) {
    std::vector<moduleprocessgl::eProcessGlCommands> out;
    for (int c : list) out.push_back(static_cast<moduleprocessgl::eProcessGlCommands>(c));
    return out;
  }
};

class AuthenticityStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = std::make_shared<FakeAuthModules>();
    common::modularity::ModuleOrchestrator::Instance().Register(fake, kId, "FakeAuthModules", {});
  }
  void TearDown() override { common::modularity::ModuleOrchestrator::Instance().Unregister(kId); }

  static const TAuthenticityCheckResult* checkOf(RclHolder& holder, int32_t type) {
    for (TResultContainer* c : holder.findByType(20)) {
      const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(c->buffer);
      for (int32_t i = 0; i < list->Count; ++i)
        if (list->List[i]->Type == type) return list->List[i];
    }
    return nullptr;
  }
  static const TAuthenticityElement& elementOf(const TAuthenticityCheckResult& check, int32_t i = 0) {
    return *static_cast<const TAuthenticityElement*>(check.List[i]);
  }

  static constexpr uint64_t kId = 0xA07E000000000001ull;
  std::shared_ptr<FakeAuthModules> fake;
  helpers_test::Buffers buffers;
};

TEST_F(AuthenticityStepsTest, TheDispatcherNeedsAUsableFirstImage) {
  TAuthenticity step;
  ASSERT_TRUE(step.init(nullptr, nullptr));
  std::vector<TResultContainer> records = {buffers.image(10, 10, 0), buffers.image(10, 10, 0)};
  records[0].buffer = nullptr;  // the first raw image has no buffer
  TResultContainerList list{2, records.data()};
  RclHolder output;
  EXPECT_EQ(step.Process(&list, "{}", output), 1);
  EXPECT_EQ(fake->calls[13501], 0);
  EXPECT_EQ(step.Process(nullptr, "{}", output), 1);
  EXPECT_FALSE(step.isDone());
}

TEST_F(AuthenticityStepsTest, RetryBudgetAndMergedDispatcherResults) {
  struct Case {
    int32_t budget;
    int code;
    bool withOutput;
    std::vector<int> answers;  // per frame
    std::vector<bool> done;
  };
  const std::vector<Case> cases = {
      {0, 0, true, {0}, {true}},
      {0, 3, true, {0}, {true}},  // no retries: completes with what the input carried
      {2, 3, true, {3, 3, 0}, {false, false, true}},
      {1, 0, false, {0, 0}, {false, true}},
  };
  for (const Case& c : cases) {
    TAuthenticity step;
    step.setRetryBudget(c.budget);
    step.init(nullptr, nullptr);
    fake->codes[13501] = c.code;
    fake->withOutput = c.withOutput;
    TResultContainer image = buffers.image(10, 10, 0, 6, 0, true);
    TResultContainerList list{1, &image};
    RclHolder output;
    for (size_t frame = 0; frame < c.answers.size(); ++frame) {
      EXPECT_EQ(step.Process(&list, "{}", output), c.answers[frame]) << c.budget << " " << frame;
      EXPECT_EQ(step.isDone(), c.done[frame]) << c.budget << " " << frame;
    }
    // Once done, whatever the dispatcher returned is merged.
    EXPECT_EQ(checkOf(output, 0x40) != nullptr, c.withOutput) << c.budget;
  }
}

TEST_F(AuthenticityStepsTest, CameraImagesReplaceRawImagesOfTheirLight) {
  RclHolder source;
  TResultContainer white = buffers.image(10, 10, 0, 6, 3);
  TResultContainer uv = buffers.image(10, 10, 0, 128, 3);
  TResultContainer eos = buffers.image(20, 20, 0, 6, 3);
  eos.result_type = 23;
  eos.list_idx = 2;
  TResultContainer ir = buffers.image(10, 10, 0, 24, 3);
  TResultContainer text{};
  text.result_type = 3;
  for (const TResultContainer& c : {white, uv, eos, ir, text}) source.add(c);
  RclHolder target;
  selectAuthenticityImages(source, target);
  ASSERT_EQ(target.list().Count, 4u);
  const TResultContainer& first = target.list().List[0];
  EXPECT_EQ(first.result_type, 1u);
  EXPECT_EQ(first.light, 6u);
  EXPECT_EQ(first.page_idx, 0u);
  EXPECT_EQ(first.list_idx, 0u);
  EXPECT_EQ(+first.buffer, +eos.buffer);
  EXPECT_EQ(+target.list().List[1].buffer, +uv.buffer);
  EXPECT_EQ(target.list().List[2].light, 24u);
  EXPECT_EQ(target.list().List[3].result_type, 3u);
}

TEST_F(AuthenticityStepsTest, UnsuitableConditionsDiagnose) {
  struct Case {
    const char* status;
    uint16_t diagnose;
  };
  const std::vector<Case> cases = {
      {R"({"unsuitableConditions":true})", 160},
      {R"({"lightBackground":true})", 160},
      {R"({"lightBackground":true,"dullPaperDetected":true})", 53},
      {R"({"lightBackground":true,"whiteUVBadDiff":true})", 161},
      {R"({"whiteUVBadDiff":true,"dullPaperDetected":true})", 161},
  };
  for (const Case& c : cases) {
    RclHolder holder;
    holder.add(buffers.image(40, 30, 0, 6, 2, true));
    EXPECT_EQ(addUnsuitableConditionsResult(rclhelp::jsonFromStdString(c.status), holder), 0);
    auto found = holder.findByTypeAndPage(20, 2);
    ASSERT_EQ(found.size(), 1u) << c.status;
    const TAuthenticityCheckResult* uv = checkOf(holder, 1);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->Result, 0);
    ASSERT_EQ(uv->Count, 1);
    EXPECT_EQ(elementOf(*uv).ElementDiagnose, c.diagnose) << c.status;
    EXPECT_EQ(elementOf(*uv).ElementRect.right, 39);
    EXPECT_EQ(elementOf(*uv).ElementRect.bottom, 29);
  }
}

// An authenticity record holding an image-pattern check with one element.
TResultContainer patternRecord(int32_t result, uint32_t light, uint32_t percent, bool withUv) {
  auto* list = new TAuthenticityCheckList{withUv ? 2 : 1, results::NewArray<TAuthenticityCheckResult*>(withUv ? 2 : 1)};
  auto* pattern = new TAuthenticityCheckResult{4, result, 1, results::NewArray<void*>(1)};
  auto* element = new TAuthenticityImageElement{};
  element->ElementResult = static_cast<uint16_t>(result);
  element->LightIndex = light;
  element->PercentValue = percent;
  pattern->List[0] = element;
  int32_t at = 0;
  if (withUv) {
    auto* uv = new TAuthenticityCheckResult{1, 1, 1, results::NewArray<void*>(1)};
    auto* e = new TAuthenticityElement{};
    e->ElementResult = 1;
    uv->List[0] = e;
    list->List[at++] = uv;
  }
  list->List[at] = pattern;
  TResultContainer c{};
  c.result_type = 20;
  c.buf_length = 12;
  c.buffer = reinterpret_cast<uint8_t*>(list);
  c.page_idx = 1;
  return c;
}

TEST_F(AuthenticityStepsTest, DullPaperMarkUnlessUltravioletPatternsAreConfirmed) {
  struct Case {
    const char* name;
    int32_t patternResult;
    uint32_t light, percent;
    bool withUv;
    bool marked;
  };
  const std::vector<Case> cases = {
      {"confirmed ultraviolet pattern", 1, 128, 40, true, false},
      {"ultraviolet pattern without a value", 1, 128, 0, true, true},
      {"white pattern", 1, 6, 40, true, true},
      {"failed pattern", 0, 128, 40, true, true},
      {"no ultraviolet check: a new one", 1, 6, 40, false, true},
  };
  for (const Case& c : cases) {
    RclHolder holder;
    holder.addOwned(patternRecord(c.patternResult, c.light, c.percent, c.withUv));
    markDullPaper(holder);
    const TAuthenticityCheckResult* uv = checkOf(holder, 1);
    if (!c.withUv && !c.marked) {
      EXPECT_EQ(uv, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(uv, nullptr) << c.name;
    EXPECT_EQ(uv->Result, c.marked ? 0 : 1) << c.name;
    EXPECT_EQ(elementOf(*uv).ElementDiagnose, c.marked ? 53 : 0) << c.name;
    EXPECT_EQ(holder.findByTypeAndPage(20, 1).size(), 1u) << c.name;
  }
  RclHolder nothing;
  markDullPaper(nothing);
  EXPECT_EQ(nothing.list().Count, 0u);
}

TEST_F(AuthenticityStepsTest, IpiRequestWithAndWithoutDescription) {
  TResultContainer image = buffers.image(10, 10, 0, 6, 0, true);
  TResultContainerList list{1, &image};
  fake->reply = R"({"ipi":1})";
  RclHolder withDescription, without;
  std::string text;
  EXPECT_EQ(runIpiRequest(&list, R"({"document":{"id":5}})", withDescription, text), 0);
  EXPECT_EQ(fake->calls[1703], 1);
  EXPECT_EQ(text, R"({"ipi":1})");
  EXPECT_NE(checkOf(withDescription, 0x40), nullptr);
  EXPECT_EQ(runIpiRequest(&list, "{}", without, text), 0);
  EXPECT_EQ(fake->calls[1704], 1);
  EXPECT_EQ(without.list().Count, 1u);
  EXPECT_TRUE(without.isOwned(without.list().List[0]));
}

TEST_F(AuthenticityStepsTest, FinalChecksOnlyForAChosenDocument) {
  RclHolder holder;
  runFinalAuthenticityChecks(holder, Json::Value(Json::objectValue));
  EXPECT_EQ(fake->calls[13508], 0);
  holder.add(buffers.candidate(101));
  Json::Value params(Json::objectValue);
  params["x"] = 1;
  EXPECT_EQ(runFinalAuthenticityChecks(holder, params), 0);
  EXPECT_EQ(fake->calls[13508], 1);
  EXPECT_EQ(fake->lastTypes, (std::vector<uint32_t>{43, 51}));
}

TEST_F(AuthenticityStepsTest, HologramFramesLightsAndVerdicts) {
  TResultContainer holo = buffers.image(10, 10, 0, 0x4000006, 0, true);
  TResultContainerList list{1, &holo};
  {
    TAuthHoloCheckOnFace step;
    RclHolder output;
    EXPECT_EQ(step.process(&list, output, rclhelp::jsonFromStdString(R"({"forceHologramCapture":true})")), 0);
    EXPECT_EQ(fake->calls[13503], 0);
    EXPECT_EQ(step.getRequiredLights(), std::vector<uint32_t>{0x4000006});
  }
  struct Case {
    std::vector<uint16_t> diagnoses;
    std::string reply;
    int answer;
    bool done;
    int32_t status;
    std::vector<uint32_t> lights;
  };
  const std::vector<Case> cases = {
      {{186}, R"({"lightType":[6,128]})", 0, false, 0, {6, 128}},
      {{0}, "", 0, true, 0, {6}},
      {{0, 184}, "", 2, true, 0, {}},
  };
  for (const Case& c : cases) {
    TAuthHoloCheckOnFace step;
    step.startNewPage();
    fake->diagnoses = c.diagnoses;
    fake->reply = c.reply;
    RclHolder output;
    EXPECT_EQ(step.process(&list, output, Json::Value(Json::objectValue)), c.answer);
    EXPECT_EQ(step.isDone(), c.done);
    EXPECT_EQ(step.checkStatus(), c.status);
    EXPECT_EQ(step.getRequiredLights(), c.lights);
    EXPECT_NE(checkOf(output, 0x40), nullptr);
  }
  {
    // No verdict yet: a white request while a white-holo frame is in the
    // input turns the status to 3.
    TAuthHoloCheckOnFace step;
    fake->withCheck = false;
    fake->reply = R"({"lightType":[6]})";
    RclHolder output;
    step.process(&list, output, Json::Value(Json::objectValue));
    EXPECT_EQ(step.checkStatus(), 3);
    EXPECT_FALSE(step.isDone());
    fake->reply = R"({"finishWithoutResult":true})";
    step.process(&list, output, Json::Value(Json::objectValue));
    EXPECT_TRUE(step.isDone());
  }
  {
    TAuthHoloCheckOnFace step;
    fake->withCheck = true;
    fake->codes[13505] = 4;
    RclHolder output;
    EXPECT_EQ(step.processPatch(&list, "{}", output), 0);
    EXPECT_TRUE(step.isDone());
    EXPECT_EQ(output.list().Count, 0u);
    fake->codes[13505] = 0;
    TAuthHoloCheckOnFace other;
    other.processPatch(&list, "{}", output);
    EXPECT_TRUE(other.isDone());
    EXPECT_NE(checkOf(output, 0x40), nullptr);
  }
}

}  // namespace

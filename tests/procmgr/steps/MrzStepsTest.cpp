// The MRZ and card access number steps against a canned MRZ detector.
#include <gtest/gtest.h>

#include "StepFixtures.h"
#include "procmgr/steps/Steps.h"
#include "results/records/document_position_records.h"

namespace {

using namespace step_fixtures;
using processmanagerdefault::TCanDetector;
using processmanagerdefault::TMrzDetector;
using tavrin_test::ScopedCannedModule;

const std::vector<int> kDetector = {2400, 2403, 2406, 2408, 2409};

// A detector answer with MRZ text (and a detector record when a quadrangle
// is given).
Holder mrzAnswer(const std::string& mrz = "P<UTOERIKSSON<<ANNA<MARIA", std::vector<float> quad = {}) {
  Holder out = holder();
  addTexts(*out, 3, {{51, mrz, "", TRect{100, 500, 700, 560}}}, 0);
  if (!quad.empty()) addMrzDetector(*out, 2, quad, 0);
  return out;
}

TEST(MrzStep, CommandByRequestAndPosition) {
  struct Case {
    const char* name;
    int32_t request;
    bool position;
    int command;
  } cases[] = {
      {"single image, no position", 12204, false, 2403},
      {"single image with position", 12204, true, 2403},
      {"frame without position", 12200, false, 2406},
      {"frame with position", 12200, true, 2403},
  };
  for (const Case& c : cases) {
    ScopedCannedModule module(kDetector);
    RclHolder input, output;
    addImage(input, 100, 80, 0);
    if (c.position) addRecord(input, 85, position(90, 70, {0, 70}, {90, 70}, {90, 0}, {0, 0}), 0);
    TMrzDetector step;
    EXPECT_EQ(TMrzDetector::ReadMrzWithDetector(step, c.request, input, output), 0) << c.name;
    EXPECT_EQ(module->commands(), std::vector<int>{c.command}) << c.name;
    // The detector gets no parameter text.
    EXPECT_FALSE(module->calls.front().jsonGiven) << c.name;
  }
}

TEST(MrzStep, EmptyInputAnswersTwoAndLeavesTheOutput) {
  ScopedCannedModule module(kDetector);
  RclHolder input, output;
  addTexts(output, 3, {{51, "OLD", ""}}, 0);
  TMrzDetector step;
  EXPECT_EQ(TMrzDetector::ReadMrzWithDetector(step, 12200, input, output), 2);
  EXPECT_TRUE(module->calls.empty());
  EXPECT_EQ(output.list().Count, 1u);
}

TEST(MrzStep, DoneFlagOverFramesByResultCode) {
  // Frame by frame the module's codes and, after each frame, whether the
  // step is done; "new page" starts a new page sequence first.
  struct Frame {
    int code;
    bool newPage;
    bool focusFailed;
    bool done;
  };
  struct Case {
    const char* name;
    std::vector<Frame> frames;
  } cases[] = {
      {"confident at once", {{8, false, false, true}}},
      {"no detection finishes", {{5, false, false, true}}},
      {"unconfident then confident", {{9, false, false, false}, {8, false, false, true}}},
      {"unconfident then nothing waits for a new page",
       {{9, false, false, false}, {5, false, false, false}, {5, true, false, true}}},
      {"unequal results then confident", {{12, false, false, false}, {8, false, false, true}}},
      {"segmentation failure", {{7, false, false, false}}},
      {"out of focus with a passed focus check", {{18, false, false, true}}},
      {"out of focus with a failed focus check", {{18, false, true, false}}},
  };
  for (const Case& c : cases) {
    ScopedCannedModule module(kDetector);
    TMrzDetector step;
    for (const Frame& f : c.frames) {
      if (f.newPage) step.startNewPage();
      module->clearAnswers(2406);
      module->answer(2406, f.code, (f.code == 8 || f.code == 9 || f.code == 12) ? mrzAnswer() : nullptr);
      RclHolder input, output;
      addImage(input, 100, 80, 0);
      addFocusCheck(input, f.focusFailed ? 0 : 1, 0);
      TMrzDetector::ReadMrzWithDetector(step, 12200, input, output);
      EXPECT_EQ(step.isDone(), f.done) << c.name << " after code " << f.code;
    }
  }
}

TEST(MrzStep, SingleImageRequestIsDoneWhateverTheCode) {
  for (int code : {4, 5, 7, 9, 19}) {
    ScopedCannedModule module(kDetector);
    module->answer(2403, code);
    RclHolder input, output;
    addImage(input, 100, 80, 0);
    TMrzDetector step;
    TMrzDetector::ReadMrzWithDetector(step, 12204, input, output);
    EXPECT_TRUE(step.isDone()) << code;
    EXPECT_FALSE(step.isPageDone()) << code;
  }
}

TEST(MrzStep, SecondPageHoldsTheMrz) {
  ScopedCannedModule module(kDetector);
  module->answer(2406, 5);
  module->answer(2406, 8, mrzAnswer("I<UTOD231458907", {100, 500, 900, 500, 900, 560, 100, 560}));
  RclHolder input, output;
  addImage(input, 1000, 700, 0);
  addImage(input, 1000, 700, 1);
  TMrzDetector step;
  ASSERT_EQ(TMrzDetector::ReadMrzWithDetector(step, 12200, input, output), 0);
  ASSERT_EQ(module->calls.size(), 2u);
  EXPECT_EQ(module->calls[0].input.front().page_idx, 0u);
  EXPECT_EQ(module->calls[1].input.front().page_idx, 1u);
  EXPECT_TRUE(step.isPageDone());
  ASSERT_FALSE(output.findByType(3).empty());
  for (TResultContainer* c : output.getAll()) EXPECT_EQ(c->page_idx, 1u) << c->result_type;
  // The detector's format becomes the document format of the page.
  const auto formats = output.findByType(95);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(reinterpret_cast<intptr_t>(formats.front()->buffer), 2);
}

TEST(MrzStep, OnlyThePageOfThePreviousMrzIsSent) {
  ScopedCannedModule module(kDetector);
  module->answer(2406, 5);
  RclHolder input, output;
  addImage(input, 100, 80, 0);
  addImage(input, 100, 80, 1);
  addTexts(output, 3, {{51, "OLD", ""}}, 1);
  TMrzDetector step;
  TMrzDetector::ReadMrzWithDetector(step, 12200, input, output);
  ASSERT_EQ(module->calls.size(), 1u);
  EXPECT_EQ(module->calls[0].input.front().page_idx, 1u);
}

TEST(MrzStep, AFrameWithoutMrzRestoresThePreviousResults) {
  ScopedCannedModule module(kDetector);
  module->answer(2406, 5);
  RclHolder input, output;
  addImage(input, 100, 80, 0);
  addTexts(output, 3, {{51, "OLD", ""}}, 0);
  addMrzDetector(output, 1, {1, 1, 2, 1, 2, 2, 1, 2}, 0);
  TMrzDetector step;
  TMrzDetector::ReadMrzWithDetector(step, 12200, input, output);
  ASSERT_EQ(output.findByType(3).size(), 1u);
  EXPECT_STREQ(texts(output.findByType(3).front())->pArrayFields[0].Buf_Text, "OLD");
  EXPECT_EQ(output.findByType(87).size(), 1u);
  EXPECT_TRUE(output.isOwned(*output.findByType(3).front()));
}

TEST(MrzStep, AnExistingDocumentFormatIsKept) {
  ScopedCannedModule module(kDetector);
  module->answer(2406, 8, mrzAnswer("X", {10, 10, 20, 10, 20, 20, 10, 20}));
  RclHolder input, output;
  addImage(input, 100, 80, 0);
  addValue(output, 95, 7, 0);
  TMrzDetector step;
  TMrzDetector::ReadMrzWithDetector(step, 12200, input, output);
  const auto formats = output.findByType(95);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(reinterpret_cast<intptr_t>(formats.front()->buffer), 7);
}

TEST(MrzStep, AnMrzInTheLowerHalfTurnsThePageResults) {
  struct Case {
    const char* name;
    float meanY;
    bool turned;
  } cases[] = {
      {"MRZ near the top of the stored image (upside down)", 600, true},
      {"MRZ near the bottom (upright)", 100, false},
  };
  for (const Case& c : cases) {
    ScopedCannedModule module(kDetector);
    const float y = c.meanY;
    module->answer(2403, 8, mrzAnswer("X", {100, y - 10, 900, y - 10, 900, y + 10, 100, y + 10}));
    RclHolder input, output;
    addImage(input, 1000, 700, 0);
    addImage(input, 1000, 700, 0, 16);  // an uncropped image
    input.list().List[1].result_type = 16;
    addRecord(input, 85, position(900, 600, {50, 650}, {950, 650}, {950, 50}, {50, 50}), 0);
    TMrzDetector step;
    TMrzDetector::ReadMrzWithDetector(step, 12200, input, output);
    const TRect rect = texts(output.findByType(3).front())->pArrayFields[0].FieldRect;
    if (c.turned) {
      EXPECT_EQ(rect.left, 1000 - 700) << c.name;
      EXPECT_EQ(rect.right, 1000 - 100) << c.name;
    } else {
      EXPECT_EQ(rect.left, 100) << c.name;
    }
    // The page's positions are marked as checked for orientation.
    const auto* p = reinterpret_cast<const TDocumentPosition*>(input.findByType(85).front()->buffer);
    EXPECT_EQ(p->ResultStatus & 2, 2) << c.name;
  }
}

TEST(MrzStep, AWholePageReadBeforeLocationIsNeverTurned) {
  // A frame's page with no position yet, read as a whole picture: the MRZ
  // is searched for over all of it (2403), and an MRZ in the upper half of
  // the picture turns nothing, for the document may lie anywhere on it.
  for (const float y : {600.0f, 100.0f}) {
    ScopedCannedModule module(kDetector);
    module->answer(2403, 8, mrzAnswer("X", {100, y - 10, 900, y - 10, 900, y + 10, 100, y + 10}));
    RclHolder input, output;
    addImage(input, 1000, 700, 0);
    TMrzDetector step;
    TMrzDetector::ReadMrzWithDetector(step, 12200, input, output, true);
    EXPECT_EQ(module->commands(), std::vector<int>{2403}) << y;
    ASSERT_FALSE(output.findByType(3).empty()) << y;
    EXPECT_EQ(texts(output.findByType(3).front())->pArrayFields[0].FieldRect.left, 100) << y;
    EXPECT_TRUE(step.isPageDone()) << y;
  }
}

TEST(MrzStep, MrzImagesComeBackRetyped) {
  ScopedCannedModule module(kDetector);
  Holder answer = mrzAnswer();
  addImage(*answer, 50, 20, 0);
  module->answer(2406, 9, answer);
  RclHolder input, output;
  addImage(input, 100, 80, 0);
  TMrzDetector step;
  TMrzDetector::ReadMrzWithDetector(step, 12200, input, output);
  EXPECT_TRUE(output.findByType(1).empty());
  EXPECT_EQ(output.findByType(66).size(), 1u);
  EXPECT_TRUE(step.isUnconfident());
}

TEST(CanStep, NumberOnTheSecondPageRetagsTheOutput) {
  ScopedCannedModule module(kDetector);
  module->answer(2409, 5);
  Holder found = holder();
  addTexts(*found, 3, {{159, "123456", ""}}, 0);
  addImage(*found, 10, 10, 0);
  module->answer(2409, 0, found);
  RclHolder input, output;
  addImage(input, 100, 80, 1);
  addRecord(input, 85, position(90, 70, {0, 70}, {90, 70}, {90, 0}, {0, 0}), 1);
  addImage(input, 100, 80, 2);
  addTexts(output, 17, {{25, "x", ""}}, 0);
  TCanDetector step;
  EXPECT_EQ(TMrzDetector::ReadCanWithDetector(step, &input.list(), output), 0);
  ASSERT_EQ(module->calls.size(), 2u);
  // Document positions are not sent.
  for (const auto& call : module->calls)
    for (const TResultContainer& c : call.input) EXPECT_NE(c.result_type, 85u);
  EXPECT_TRUE(step.isDone());
  EXPECT_TRUE(step.isPageDone());
  EXPECT_TRUE(output.findByType(1).empty());
  for (TResultContainer* c : output.getAll()) EXPECT_EQ(c->page_idx, 2u);
}

TEST(CanStep, NoNumberAnswersTwo) {
  ScopedCannedModule module(kDetector);
  module->answer(2409, 5);
  RclHolder input, output;
  addImage(input, 100, 80, 0);
  TCanDetector step;
  EXPECT_EQ(TMrzDetector::ReadCanWithDetector(step, &input.list(), output), 2);
  EXPECT_EQ(TMrzDetector::ReadCanWithDetector(step, nullptr, output), 2);
  EXPECT_FALSE(step.isPageDone());
  EXPECT_EQ(output.list().Count, 0u);
}

TEST(MrzResultCodeName, KnownAndUnknownCodes) {
  EXPECT_STREQ(processmanagerdefault::mrzResultCodeName(0), "MRZ_DETECTED");
  EXPECT_STREQ(processmanagerdefault::mrzResultCodeName(8), "MRZ_RECOGNIZED_CONFIDENTLY");
  EXPECT_STREQ(processmanagerdefault::mrzResultCodeName(21), "NO_RECOGNITION_MRZ_IS_VERY_SMALL");
  EXPECT_STREQ(processmanagerdefault::mrzResultCodeName(22), "unknown result");
  EXPECT_STREQ(processmanagerdefault::mrzResultCodeName(-1), "unknown result");
}

}  // namespace

#include "common/LogCapture.h"

namespace {

TEST(MrzStepLog, MrzTextAndAccessNumberStayOutOfADepersonalisedLog) {
  for (bool depersonalize : {false, true}) {
    tavrin_test::LogCapture log;
    auto logger = common::log::get_logger();
    logger->depersonalize = depersonalize;
    {
      ScopedCannedModule module(kDetector);
      module->answer(2406, 8, mrzAnswer("P<UTOSECRET<<NAME"));
      Holder can = holder();
      addTexts(*can, 3, {{159, "654321", ""}}, 0);
      module->answer(2409, 0, can);
      RclHolder input, output, canOutput;
      addImage(input, 100, 80, 0);
      TMrzDetector step;
      TMrzDetector::ReadMrzWithDetector(step, 12200, input, output);
      TCanDetector canStep;
      TMrzDetector::ReadCanWithDetector(canStep, &input.list(), canOutput);
    }
    const auto lines = log.take();
    logger->depersonalize = false;
    size_t mrz = 0, number = 0, fields = 0;
    for (const auto& line : lines) {
      mrz += line.message.find("SECRET") != std::string::npos;
      number += line.message.find("654321") != std::string::npos;
      fields += line.message.find("got 1 fields") != std::string::npos;
    }
    EXPECT_EQ(mrz, depersonalize ? 0u : 1u) << depersonalize;
    EXPECT_EQ(number, depersonalize ? 0u : 1u) << depersonalize;
    // What shows no personal data is still logged.
    EXPECT_EQ(fields, 1u) << depersonalize;
  }
}

}  // namespace

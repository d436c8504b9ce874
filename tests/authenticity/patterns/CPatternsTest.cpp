// The engine's dispatch: the gate, the end-of-command steps, reset and the
// small commands it answers itself.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "PatternsFixture.h"
#include "common/LogCapture.h"
#include "results/records/bind_records.h"
#include "results/records/device_type_records.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/record_memory.h"

namespace {

using namespace patterns_test;

// Sends the engine one command code at a time and checks the answer code, the fields left in the
// engine and the logged lines. Commands go in either through Call, with a PatternDataRecord that
// carries input and takes output, or straight through process, where the input may be null and the
// parameters or the output pointer matter. Several tests build on what an earlier command left
// behind, such as a loaded description, reference images or status stamps. A reset has to empty
// that state, including the mask, which is reached through GetMaskLumData and not through the
// engine.
class Dispatch : public Engine {};

TEST_F(Dispatch, UnknownCodesAnswerOneAndDropTheStamps) {
  engine.uvStatus = 3;
  engine.otherStatus = 4;
  for (int32_t command : {938, 939, 940, 941, 206, 1000}) {
    // The round before has already brought the status to 0, so without a fresh 3 here the last
    // check of the loop would pass even if nothing was cleared.
    engine.uvStatus = 3;
    tavrin_test::LogCapture log;
    PatternDataRecord r = Record();
    EXPECT_EQ(Call(command, r), 1) << command;
    const auto lines = log.take();
    auto has = [&](const std::string& text) {
      // Searches for a part of the message, so text that the logger puts before or after it does
      // not matter.
      return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.message.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("ePC_Patterns_ERROR: 1")) << command;
    EXPECT_TRUE(has("ePC_Patterns_SET_GUID_TO_NULL")) << command;
    EXPECT_EQ(Status(), 0) << command;
  }
}

TEST_F(Dispatch, NullInputGate) {
  struct Case {
    int32_t command;
    int32_t expected;
  };
  // Teach and the teach-mode, reset and no-op codes take no input; the
  // others answer -17002 without a log line or a side effect.
  const Case cases[] = {{205, 0}, {936, 0}, {914, 0}, {12205, 0}, {12209, 0}, {902, 0},
                        {904, 0}, {915, -17002}, {933, -17002}, {900, -17002}, {938, -17002}};
  for (const Case& c : cases) {
    // Code 914 resets the stamps, so the marker 9 is set again for each case. Finding it unchanged
    // shows that a refused command stopped before touching the status.
    engine.uvStatus = 9;
    tavrin_test::LogCapture log;
    // Code 938 is unknown and answers 1 when it gets a record, as the test above shows. Here it
    // answers -17002, so the null check comes before the code is looked up.
    EXPECT_EQ(engine.process(c.command, nullptr, nullptr, nullptr), c.expected) << c.command;
    if (c.expected == -17002) {
      EXPECT_EQ(log.count("ePC_Patterns"), 0u) << c.command;
      EXPECT_EQ(+engine.uvStatus, 9) << c.command;
    }
  }
}

TEST_F(Dispatch, StatusWord) {
  engine.uvStatus = 1;
  engine.otherStatus = 2;
  engine.extendedStatus = 7;
  tavrin_test::LogCapture log;
  // The record goes in with non-zero numbers and its own address as data. The zero and null checks
  // below therefore prove that the command overwrote these fields and did not just leave them
  // alone.
  PatternDataRecord r = Record(&r, 55, 9, 77);
  ASSERT_EQ(Call(933, r), 0);
  // The UV stamp takes the upper 16 bits and the other stamp the lower 16: 1 * 65536 + 2 = 65538.
  // The extended status 7 has no part in this value and shows up in the log alone.
  EXPECT_EQ(+r.value, 1 * 65536 + 2);
  EXPECT_EQ(+r.size, 0u);
  EXPECT_EQ(+r.length, 0u);
  EXPECT_EQ(static_cast<void*>(r.data), nullptr);
  const auto lines = log.take();
  std::vector<std::string> texts;
  for (const auto& l : lines) texts.push_back(l.message);
  auto has = [&](const std::string& t) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& m) { return m.find(t) != std::string::npos; });
  };
  EXPECT_TRUE(has("Status 65538: "));
  EXPECT_TRUE(has("StatusOther 2: "));
  EXPECT_TRUE(has("StatusUV 1: "));
  EXPECT_TRUE(has("Status Extended 7: "));
}

// A stamp read from a stored status record may have its top bit set: the
// UV stamp still fills the high half of the status word.
TEST_F(Dispatch, StatusWordOfAStampWithItsTopBitSet) {
  engine.uvStatus = 0xFFFF;
  engine.otherStatus = 2;
  PatternDataRecord r = Record(&r, 0, 0, 0);
  ASSERT_EQ(Call(933, r), 0);
  // The cast compares the bits as an unsigned number; read as a signed 32-bit value, 0xFFFF0002 is
  // -65534.
  EXPECT_EQ(static_cast<uint32_t>(r.value), 0xFFFF0002u);
}

TEST_F(Dispatch, TeachModeTakesTheOutputValue) {
  // The output argument is the mode itself, dressed up as a pointer, and must not be dereferenced.
  // A null pointer is thus the valid mode 0, and 0x100000002 keeps its low 32 bits, which gives
  // mode 2.
  for (uintptr_t mode : {uintptr_t{3}, uintptr_t{0}, uintptr_t{0x100000002}}) {
    tavrin_test::LogCapture log;
    EXPECT_EQ(engine.process(902, nullptr, nullptr, reinterpret_cast<void*>(mode)), 0);
    EXPECT_EQ(engine.teachMode, static_cast<int32_t>(mode & 0xFFFFFFFF));
    EXPECT_EQ(log.count("ePC_Patterns_TeachMode: " + std::to_string(mode & 0xFFFFFFFF)), 1u);
  }
  // Teach mode and etalon mode survive a reset.
  engine.process(902, nullptr, nullptr, reinterpret_cast<void*>(uintptr_t{5}));
  engine.process(914, nullptr, nullptr, nullptr);
  EXPECT_EQ(engine.teachMode, 5);
  // This test never assigns etalonMode, so 1 is the value the engine started with.
  EXPECT_EQ(engine.etalonMode, 1);
}

TEST_F(Dispatch, SetJsonRecords) {
  struct Case {
    const char* what;
    std::string text;
    // Kept apart from the text so that a case can declare a length its text does not have, such as
    // 10,000,001 for the short valid description.
    uint32_t length;
    bool nullData;
    int32_t expected;
    size_t entries;  // description entries afterwards
  };
  const std::string valid = kSmallDescription;
  const Case cases[] = {
      {"valid", valid, static_cast<uint32_t>(valid.size()), false, 0, 3},
      {"length 0", valid, 0, false, -17001, 3},
      {"length 10,000,001", valid, 10000001, false, -17001, 3},
      {"no data", valid, 5, true, -17001, 3},
      {"invalid JSON", "{\"patterns\":", 12, false, -17009, 3},
      {"an empty object", "{}", 2, false, -17009, 3},
      {"no patterns member", "{\"other\":{}}", 12, false, -17009, 0},
  };
  // One engine takes the cases in order, so the counts depend on the first one. Its three entries
  // outlast the refused lengths, the missing data, the broken JSON and the empty object. An object
  // that has members but no "patterns" also answers -17009, yet leaves both descriptions empty.
  // Moving a case changes the counts expected after it.
  for (const Case& c : cases) {
    PatternDataRecord r = Record(c.nullData ? nullptr : c.text.data(), c.length);
    EXPECT_EQ(Call(924, r), c.expected) << c.what;
    EXPECT_EQ(engine.description.size(), c.entries) << c.what;
    EXPECT_EQ(engine.baseDescription.size(), c.entries) << c.what;
  }
}

TEST_F(Dispatch, ResetEmptiesEverything) {
  ASSERT_EQ(SetJson(kSmallDescription), 0);
  engine.uvStatus = 5;
  engine.sampleCounter = 3;
  engine.securityRects.emplace_back(1, 2, 3, 4);
  engine.etalonShowImage = cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  // The mask is held outside the engine object, so the reset has to reach it separately.
  patterns::GetMaskLumData()->m_maskLum = cv::Mat(3, 3, CV_8UC1, cv::Scalar(255));
  PatternDataRecord get = Record();
  ASSERT_EQ(Call(929, get), 0);
  // The record receives the address of the engine's own output image, not a copy. What it points
  // to changes with the next reset.
  ASSERT_EQ(static_cast<void*>(get.data), &engine.etalonShowOut);
  EXPECT_EQ(engine.etalonShowOut.bmi->bmiHeader.biXPelsPerMeter, 4000);
  PatternDataRecord mask = Record();
  ASSERT_EQ(Call(922, mask), 0);
  EXPECT_EQ(engine.lumMaskImage.bmi->bmiHeader.biWidth, 3);

  // The first code meets the filled engine. The other two run on one that is already empty apart
  // from the area set below, so they also show that repeating a reset does no harm.
  for (int32_t command : {914, 12205, 12209}) {
    // A mode-2 Teach that found no area marks it with x = -1.
    engine.mode2Area = cv::Rect(-1, -1, -1, -1);
    EXPECT_EQ(engine.process(command, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(engine.mode2Area, cv::Rect(0, 0, 0, 0)) << command;
    EXPECT_TRUE(engine.description.empty());
    EXPECT_TRUE(engine.baseDescription.empty());
    EXPECT_EQ(engine.sampleCounter, 0);
    EXPECT_TRUE(engine.securityRects.empty());
    // The empty state of the ten values is -1 and not 0, since 0 can be a value that was set, as
    // in the test of command 921.
    EXPECT_EQ(std::vector<int32_t>(engine.uvDullPaper.begin(), engine.uvDullPaper.end()),
              std::vector<int32_t>(10, -1));
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(patterns::GetMaskLumData()->m_maskLum.empty());
    // The pixels are gone but the header block stays allocated, with its size of 40 and a width of
    // 0, so code that reads the header after a reset still has one.
    EXPECT_EQ(engine.etalonShowOut.bits, nullptr);
    EXPECT_EQ(engine.etalonShowOut.bmi->bmiHeader.biSize, 40u);
    EXPECT_EQ(engine.etalonShowOut.bmi->bmiHeader.biWidth, 0);
    EXPECT_EQ(+engine.patternCheck.Type, 4);
    EXPECT_EQ(+engine.patternCheck.Result, 2);
    // Until references or a mask exist again.
    PatternDataRecord r = Record();
    // The two reference commands and the two mask commands report missing data with different
    // codes, -17009 and -1.
    EXPECT_EQ(Call(929, r), -17009);
    EXPECT_EQ(Call(930, r), -17009);
    EXPECT_EQ(Call(922, r), -1);
    EXPECT_EQ(Call(923, r), -1);
  }
}

TEST_F(Dispatch, ShapeEtalonAtEightThousand) {
  engine.shapeEtalonImage = cv::Mat(6, 8, CV_8UC3, cv::Scalar(9, 9, 9));
  PatternDataRecord r = Record();
  ASSERT_EQ(Call(930, r), 0);
  ASSERT_EQ(static_cast<void*>(r.data), &engine.shapeEtalonOut);
  EXPECT_EQ(engine.shapeEtalonOut.bmi->bmiHeader.biXPelsPerMeter, 8000);
  EXPECT_EQ(engine.shapeEtalonOut.bmi->bmiHeader.biYPelsPerMeter, 8000);
  // cv::Mat takes rows before columns, so the 6 by 8 image is 8 pixels wide.
  EXPECT_EQ(engine.shapeEtalonOut.bmi->bmiHeader.biWidth, 8);
}

TEST_F(Dispatch, UvDullPaperValues) {
  int32_t values[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The length counts bytes, not values: ten 32-bit numbers make 40.
  PatternDataRecord r = Record(values, sizeof(values));
  ASSERT_EQ(Call(921, r), 0);
  EXPECT_EQ(std::vector<int32_t>(engine.uvDullPaper.begin(), engine.uvDullPaper.end()),
            std::vector<int32_t>(values, values + 10));
  PatternDataRecord none = Record();
  EXPECT_EQ(Call(921, none), -17002);
}

TEST_F(Dispatch, BindResultIsCopied) {
  auto* layers = results::NewArray<TBindLayer>(2);
  // The marked layer is the second one, so a copy that took just the first layer would be noticed.
  layers[1].shiftX = 7;
  TBindResult* given = new TBindResult{2, layers};
  PatternDataRecord r = Record(given);
  ASSERT_EQ(Call(931, r), 0);
  ASSERT_NE(engine.bindResult, nullptr);
  EXPECT_NE(engine.bindResult.get(), given);
  // The caller's layers and record are released before the copy is read. The two checks that
  // follow hold only if the engine duplicated the layer array as well as the record pointing to
  // it.
  results::DeleteArray(layers);
  delete given;
  EXPECT_EQ(+engine.bindResult->nLayers, 2);
  EXPECT_EQ(+engine.bindResult->pArrayResults[1].shiftX, 7);
  engine.process(914, nullptr, nullptr, nullptr);
  EXPECT_EQ(engine.bindResult, nullptr);
}

TEST_F(Dispatch, SamplePathsAndPhotoResult) {
  engine.sampleCounter = 4;
  const char path[] = "/samples/SAMPLE-0-0000";
  PatternDataRecord r = Record(path);
  {
    tavrin_test::LogCapture log;
    ASSERT_EQ(Call(932, r), 0);
    EXPECT_EQ(log.count("samplePath /samples/SAMPLE-0-0000"), 1u);
  }
  // The path is filed under the current sampleCounter, here 4. An empty record is accepted with 0
  // but adds no entry.
  EXPECT_EQ(engine.samplePaths.at(4), path);
  PatternDataRecord empty = Record();
  EXPECT_EQ(Call(932, empty), 0);
  EXPECT_EQ(engine.samplePaths.size(), 1u);

  // Without a photo comparison the output stays untouched.
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(0x1);
  tavrin_test::LogCapture log;
  // The address 0x1 is a marker that is never dereferenced. It tells an untouched output from one
  // that was set to null.
  EXPECT_EQ(engine.process(913, &r, nullptr, &out), 0);
  EXPECT_EQ(out, reinterpret_cast<TResultContainerList*>(0x1));
  EXPECT_EQ(log.count("AUTH_GetPhotoComparisonResult:return NULL"), 1u);
}

TEST_F(Dispatch, ProcessWithoutParametersKeepsSafeModeOff) {
  ASSERT_EQ(SetJson(kSmallDescription), 0);
  engine.description[99].removeMember("checkFalseLum");
  // Starts as true so that the false expected after 937 proves the command switched it off,
  // although the parameters ask for safe mode.
  engine.safeMode = true;
  // A reader that needs the UV compensation by its resolution.
  TRawImageContainer image{};
  cv::Mat page(40, 40, CV_8UC3, cv::Scalar(20, 20, 20));
  image = rawImageFromMat(page, 19000, 19000);
  TResultContainer c{};
  c.result_type = 1;
  c.light = 6;
  // The container points at the image instead of holding a copy, so the resolution changed further
  // down reaches the engine without building the list again.
  c.buffer = reinterpret_cast<uint8_t*>(&image);
  c.buf_length = sizeof(image);
  TResultContainerList list{1, &c};
  const char* params = R"({"processParam":{"authSafeMode":true,"uvTorchPresent":true}})";
  // 937 never reads the parameters; identification is not available yet.
  EXPECT_EQ(engine.process(937, &list, params, nullptr), 1);
  EXPECT_FALSE(engine.safeMode);
  EXPECT_FALSE(engine.uvTorchPresent);
  EXPECT_FALSE(engine.description[99].isMember("checkFalseLum"));
  // 900 takes them: safe mode, the torch, and "checkFalseLum" from the
  // parameters' "uvBackgroundCompensated" (false when absent; true without
  // any parameters).
  EXPECT_EQ(engine.process(900, &list, params, nullptr), 1);
  EXPECT_TRUE(engine.safeMode);
  EXPECT_TRUE(engine.uvTorchPresent);
  ASSERT_TRUE(engine.description[99]["checkFalseLum"].isBool());
  EXPECT_FALSE(engine.description[99]["checkFalseLum"].asBool());
  const char* compensated = R"({"processParam":{"uvBackgroundCompensated":true}})";
  EXPECT_EQ(engine.process(900, &list, compensated, nullptr), 1);
  // Parameters without "authSafeMode" turn safe mode off again, while the torch flag keeps its
  // earlier value.
  EXPECT_FALSE(engine.safeMode);
  EXPECT_TRUE(engine.uvTorchPresent);  // never cleared by Process
  EXPECT_TRUE(engine.description[99]["checkFalseLum"].asBool());
  // Set to false first, so the true found after the run must have been written by it.
  engine.description[99]["checkFalseLum"] = false;
  EXPECT_EQ(engine.process(900, &list, nullptr, nullptr), 1);
  EXPECT_TRUE(engine.description[99]["checkFalseLum"].asBool());
  // A reader outside the compensation set leaves the flag alone.
  image.bmi->bmiHeader.biXPelsPerMeter = 12000;
  engine.description[99].removeMember("checkFalseLum");
  EXPECT_EQ(engine.process(900, &list, nullptr, nullptr), 1);
  EXPECT_FALSE(engine.description[99].isMember("checkFalseLum"));
  FreeRawImageBlocks(image);
}

// The compensation state comes from the page's device-type record when it
// has one, whatever length its producer wrote (the main library stores its
// records with length 8); the parameters only stand in without one.
TEST_F(Dispatch, TheDeviceTypeRecordGivesTheCompensationState) {
  struct Case {
    const char* name;
    // Changes just the declared length; the memory behind it is a whole TDeviceTypeInfo in every
    // case.
    uint32_t length;
    uint8_t compensated;
  } cases[] = {
      {"a whole record, compensated", sizeof(TDeviceTypeInfo), 1},
      {"the main library's record, compensated", 8, 1},
      {"the main library's record, not compensated", 8, 0},
  };
  TRawImageContainer image{};
  cv::Mat page(40, 40, CV_8UC3, cv::Scalar(20, 20, 20));
  image = rawImageFromMat(page, 11811, 11811);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading the description again for each case keeps a flag written by the previous one from
    // being mistaken for this one's result.
    ASSERT_EQ(SetJson(kSmallDescription), 0);
    engine.description[99].removeMember("checkFalseLum");
    TDeviceTypeInfo record{};
    record.devType = 0xD694100;  // a reader whose ultraviolet images are compensated
    record.uvBackgroundCompensated = c.compensated;
    TResultContainer containers[2]{};
    containers[0].result_type = 1;
    containers[0].light = 6;
    containers[0].buffer = reinterpret_cast<uint8_t*>(&image);
    containers[0].buf_length = sizeof(image);
    containers[1].result_type = 82;
    containers[1].buffer = reinterpret_cast<uint8_t*>(&record);
    containers[1].buf_length = c.length;
    TResultContainerList list{2, containers};
    // The parameters say the opposite of the record.
    const std::string params = std::string(R"({"processParam":{"uvBackgroundCompensated":)") +
                               (c.compensated ? "false" : "true") + "}}";
    EXPECT_EQ(engine.process(900, &list, params.c_str(), nullptr), 1);
    ASSERT_TRUE(engine.description[99]["checkFalseLum"].isBool());
    // For a record that says 1 the parameters say false, so a true here can come from the record
    // alone.
    EXPECT_EQ(engine.description[99]["checkFalseLum"].asBool(), c.compensated != 0);
  }
  // All the cases share the one image, so its blocks are released after the loop.
  FreeRawImageBlocks(image);
}

TEST_F(Dispatch, JsonTypeErrorsFailTheCommand) {
  // A working entry whose "threshOk" is an object: GetJSON cannot convert it.
  ASSERT_EQ(SetJson(kSmallDescription), 0);
  // Changed after loading, so the wrong type is met by command 925 and not by the loading command.
  engine.description[5]["threshOk"] = Json::Value(Json::objectValue);
  engine.uvStatus = 3;
  PatternDataRecord r = Record();
  EXPECT_EQ(Call(925, r), -17009);
  // The stamp of 3 is dropped even though the command failed.
  EXPECT_EQ(Status(), 0);
}

}  // namespace

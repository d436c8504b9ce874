// Edge cases of teaching and of the update of taught references: the teach
// modes, mode 2's sample gates, Teach's return codes, the bind-layer shift,
// the bind etalon after the first sample, the key-point map request, the
// repacking of the stores, the manager's teaching of one pattern and the
// rebuild of its templates.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternTeaching.h"
#include "authenticity/patterns/elements/Identification.h"
#include "authenticity/patterns/elements/PatternTeaching.h"
#include "authenticity/patterns/teach/TeachFixture.h"
#include "results/codecs/base64.h"
#include "results/record_copies.h"
#include "results/record_memory.h"
#include "results/records/bind_records.h"

namespace {

using namespace teachtest;
using elementtest::Desc;
using patterns::PatternStore;

// Each test starts with a new engine and an empty luminescence mask. The mask is shared by all
// engines of the process, so it is cleared on both sides of a test.
class TeachEdges : public ::testing::Test {
 protected:
  // The fixture's engine already exists when this runs, so registration only has to come before
  // its first use, not before its construction.
  void SetUp() override {
    patterns::RegisterPatternIdentification();
    patterns::RegisterPatternTeaching();
    patterns::GetMaskLumData()->clear();
  }
  void TearDown() override { patterns::GetMaskLumData()->clear(); }
  CPatterns engine;
};

// Looks at the first count slots only, since what lies beyond them is not part of the store.
int CountOf(const PatternStore& store, int32_t type) {
  int n = 0;
  for (uint32_t i = 0; i < store.count; ++i) n += store.slots[i].type == type ? 1 : 0;
  return n;
}

cv::Mat Paper(cv::Size size) { return elementtest::Texture(size, 7, 3); }

TEST_F(TeachEdges, TeachModesOfSamplesAndTeach) {
  struct Case {
    // This is the teach mode of the engine. The "mode" inside a description is the kind of the
    // pattern, a separate number.
    intptr_t mode;
    int32_t counterAfterTwo;
    int staticRecords;
  };
  // 4 works as 1; 3 and 5 leave everything as it was.
  for (const Case c : {Case{1, 2, 1}, Case{4, 2, 1}, Case{3, 0, 0}, Case{5, 0, 0}}) {
    // A new engine for each mode, so that neither the sample counter nor the stored records carry
    // over.
    CPatterns e;
    e.description[7] = Desc(R"({"id":7,"mode":6,"light":6,"rect":"1,1,5,5"})");
    ASSERT_EQ(TeachMode(e, c.mode), 0);
    EXPECT_EQ(e.teachMode, c.mode);
    elementtest::Page white(Paper({200, 120}), 6, 8000);
    List list;
    list.add(white.container);
    EXPECT_EQ(e.process(903, list.get(), nullptr, nullptr), 0) << c.mode;
    EXPECT_EQ(e.process(903, list.get(), nullptr, nullptr), 0) << c.mode;
    EXPECT_EQ(e.sampleCounter, c.counterAfterTwo) << c.mode;
    EXPECT_EQ(e.process(904, nullptr, nullptr, nullptr), 0) << c.mode;
    // The static pattern of light 6 lands in the other store as a record of type 9, and only in
    // teach modes that took the samples.
    EXPECT_EQ(CountOf(e.otherStore, 9), c.staticRecords) << c.mode;
    // The changed flag follows the stores: with no record added it must stay false.
    EXPECT_EQ(e.referencesChanged, c.staticRecords != 0) << c.mode;
  }
}

TEST_F(TeachEdges, TeachModeZeroMakesTheMaskRecordOnce) {
  ASSERT_TRUE(Card(Genuine(1)).ok) << "rendered sets missing";
  ASSERT_EQ(SetJson(engine, R"({"patterns":{"blank":{"checkFalseLum":true,"wholePageLum":false}}})"), 0);
  // The "blank" settings are kept as entry 99, and without that entry there would be nothing to
  // steer the mask.
  ASSERT_EQ(engine.description.count(99), 1u);
  for (int card = 1; card <= 4; ++card) {
    Card c(Genuine(card));
    EXPECT_EQ(engine.process(903, c.list.get(), nullptr, nullptr), 0) << card;
  }
  EXPECT_EQ(engine.process(904, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(CountOf(engine.uvStore, 10), 1);
  // Cards fed in teach mode 0 build the mask but are not counted as samples.
  EXPECT_EQ(engine.sampleCounter, 0);
  EXPECT_NE(engine.uvStatus, 0);
  // Kept to show that the second Teach does not stamp the store anew.
  const uint16_t stamp = engine.uvStatus;
  // The record's bit buffer is the mask itself.
  Json::Value record;
  {
    const patterns::PatternRecord& r = engine.uvStore.slots[0];
    // The text is built from pointer and length, so it does not depend on a terminating zero in
    // the record.
    record = Desc(std::string(reinterpret_cast<const char*>(r.data), r.length));
  }
  Base64Decoder decoder(record["maskLumBuffer"].asString());
  decoder.Decode();
  cv::Mat bits;
  ASSERT_TRUE(patterns::maskFromBitBuffer(decoder.Result(), bits));
  {
    // The braces limit the lock to the comparison, so it is released before the next command works
    // on the same mask.
    patterns::LockedMaskLum data;
    ASSERT_FALSE(data->m_maskLum.empty());
    // Comparing with != gives a non-zero pixel wherever the masks differ, so a count of 0 means
    // they are equal in every pixel.
    EXPECT_EQ(cv::countNonZero(bits != data->m_maskLum), 0);
  }
  // A second Teach finds the mask and adds nothing.
  EXPECT_EQ(engine.process(904, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(engine.uvStore.count, 1u);
  EXPECT_EQ(engine.uvStatus, stamp);
}

TEST_F(TeachEdges, TeachCodesAfterTheStaticPatterns) {
  engine.description[7] = Desc(R"({"id":7,"mode":6,"light":6,"rect":"1,1,5,5"})");
  // Pattern 7 is static and is stored directly, while 5 is a key-point pattern whose statistics
  // can fail. The pair shows that a failure of 5 does not undo the record of 7.
  engine.description[5] = Desc(R"({"id":5,"mode":2,"light":6,"rect":"1,1,9,9"})");
  keypoints::CKeyPointsManager* m = patterns::PatternKeyPointsManager(engine);
  ASSERT_NE(m, nullptr);
  // A taught description without resolution fails its statistics.
  m->storePatternParams(Desc(R"({"id":5,"mode":2,"light":6,"resolution":0})"));
  ASSERT_EQ(TeachMode(engine, 1), 0);
  EXPECT_EQ(engine.process(904, nullptr, nullptr, nullptr), -17005);
  EXPECT_EQ(CountOf(engine.otherStore, 9), 1) << "the static pattern stays stored";
  EXPECT_EQ(engine.otherStatus, 0) << "a failed command zeroes the stamps";
  // A mask record without a shape etalon beside it outranks the failure.
  PatternStore::reset(engine.otherStore);
  const std::string mask = R"({"id":99,"mode":9})";
  // A record of type 10 alone in the UV store gives -17006, which hides the -17005 that pattern 5
  // still causes. Once a record of type 5 stands beside it, -17005 shows again.
  PatternStore::addBytes(engine.uvStore, 10, static_cast<int64_t>(mask.size()),
                         reinterpret_cast<const uint8_t*>(mask.data()), 99);
  EXPECT_EQ(engine.process(904, nullptr, nullptr, nullptr), -17006);
  PatternStore::addBytes(engine.uvStore, 5, 4, reinterpret_cast<const uint8_t*>("jpeg"), 99);
  EXPECT_EQ(engine.process(904, nullptr, nullptr, nullptr), -17005);
}

TEST_F(TeachEdges, ModeTwoSampleGates) {
  struct Case {
    const char* what;
    int32_t counter;
    int32_t whitePpm;
    int32_t code;
  };
  const Case cases[] = {
      {"9000 pixels per metre is skipped", 3, 9000, 0},
      {"12000 pixels per metre is skipped", 3, 12000, 0},
      {"the hundredth sample is skipped", 100, 8000, 0},
      {"above a hundred samples", 101, 8000, -17025},
  };
  for (const Case& c : cases) {
    CPatterns e;
    ASSERT_EQ(TeachMode(e, 2), 0);
    // The counter is set directly, which reaches the limit without feeding a hundred samples.
    // Sample 100 is still passed over with code 0, and only 101 is an error.
    e.sampleCounter = c.counter;
    e.samplePaths[c.counter] = "SAMPLE-0-0003";
    elementtest::Page white(Paper({200, 120}), 6, c.whitePpm);
    List list;
    list.add(white.container);
    EXPECT_EQ(e.process(903, list.get(), nullptr, nullptr), c.code) << c.what;
    EXPECT_EQ(e.sampleCounter, c.counter) << c.what;
    // A sample that is not used must also give up its path, whether it was skipped or refused, or
    // the path would stay behind under a number without a sample.
    EXPECT_TRUE(e.samplePaths.empty()) << c.what;
    EXPECT_TRUE(e.description.empty()) << c.what;
  }
}

TEST_F(TeachEdges, ModeTwoAreaFromTheMask) {
  ASSERT_TRUE(Card(Genuine(1)).ok) << "rendered sets missing";
  ASSERT_EQ(SetJson(engine, R"({"patterns":{"blank":{"checkFalseLum":true,"wholePageLum":false}}})"), 0);
  // Teach mode 2 is set after the blank settings and before the first card, so all three cards are
  // taken in this mode.
  ASSERT_EQ(TeachMode(engine, 2), 0);
  for (int card = 1; card <= 3; ++card) {
    Card c(Genuine(card));
    EXPECT_EQ(engine.process(903, c.list.get(), nullptr, nullptr), 0);
  }
  // A path is put in by hand so that its removal by Teach can be seen.
  engine.samplePaths[0] = "SAMPLE-0-0000";
  EXPECT_EQ(engine.process(904, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(engine.samplePaths.empty());
  EXPECT_GE(engine.mode2Area.width, 20);
  EXPECT_GE(engine.mode2Area.height, 20);
  // The next sample makes pattern 0 over the area and teaches it.
  Card c(Genuine(4));
  // The return code is left unchecked; what matters is the entry 0 that the call creates.
  engine.process(903, c.list.get(), nullptr, nullptr);
  // Asserted first, because operator[] below would itself create a missing entry.
  ASSERT_EQ(engine.description.count(0), 1u);
  EXPECT_EQ(engine.description[0]["mode"].asInt(), 2);
  EXPECT_TRUE(engine.description[0]["groupSamplesFlag"].asBool());
}

TEST_F(TeachEdges, LayerShiftByConfidence) {
  struct Case {
    float confidence;
    const char* desc;
    cv::Point shift;
  };
  // The confidence must be above 0.7: at 0.7 the shift is dropped, at 0.71 it is used. A
  // description without "layer" counts as layer 0. The result has a single layer, so 1 and -1 are
  // out of range and give no shift.
  const Case cases[] = {
      {0.7f, R"({"layer":0})", {0, 0}},
      {0.71f, R"({"layer":0})", {5, -3}},
      {0.9f, R"({})", {5, -3}},
      {0.9f, R"({"layer":1})", {0, 0}},
      {0.9f, R"({"layer":-1})", {0, 0}},
  };
  for (const Case& c : cases) {
    auto* bind = new TBindResult{1, results::NewArray<TBindLayer>(1)};
    // The layer and its one position carry the same shift (5, -3), so the test does not tell which
    // of them the method reads.
    bind->pArrayResults[0] = TBindLayer{5, -3, 0, 0, 1, results::NewArray<TBindPosition>(1)};
    bind->pArrayResults[0].position[0] = TBindPosition{5, -3, c.confidence, TRect{}};
    // FreeBindResult is the deleter, as the result owns nested arrays. Assigning a new result
    // frees the one of the previous case.
    engine.bindResult = std::unique_ptr<TBindResult, void (*)(TBindResult*)>(bind, FreeBindResult);
    EXPECT_EQ(engine.getPatternLayerShift(Desc(c.desc)), c.shift) << c.confidence << " " << c.desc;
  }
  // Without any bind result the shift is zero, even for a layer that is otherwise valid.
  engine.bindResult.reset();
  EXPECT_EQ(engine.getPatternLayerShift(Desc(R"({"layer":0})")), cv::Point(0, 0));
}

TEST_F(TeachEdges, BindEtalonOnlyFromTheFirstSample) {
  engine.description[5] = Desc(R"({"id":5,"mode":2,"light":6,"rect":"1,1,9,9","staticFlag":true})");
  elementtest::Page white(Paper({200, 120}), 1, 8000);
  List list;
  list.add(white.container);
  // A counter of 1 makes this the second sample. It is noted in the sample list, but the reference
  // is not taught from it.
  engine.sampleCounter = 1;
  EXPECT_EQ(engine.process(908, list.get(), nullptr, nullptr), 0);
  EXPECT_EQ(engine.sampleList, std::vector<int32_t>{1});
  EXPECT_EQ(engine.etalonMode, 29);
  // Teaching writes "channel" into the description, so its absence shows that no teaching took
  // place.
  EXPECT_FALSE(engine.description[5].isMember("channel")) << "nothing taught";
  // Static patterns: mode 9 needs nothing, a pattern without mode fails.
  struct Case {
    const char* desc;
    int32_t code;
  };
  // Both go to the static branch of command 908. The result depends on the description alone, as
  // the list is the same.
  for (const Case c : {Case{R"({"id":3,"mode":9,"light":6})", 0}, Case{R"({"id":3,"light":6})", -17005}}) {
    CPatterns e;
    e.description[3] = Desc(c.desc);
    EXPECT_EQ(e.process(908, list.get(), nullptr, nullptr), c.code) << c.desc;
  }
}

TEST_F(TeachEdges, KeypointsMapRequests) {
  struct Case {
    const char* request;
    int32_t parsed;
  };
  // Text cut short gives -17009. Valid JSON gives -17002 unless "object" has both "id" and
  // "channel".
  const Case cases[] = {
      {R"({"object":)", -17009},
      {R"({"object":{"id":1}})", -17002},
      {R"({"object":{}})", -17002},
      {R"({})", -17002},
      {R"({"object":{"id":1,"channel":2}})", 0},
  };
  for (const Case& c : cases) {
    elementtest::Page white(Paper({100, 60}), 6, 8000);
    List list;
    list.add(white.container);
    // The command only keeps the text and returns 0 even for a broken request; the error appears
    // when the request is parsed.
    EXPECT_EQ(engine.process(909, list.get(), nullptr, const_cast<char*>(c.request)), 0) << c.request;
    EXPECT_EQ(engine.requestText, c.request);
    Json::Value object;
    EXPECT_EQ(engine.parseKeypointsMapRequest(object), c.parsed) << c.request;
  }
}

TEST_F(TeachEdges, RepackKeepsOneImageRecordOfEachKind) {
  engine.description[3] = Desc(R"({"id":3,"mode":6,"light":6,"rect":"1,1,5,5"})");
  engine.description[4] = Desc(R"({"id":4,"mode":6,"rect":"1,1,5,5"})");  // no light: dropped
  ASSERT_EQ(TeachMode(engine, 1), 0);
  ASSERT_EQ(engine.process(904, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(CountOf(engine.otherStore, 9), 2) << "Teach stores every static pattern with a mode";
  // Taken before the repacking, which rewrites the record and makes it one byte longer.
  const uint32_t taughtLength = engine.otherStore.slots[0].length;
  // Five equal bytes per record, so that its first byte tells which of two records of one type
  // survived.
  auto add = [](PatternStore& store, int32_t type, char tag) {
    const std::string bytes(5, tag);
    PatternStore::addBytes(store, type, 5, reinterpret_cast<const uint8_t*>(bytes.data()), 99);
  };
  add(engine.uvStore, 4, 'a');
  add(engine.uvStore, 4, 'b');
  add(engine.uvStore, 5, 'c');
  add(engine.extendedStore, 12, 'd');
  add(engine.extendedStore, 5, 'e');
  add(engine.extendedStore, 15, 'f');
  // In the UV store the second record of type 4 goes and the first, 'a', stays, along with type 5.
  // In the extended store 12 and 15 stay, but type 5 is not kept there.
  ASSERT_EQ(engine.repackAllPatterns(), 0);
  ASSERT_EQ(engine.otherStore.count, 1u);
  EXPECT_EQ(engine.otherStore.slots[0].length, taughtLength + 1) << "with its terminating zero";
  ASSERT_EQ(engine.uvStore.count, 2u);
  EXPECT_EQ(engine.uvStore.slots[0].type, 4);
  EXPECT_EQ(engine.uvStore.slots[0].data[0], 'a');
  EXPECT_EQ(engine.uvStore.slots[1].type, 5);
  EXPECT_EQ(engine.uvStore.slots[1].data[0], 'c');
  ASSERT_EQ(engine.extendedStore.count, 2u);
  EXPECT_EQ(engine.extendedStore.slots[0].type, 12);
  EXPECT_EQ(engine.extendedStore.slots[1].type, 15);
}

TEST_F(TeachEdges, SeventeenthRecordIsDropped) {
  for (int id = 1; id <= 17; ++id)
    engine.description[id] = Desc(R"({"id":)" + std::to_string(id) + R"(,"mode":6,"light":6,"rect":"1,1,5,5"})");
  ASSERT_EQ(TeachMode(engine, 1), 0);
  // Running out of slots is not reported: the code is 0 and the record of pattern 17 is missing.
  EXPECT_EQ(engine.process(904, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(engine.otherStore.count, 16u);
  EXPECT_EQ(engine.otherStore.slots[15].id, 16);
}

TEST_F(TeachEdges, CutBlobsLeaveTheStores) {
  engine.description[3] = Desc(R"({"id":3,"mode":6,"light":6,"rect":"1,1,5,5"})");
  ASSERT_EQ(TeachMode(engine, 1), 0);
  ASSERT_EQ(engine.process(904, nullptr, nullptr, nullptr), 0);
  const std::string blob = GetBlobs(engine)[0];
  // Makes sure that the fixed cuts at 1, 4 and 9 bytes really shorten the blob and that half of it
  // is a further length.
  ASSERT_GT(blob.size(), 20u);
  for (size_t cut : {size_t{1}, size_t{4}, size_t{9}, blob.size() / 2, blob.size() - 1}) {
    CPatterns e;
    // The whole blob is loaded first, so that the engine has something to lose. A refused blob
    // must then leave both the record count and the description as they were.
    ASSERT_EQ(SetBlob(e, 0, blob), 0);
    const uint32_t count = e.otherStore.count;
    EXPECT_NE(SetBlob(e, 0, blob.substr(0, cut)), 0) << cut;
    EXPECT_EQ(e.otherStore.count, count) << cut;
    EXPECT_EQ(e.description.count(3), 1u) << cut;
  }
}

TEST_F(TeachEdges, SamplesWithoutTheirImages) {
  // Mode 0 without a UV page and mode 1 without the pattern's light: the
  // sample is not taken and nothing fails.
  engine.description[5] = Desc(R"({"id":5,"mode":2,"light":6,"rect":"1,1,9,9","staticFlag":true})");
  elementtest::Page ir(Paper({200, 120}), 24, 8000);
  List list;
  list.add(ir.container);
  // The engine is still in teach mode 0 here, where the sample counter does not move.
  EXPECT_EQ(engine.process(903, list.get(), nullptr, nullptr), 0);
  EXPECT_EQ(engine.sampleCounter, 0);
  keypoints::CKeyPointsManager* m = patterns::PatternKeyPointsManager(engine);
  ASSERT_NE(m, nullptr);
  m->storePatternParams(engine.description[5]);
  ASSERT_EQ(TeachMode(engine, 1), 0);
  EXPECT_EQ(engine.process(903, list.get(), nullptr, nullptr), 0);
  // In teach mode 1 the counter rises although the list has no page of light 6 for the pattern.
  EXPECT_EQ(engine.sampleCounter, 1);
  EXPECT_EQ(engine.process(903, nullptr, nullptr, nullptr), -17002);
  // A stored working resolution out of all reason fails the sample.
  m->storePatternParams(Desc(R"({"id":5,"mode":2,"light":6,"rect":"1,1,9,9","staticFlag":true,"channel":1,)"
                             R"("resolution":2000000000})"));
  elementtest::Page white(Paper({200, 120}), 6, 8000);
  List withWhite;
  withWhite.add(white.container);
  EXPECT_EQ(engine.process(903, withWhite.get(), nullptr, nullptr), -1);
  // The failed sample is not counted, so the counter keeps the 1 from before.
  EXPECT_EQ(engine.sampleCounter, 1);
}

// The manager's teaching of one pattern over a textured white page at
// 8000 pixels per metre (8 pixels per millimetre).
TEST_F(TeachEdges, ManagerTeachPatternResolutionsAndRefusals) {
  // The codes and resolutions are those of teachPattern. A static 40 by 40 mm pattern is halved to
  // 4000 pixels per metre, while the narrower one and the floating one stay at 8000.
  struct Case {
    const char* what;
    const char* desc;
    int32_t code;
    int32_t resolution;
  };
  const Case cases[] = {
      {"20 x 100 mm is taught at 8000", R"({"id":1,"mode":2,"light":6,"rect":"2,2,22,102","staticFlag":true})", 0,
       8000},
      {"40 x 40 mm at 4000", R"({"id":1,"mode":2,"light":6,"rect":"2,2,42,42","staticFlag":true})", 0, 4000},
      {"a floating 40 x 40 mm at 8000", R"({"id":1,"mode":2,"light":6,"rect":"2,2,42,42","staticFlag":false})", 0,
       8000},
      {"0.5 mm high is refused", R"({"id":1,"mode":2,"light":6,"rect":"2,2,42,2.5","staticFlag":true,"hdPattern":1})",
       -1, 0},
      {"without rect", R"({"id":1,"mode":2,"light":6,"staticFlag":true})", -1, 0},
  };
  // 400 by 880 pixels are 50 by 110 mm, so the rectangles of the table lie within the page.
  elementtest::Page white(elementtest::Texture({400, 880}, 3, 3), 6, 8000);
  List list;
  list.add(white.container);
  for (const Case& c : cases) {
    keypoints::CKeyPointsManager m;
    Json::Value d = Desc(c.desc);
    // teachPattern writes its choices back into the description, which is why it is read again
    // below.
    EXPECT_EQ(m.teachPattern(list.get(), d), c.code) << c.what;
    if (c.code != 0) continue;
    EXPECT_EQ(d["resolution"].asInt(), c.resolution) << c.what;
    EXPECT_EQ(d["detectorName"].asInt(), 0) << c.what;
    EXPECT_EQ(d["descriptorName"].asInt(), 505) << c.what;
    EXPECT_GE(d["channel"].asInt(), 1) << c.what;
    // At 4000 there are 4 pixels per millimetre, so the 40 mm square gives a template of 160 by
    // 160; at 8000 the floating one gives 320 by 320.
    const int32_t perMm = c.resolution / 1000;
    const cv::Rect r = patterns::ReadRectFromJson(d, "rect");
    ASSERT_EQ(m.m_templates.count(1), 1u) << c.what;
    EXPECT_EQ(m.m_templates[1].size(), cv::Size(r.width * perMm, r.height * perMm)) << c.what;
    // The limits halve with the resolution, and the blank at the end is part of the stored text.
    EXPECT_EQ(d["shiftLimits"].asString(), c.resolution == 8000 ? "0,0,159,159 " : "0,0,79,79 ") << c.what;
    EXPECT_TRUE(m.m_patternParams.isMember("1")) << c.what;
  }
  // The binding-light mark takes only UV and extended lights, unless the
  // pattern groups its samples.
  keypoints::CKeyPointsManager m;
  m.m_bindingLights = true;
  Json::Value d = Desc(R"({"id":1,"mode":2,"light":6,"rect":"2,2,22,22","staticFlag":true})");
  EXPECT_EQ(m.teachPattern(list.get(), d), 0);
  // The pattern of light 6 is passed over with code 0, so success alone does not mean that a
  // template was made.
  EXPECT_TRUE(m.m_templates.empty());
  d["groupSamplesFlag"] = true;
  EXPECT_EQ(m.teachPattern(list.get(), d), 0);
  EXPECT_EQ(m.m_templates.count(1), 1u);
}

TEST_F(TeachEdges, RebuildOfUvTemplatesFromTheShapeEtalon) {
  engine.shapeEtalonImage = Paper({640, 400});  // 80 x 50 mm at 8 pixels per mm
  struct Case {
    int32_t resolution;
    cv::Size etalon;
  };
  // The rectangle is 20 by 10 mm, hence 160 by 80 pixels at 8000 and 80 by 40 at 4000. The preview
  // is 80 by 40 in both cases.
  for (const Case c : {Case{8000, {160, 80}}, Case{4000, {80, 40}}}) {
    CPatterns e;
    e.shapeEtalonImage = engine.shapeEtalonImage;
    e.description[5] = Desc(R"({"id":5,"mode":2,"light":128,"rect":"10,10,30,20","resolution":)" +
                            std::to_string(c.resolution) + "}");
    ASSERT_EQ(e.rebuildStoreTemplates(0), 0);
    keypoints::CKeyPointsManager* m = patterns::PatternKeyPointsManager(e);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_templates[5].size(), c.etalon) << c.resolution;
    EXPECT_EQ(m->m_previewEtalons[5].size(), cv::Size(80, 40)) << c.resolution;
    EXPECT_EQ(e.etalonShowImage.size(), cv::Size(320, 200)) << "the shape etalon halved";
    EXPECT_EQ(m->m_teachPageImages[5].size(), cv::Size(640, 400));
    EXPECT_TRUE(m->m_patternParams.isMember("5"));
    // Mirrored rows: the crop is the rectangle counted from the lower edge.
    const cv::Rect r8(80, 400 - 80 - 80, 160, 80);
    // At 8000 the template is an unscaled crop, so its pixels must match exactly. At 4000 it is
    // reduced and only its size is checked.
    if (c.resolution == 8000) EXPECT_EQ(cv::norm(m->m_templates[5], e.shapeEtalonImage(r8), cv::NORM_INF), 0.0);
  }
  // Stored places and resolutions out of all reason are refused.
  for (const char* desc : {R"({"id":5,"mode":2,"light":128,"rect":"10,10,2000000000,20","resolution":8000})",
                           R"({"id":5,"mode":2,"light":128,"rect":"10,10,30,20","resolution":2000000000})"}) {
    // An engine for each description, so a refusal cannot depend on templates left by another one.
    // At 8 pixels per millimetre, 2000000000 mm does not fit an int32.
    CPatterns e;
    e.shapeEtalonImage = engine.shapeEtalonImage;
    e.description[5] = Desc(desc);
    EXPECT_EQ(e.rebuildStoreTemplates(0), -1) << desc;
  }
  // A pattern of the store without its page, or without light, ends the walk.
  CPatterns e;
  e.description[5] = Desc(R"({"id":5,"mode":2,"light":128,"rect":"10,10,30,20"})");
  // The fresh engine has no shape etalon image, so there is nothing to cut the UV template from.
  EXPECT_EQ(e.rebuildStoreTemplates(0), -1);
  e.description[5] = Desc(R"({"id":5,"mode":2,"rect":"10,10,30,20"})");
  EXPECT_EQ(e.rebuildStoreTemplates(1), -1);
}

}  // namespace

// The pattern description: reading and writing its exchanged form, the
// JSON commands, the exclusion rectangles and the lookup of Process.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "PatternsFixture.h"
#include "authenticity/patterns/PatternDescription.h"
#include "common/LogCapture.h"
#include "common/log/function_scope.h"
#include "common/resources/ResourceFixture.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"
#include "results/records/geometry_records.h"
#include "Scratch.h"

namespace {

using namespace patterns_test;
using patterns::PatternDescription;
using patterns::PatternStore;

// A parse error fails the test but does not stop it: the caller goes on with whatever v holds, so
// look at the first reported failure when later checks on the value fail too.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errors;
  EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
  return v;
}

TEST(PatternDescription, ReadingTheExchangedForm) {
  struct Case {
    const char* what;
    const char* text;
    int32_t result;
    std::vector<int32_t> ids;
  };
  // The blank entry is dropped only when both checkFalseLum and wholePageLum are given as false; a
  // missing key counts as on. Its key is 99 whatever id the text gives, so "id":4 still yields 99.
  // Objects without an id are skipped without an error.
  const Case cases[] = {
      {"blank switched off", R"({"patterns":{"blank":{"checkFalseLum":false,"wholePageLum":false}}})", 0, {}},
      {"blank with one check on", R"({"patterns":{"blank":{"checkFalseLum":false,"wholePageLum":true,"id":4}}})", 0,
       {99}},
      {"blank without the keys", R"({"patterns":{"blank":{"mode":2}}})", 0, {99}},
      {"two objects with id 5", R"({"patterns":{"uvObjects":[{"id":5,"light":128}],"otherObjects":[{"id":5,"light":6}]}})",
       0, {5}},
      {"objects without id", R"({"patterns":{"otherObjects":[{"mode":2},{"id":3}]}})", 0, {3}},
      {"no patterns", R"({"other":1})", -1, {}},
      {"empty patterns", R"({"patterns":{}})", -1, {}},
      {"empty value", R"({})", -1, {1}},
  };
  for (const Case& c : cases) {
    // The map starts with entry 1 to show what happens to old content. A successful read replaces
    // it, and a value with missing or empty patterns empties it and returns -1. An entirely empty
    // object also returns -1 but leaves entry 1 in place.
    PatternDescription map{{1, Json::Value(Json::objectValue)}};
    EXPECT_EQ(patterns::parsePatternDescription(Parse(c.text), map), c.result) << c.what;
    std::vector<int32_t> ids;
    for (const auto& [id, e] : map) ids.push_back(id);
    EXPECT_EQ(ids, c.ids) << c.what;
  }
  PatternDescription map;
  patterns::parsePatternDescription(Parse(R"({"patterns":{"blank":{"mode":2,"id":1}}})"), map);
  // Both values are overwritten on reading: id 1 becomes 99 and mode 2 becomes 9.
  EXPECT_EQ(map[99]["id"].asInt(), 99);
  EXPECT_EQ(map[99]["mode"].asInt(), 9);
  patterns::parsePatternDescription(
      Parse(R"({"patterns":{"uvObjects":[{"id":5,"light":128}],"otherObjects":[{"id":5,"light":6}]}})"), map);
  // JsonCpp keeps object members sorted by name, and the first entry with an id wins, so light 6
  // stays and 128 is dropped.
  EXPECT_EQ(map[5]["light"].asInt(), 6);  // "otherObjects" is read first
}

TEST(PatternDescription, FloatingPatternsGetTheBlanksRectangle) {
  PatternDescription map;
  // Only entries with an explicit "staticFlag":false get the rectangle. Id 4 has true and id 6 has
  // no flag, and both stay without it. "Early" comes before "blank" because upper-case letters
  // sort before lower-case ones.
  ASSERT_EQ(patterns::parsePatternDescription(Parse(R"({"patterns":{
      "blank":{"floatingRects":[{"rect":"1,2,30,40"},{"rect":"5,5,6,6"}]},
      "Early":[{"id":2,"staticFlag":false}],
      "otherObjects":[{"id":3,"staticFlag":false},{"id":4,"staticFlag":true},{"id":6}]}})"),
                                             map),
            0);
  // Of the blank's two rectangles only the first is handed on, as a plain string and not as an
  // array.
  EXPECT_EQ(map[3]["floatingRects"].asString(), "1,2,30,40");
  EXPECT_FALSE(map[4].isMember("floatingRects"));
  EXPECT_FALSE(map[6].isMember("floatingRects"));
  // A member sorting before "blank" is read before it: no rectangle yet.
  ASSERT_TRUE(map[2].isMember("floatingRects"));
  // The member exists but is null, so isMember() alone does not prove that there is a rectangle.
  // The membership has to be asserted first, because operator[] on a non-const value would itself
  // create a null member.
  EXPECT_TRUE(map[2]["floatingRects"].isNull());
}

TEST(PatternDescription, WritingGroupsByLight) {
  PatternDescription map;
  map[99] = Parse(R"({"id":99,"mode":9})");
  map[5] = Parse(R"({"id":5,"light":128})");
  map[7] = Parse(R"({"id":7,"light":6})");
  map[2] = Parse(R"({"id":2,"light":24})");
  Json::Value out;
  ASSERT_EQ(patterns::buildPatternDescription(map, out), 0);
  // Key 99 becomes the single "blank" object, light 128 goes to "uvObjects", and the other lights,
  // here 24 and 6, share "otherObjects". Within a group the entries follow the map's order, so 2
  // stands before 7 although it was added last.
  EXPECT_EQ(rclhelp::jsonToCompactString(out),
            R"({"patterns":{"blank":{"id":99,"mode":9},"otherObjects":[{"id":2,"light":24},{"id":7,"light":6}],)"
            R"("uvObjects":[{"id":5,"light":128}]}})");
  map.erase(5);
  Json::Value noUv;
  patterns::buildPatternDescription(map, noUv);
  // A group without entries is left out altogether instead of being written as an empty array.
  EXPECT_FALSE(noUv["patterns"].isMember("uvObjects"));
}

// Adds nothing to Engine; GoogleTest names the suite after the fixture class, so this one gives
// the tests below a suite of their own.
class Description : public Engine {};

TEST_F(Description, GetJsonShowsWhatTeachingLearnt) {
  PatternDataRecord r = Record();
  // Asking before any description is set is not an error: the code is 0 and only the null data
  // tells the caller that there is nothing to read.
  ASSERT_EQ(Call(925, r), 0);
  EXPECT_EQ(static_cast<void*>(r.data), nullptr);  // nothing set yet
  ASSERT_EQ(SetJson(kSmallDescription), 0);
  // Writes straight into the live description, in place of a teaching run. Four of the six keys
  // must reach the output; "hdPattern" and "rect" are the two that must not.
  engine.description[7]["threshOk"] = 71;
  engine.description[7]["templateMatching"] = true;
  engine.description[5]["hdPattern"] = "yes";
  engine.description[5]["totalInliersTresh"] = 40;
  engine.description[5]["totalInliersMean"] = 55;
  engine.description[5]["rect"] = "0,0,1,1";
  ASSERT_EQ(Call(925, r), 0);
  // The text is taken with its length from the record and not as a zero-terminated string.
  const Json::Value out = Parse(std::string(static_cast<const char*>(r.data), r.length));
  const Json::Value& seven = out["patterns"]["otherObjects"][0];
  EXPECT_EQ(seven["threshOk"].asInt(), 71);
  EXPECT_TRUE(seven["templateMatching"].asBool());
  const Json::Value& five = out["patterns"]["uvObjects"][0];
  EXPECT_EQ(five["totalInliersTresh"].asInt(), 40);
  EXPECT_EQ(five["totalInliersMean"].asInt(), 55);
  EXPECT_EQ(five["rect"].asString(), "1,2,11,12");  // only the learnt keys
  EXPECT_FALSE(five.isMember("hdPattern"));
  // The record points into the engine's own buffer, so the caller must not free it and has to copy
  // the text before the next call that rewrites outputText.
  EXPECT_EQ(static_cast<void*>(r.data), engine.outputText.data());
}

TEST_F(Description, UpdateJsonChangesOnlyUpdatableKeys) {
  // The last three fields are the state of pattern 7 after the update, starting from threshOk 60,
  // no threshTemplateMatching and rect "20,20,40,30". A null Json::Value therefore means that the
  // key was never written.
  struct Case {
    const char* what;
    const char* update;
    int32_t result;
    int32_t threshOk;
    Json::Value threshTemplateMatching;
    const char* rect;
  };
  // With template matching on, 70 lands in both threshOk and threshTemplateMatching; for mode 2
  // with it off the new threshold is ignored. A key that may not be updated and an unknown id are
  // passed over with code 0, while unreadable text and text without patterns give -17009.
  const Case cases[] = {
      {"threshOk of a key-point pattern without template matching",
       R"({"patterns":{"otherObjects":[{"id":7,"mode":2,"templateMatching":false,"threshOk":70}]}})", 0, 60, {},
       "20,20,40,30"},
      {"threshOk with template matching",
       R"({"patterns":{"otherObjects":[{"id":7,"mode":2,"templateMatching":true,"threshOk":70}]}})", 0, 70, 70,
       "20,20,40,30"},
      {"rect", R"({"patterns":{"otherObjects":[{"id":7,"rect":"0,0,5,5"}]}})", 0, 60, {}, "20,20,40,30"},
      {"an id only in the update", R"({"patterns":{"otherObjects":[{"id":8,"threshOk":5}]}})", 0, 60, {},
       "20,20,40,30"},
      {"invalid JSON", R"({"patterns":)", -17009, 60, {}, "20,20,40,30"},
      {"no patterns", R"({"x":1})", -17009, 60, {}, "20,20,40,30"},
  };
  for (const Case& c : cases) {
    // Each case starts from a reset engine, otherwise the 70 and the referencesChanged mark of the
    // second case would carry over into those after it.
    engine.process(914, nullptr, nullptr, nullptr);
    ASSERT_EQ(SetJson(kSmallDescription), 0);
    const std::string text = c.update;
    PatternDataRecord r = TextRecord(text);
    EXPECT_EQ(Call(926, r), c.result) << c.what;
    // The const reference matters: operator[] on a const value returns null for a missing key,
    // where the non-const one would add the key to the description under test.
    const Json::Value& w = engine.description[7];
    EXPECT_EQ(w["threshOk"].asInt(), c.threshOk) << c.what;
    EXPECT_EQ(w["threshTemplateMatching"], c.threshTemplateMatching) << c.what;
    EXPECT_EQ(w["rect"].asString(), c.rect) << c.what;
    // Only a changed threshold (60 set) marks the references changed.
    EXPECT_EQ(engine.referencesChanged, c.threshOk != 60) << c.what;
  }
  // The text ends at its zero; the length only bounds it.
  engine.process(914, nullptr, nullptr, nullptr);
  ASSERT_EQ(SetJson(kSmallDescription), 0);
  std::string withZero = R"({"patterns":{"uvObjects":[{"id":5,"criticalFlag":true}]}})";
  // The zero is appended as a one-character string because a literal would end at it. If the
  // reader went past it, "garbage" would make the JSON invalid and the code would be -17009
  // instead of 0.
  withZero += std::string(1, '\0') + "garbage";
  PatternDataRecord r = TextRecord(withZero);
  EXPECT_EQ(Call(926, r), 0);
  EXPECT_TRUE(engine.description[5]["criticalFlag"].asBool());
  EXPECT_TRUE(engine.referencesChanged);
  // The text behind the pointer is the one just accepted, so -17001 comes from the length alone.
  PatternDataRecord tooLong = Record(withZero.data(), 3000001);
  EXPECT_EQ(Call(926, tooLong), -17001);
  // A null pointer with a non-zero length is refused here, unlike command 927 further down, which
  // takes a record without data as nothing to do.
  PatternDataRecord none = Record(nullptr, 10);
  EXPECT_EQ(Call(926, none), -17001);
}

TEST_F(Description, ExcludeRectangles) {
  PatternDataRecord r = Record();
  // No blank entry: -1.
  ASSERT_EQ(SetJson(R"({"patterns":{"blank":{"checkFalseLum":false,"wholePageLum":false},"otherObjects":[{"id":1}]}})"),
            0);
  // The order is left, top, right, bottom, not width and height, and the stored text "10,20,110,70
  // " keeps it. The record refers to these locals through list, so they have to stay alive during
  // the calls.
  TRect rect{10, 20, 110, 70};
  TAreaArray list{1, &rect, nullptr};
  PatternDataRecord set = Record(&list);
  // With both checks off the description has no entry 99 to hold the rectangles, so setting them
  // fails with -1 and reading them with -17009.
  EXPECT_EQ(Call(927, set), -1);
  EXPECT_EQ(Call(928, r), -17009);

  // An empty blank object is enough to create entry 99, since missing checks count as on.
  ASSERT_EQ(SetJson(R"({"patterns":{"blank":{}}})"), 0);
  EXPECT_EQ(Call(928, r), -17009);  // no "excludeRects" yet
  ASSERT_EQ(Call(927, set), 0);
  // The trailing space belongs to the stored form: a space follows the rectangle even when it is
  // the last one.
  EXPECT_EQ(engine.description[99]["excludeRects"].asString(), "10,20,110,70 ");
  ASSERT_EQ(Call(928, r), 0);
  // For this command size is the bytes of one rectangle, four 32-bit values, and length is the
  // number of rectangles. For command 925 length counts characters instead.
  EXPECT_EQ(+r.size, 16u);
  EXPECT_EQ(+r.length, 1u);
  // As with the JSON text, the result belongs to the engine: the record points at its
  // excludeRectsOut member.
  ASSERT_EQ(static_cast<void*>(r.data), &engine.excludeRectsOut);
  ASSERT_EQ(+engine.excludeRectsOut.Count, 1);
  const TRect got = engine.excludeRectsOut.List[0];
  EXPECT_EQ(got.left, 10);
  EXPECT_EQ(got.top, 20);
  EXPECT_EQ(got.right, 110);
  EXPECT_EQ(got.bottom, 70);
  // A record without data changes nothing.
  PatternDataRecord empty = Record();
  EXPECT_EQ(Call(927, empty), 0);
  EXPECT_EQ(engine.description[99]["excludeRects"].asString(), "10,20,110,70 ");
}

// The lookup over a page's containers: a document description text (68),
// an optional data archive (64), a raw image and a device record.
class Lookup : public Engine {
 protected:
  // The container gets the caller's pointer, not a copy of the bytes. The tests therefore keep
  // each text, image header and archive in a local variable that lives until their last Run().
  void Add(uint32_t type, void* buffer, uint32_t length) {
    TResultContainer c{};
    c.result_type = type;
    c.buffer = static_cast<uint8_t*>(buffer);
    c.buf_length = length;
    holder.add(c);
  }
  void AddText(uint32_t type, std::string& text) { Add(type, text.data(), static_cast<uint32_t>(text.size())); }
  // May be called repeatedly in one test: what an earlier run put into the engine stays, and
  // several tests check exactly that.
  int32_t Run() {
    common::log::function_scope fs("Patterns");
    return engine.lookupDescriptions(holder, fs);
  }
  common::container::RclHolder holder;
};

TEST_F(Lookup, DocumentSettings) {
  std::string document = R"({"document":{"number":0,
      "authenticity":{"uvDullPaper":{"checkBlank":0,"mrzLuminPercent":40}},
      "securityRects":[
        {"elementClass":2,"elementType":7,"relRect":{"left":0.015625,"top":0.03125,"right":0.046875,"bottom":0.0234375}},
        {"elementClass":2,"elementType":6,"relRect":{"left":0.1,"top":0.1,"right":0.2,"bottom":0.2}}],
      "graphicRects":[{"fieldType":213,"status":0,"n":1},{"fieldType":213,"status":8,"n":2},
                      {"fieldType":201},{"fieldType":213,"n":3}]}})";
  AddText(68, document);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biWidth = 10;
  bmi.bmiHeader.biHeight = 10;
  // The relative rectangles are scaled by this value on both axes, as the vertical resolution
  // stays 0. Left 0.015625 * 6400 = 100 and right 0.046875 * 6400 = 300 give x 100 and width 200.
  // Top 0.03125 gives 200 and bottom 0.0234375 gives 150, so y is the smaller, 150, and the height
  // 50. The 10 x 10 page size does not clip the result.
  bmi.bmiHeader.biXPelsPerMeter = 6400;
  TRawImageContainer image{&bmi, nullptr};
  Add(1, &image, sizeof(image));
  uint32_t device[18] = {0x10000002};
  Add(82, device, sizeof(device));
  tavrin_test::LogCapture log;
  EXPECT_EQ(Run(), 0);
  // Number 0 counts as no number, but the lookup still returns 0 and the settings of the document
  // are applied.
  EXPECT_EQ(log.count("Document ID not found. Exit"), 1u);
  // Comparison starts at slot 3. Slot 6 is the mrzLuminPercent of 40 from the text, while the 25
  // in slot 4 appears although the document does not give it.
  EXPECT_EQ(std::vector<int32_t>(engine.uvDullPaper.begin() + 3, engine.uvDullPaper.end()),
            (std::vector<int32_t>{0, 25, 0, 40, 0, 0, 0}));
  // Only the element of type 7 is taken; the one of type 6 has the same class and is left out.
  EXPECT_EQ(engine.securityRects, (std::vector<cv::Rect>{{100, 150, 200, 50}}));
  EXPECT_EQ(engine.chipField["n"].asInt(), 3);
  EXPECT_TRUE(engine.deviceInFixedSet);
  // The rectangles grow with every lookup until reset.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(engine.securityRects.size(), 2u);
  // The device-type record decides whatever its length: 8 where the main
  // library stores it, 0 from a host's JSON list.
  for (uint32_t length : {8u, 0u}) {
    // Changes the record already in the holder, as adding another would leave the first with its
    // full length. The flag is cleared before each run so that a true from the run before cannot
    // pass for a new result.
    for (TResultContainer* c : holder.findByType(82)) c->buf_length = length;
    engine.deviceInFixedSet = false;
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(engine.deviceInFixedSet) << length;
  }
}

// Without a document description there is no document number either: the
// lookup reads no data file and says so once.
TEST_F(Lookup, WithoutDocumentDescriptionTheNumberIsMissing) {
  tavrin_test::LogCapture log;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(log.count("Document ID not found. Exit"), 1u);
  // No message about the UV store at all shows that the lookup stopped at the missing number
  // instead of trying to open a file.
  EXPECT_EQ(log.count("UV description NOT found"), 0u);
}

TEST_F(Lookup, WithoutDullPaperSettingsOnlyTheStoresAreRead) {
  std::string document = R"({"document":{"number":0,"securityRects":[
      {"elementClass":2,"elementType":7,"relRect":{"left":0.1,"top":0.2,"right":0.2,"bottom":0.1}}]}})";
  AddText(68, document);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(engine.securityRects.empty());
  // All ten slots stay 0: even the 25 that the test above finds in slot 4 is filled in only when
  // the document has dull paper settings.
  EXPECT_EQ(std::vector<int32_t>(engine.uvDullPaper.begin(), engine.uvDullPaper.end()), std::vector<int32_t>(10, 0));
}

TEST_F(Lookup, LoadsTheStoresOfTheDocumentType) {
  // The blobs of document type 4242 made by the engine itself.
  PatternStore& uv = engine.uvStore;
  const std::string uvJson = R"({"id":5,"mode":14,"light":128})";
  const std::string otherJson = R"({"id":7,"mode":2,"light":6})";
  // Each store gets the JSON text of one pattern as raw bytes, with the id of that pattern as the
  // last argument.
  PatternStore::addBytes(uv, 9, static_cast<int64_t>(uvJson.size()), reinterpret_cast<const uint8_t*>(uvJson.data()), 5);
  PatternStore::addBytes(engine.otherStore, 9, static_cast<int64_t>(otherJson.size()),
                         reinterpret_cast<const uint8_t*>(otherJson.data()), 7);
  // Two different values, so that a mix-up of the two blobs would show when they are read back
  // below.
  engine.uvStatus = 11;
  engine.otherStatus = 12;
  const std::string uvBlob = Blob(920, 918);
  const std::string otherBlob = Blob(917, 915);
  // Clears the engine after the blobs are made; otherwise the patterns found later could be left
  // over from building them and not come from the archive.
  engine.process(914, nullptr, nullptr, nullptr);

  const std::filesystem::path work = tavrin_test::RemoveAtExit(std::filesystem::path(testing::TempDir()) / "pattern_lookup");
  // The file names are built from the document number, 4242. The extended file is left out on
  // purpose of the check below: its absence is logged, yet the lookup still returns 0.
  std::string zip = tavrin_test::MakeZip(work, {{"auth/4242.uv", uvBlob}, {"auth/4242.au", otherBlob}}, true);
  std::string document = R"({"document":{"number":4242}})";
  AddText(68, document);
  AddText(64, zip);
  tavrin_test::LogCapture log;
  EXPECT_EQ(Run(), 0);
  const auto lines = log.take();
  for (const char* text : {"UV description found", "other patterns description found",
                           "extended patterns description NOT found"}) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const auto& l) { return l.message.find(text) != std::string::npos; }),
              1)
        << text;
  }
  EXPECT_EQ(engine.description.count(5), 1u);
  EXPECT_EQ(engine.description.count(7), 1u);
  EXPECT_EQ(+engine.uvStatus, 11);
  EXPECT_EQ(+engine.otherStatus, 12);
  // With a description loaded the files are not read again.
  engine.description.erase(5);
  EXPECT_EQ(Run(), 0);
  // Pattern 7 is still loaded, so the description is not empty and the lookup leaves it alone; a
  // second read would have brought 5 back.
  EXPECT_EQ(engine.description.count(5), 0u);
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty string and no error, which is why the callers assert
// on the content. Binary mode keeps the bytes of the blobs unchanged on every platform.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/patterns/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fictitious Utopia card: its document description and its three
// reference blobs as data files of a resource archive.
TEST_F(Lookup, UtopiaCard) {
  std::string document = ReadFixture("utopia-card.document.json");
  ASSERT_FALSE(document.empty());
  tavrin_test::ArchiveFiles files;
  for (const char* name : {"auth/9001.uv", "auth/9001.au", "auth/9001.ext"}) {
    files.emplace_back(name, ReadFixture(name));
    ASSERT_FALSE(files.back().second.empty()) << name;
  }
  std::string zip = tavrin_test::MakeZip(tavrin_test::RemoveAtExit(std::filesystem::path(testing::TempDir()) / "utopia_lookup"), files);
  AddText(68, document);
  AddText(64, zip);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biWidth = 1000;
  bmi.bmiHeader.biHeight = 640;
  bmi.bmiHeader.biXPelsPerMeter = 6400;
  TRawImageContainer image{&bmi, nullptr};
  Add(1, &image, sizeof(image));
  ASSERT_EQ(Run(), 0);
  std::vector<int32_t> ids;
  for (const auto& [id, entry] : engine.description) ids.push_back(id);
  // One description collects the patterns of all three files plus the blank entry 99, and the loop
  // after this checks that each key equals the id inside its entry.
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 7, 8, 10, 11, 12, 13, 14, 99}));
  for (const auto& [id, entry] : engine.description) EXPECT_EQ(entry["id"].asInt(), id);
  EXPECT_EQ(engine.description[10]["floatingRects"].asString(), "10,10,70,40");
  EXPECT_EQ(+engine.uvStatus, 4242);
  EXPECT_EQ(+engine.otherStatus, 4242);
  EXPECT_EQ(+engine.extendedStatus, 4242);
  EXPECT_EQ(std::vector<int32_t>(engine.uvDullPaper.begin() + 3, engine.uvDullPaper.end()),
            (std::vector<int32_t>{1, 20, 1, 30, 1, 15, 0}));
  EXPECT_EQ(engine.securityRects, (std::vector<cv::Rect>{{100, 150, 200, 50}}));
  EXPECT_EQ(engine.chipField["fieldType"].asInt(), 213);
  // No device record (82) was added to the holder, so the flag stays false.
  EXPECT_FALSE(engine.deviceInFixedSet);
  // The exclusion rectangles of its blank entry.
  PatternDataRecord r = Record();
  ASSERT_EQ(Call(928, r), 0);
  EXPECT_EQ(+r.length, 2u);
}

}  // namespace

namespace {

TEST_F(Description, SetJsonThenGetJsonRoundTrip) {
  const std::string original = ReadFixture("utopia-card.patterns.json");
  ASSERT_EQ(SetJson(original), 0);
  PatternDataRecord r = Record();
  ASSERT_EQ(Call(925, r), 0);
  // Copied at once, because r.data points into the engine's output buffer, which the second call
  // of 925 rewrites; a kept pointer would compare the new text with itself.
  const std::string first(static_cast<const char*>(r.data), r.length);
  const Json::Value given = Parse(original);
  const Json::Value back = Parse(first);
  EXPECT_EQ(back["patterns"]["uvObjects"], given["patterns"]["uvObjects"]);
  EXPECT_EQ(back["patterns"]["otherObjects"].size(), given["patterns"]["otherObjects"].size());
  // The blank entry is not compared with the given one as a whole, since reading sets its id to 99
  // and its mode to 9 whatever the text says.
  EXPECT_EQ(back["patterns"]["blank"]["id"].asInt(), 99);
  EXPECT_EQ(back["patterns"]["blank"]["mode"].asInt(), 9);
  engine.process(914, nullptr, nullptr, nullptr);
  ASSERT_EQ(SetJson(first), 0);
  ASSERT_EQ(Call(925, r), 0);
  // The second pass must match to the byte: the first output is already in the engine's own order
  // and form, so reading and writing it again changes nothing.
  EXPECT_EQ(std::string(static_cast<const char*>(r.data), r.length), first);
}

}  // namespace

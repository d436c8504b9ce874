// The multiple laser image check with the face-detection (401, 402) and
// text-recognition (321) modules standing in: they answer from the ground
// truth of each scripted frame.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "authenticity/holo/HoloFixtures.h"
#include "authenticity/holo/HoloPhoto.h"
#include "authenticity/holo/LivenessChecks.h"
#include "authenticity/holo/MliChecker.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"
#include "results/records/face_detection_records.h"
#include "results/records/visual_field_records.h"
#include "results/sub_fields.h"

using common::container::RclHolder;
using nlohmann::json;
using holotest::kPpm;

namespace {

// Type 107 appears twice, with a four-digit and a two-digit mask. DAY and MONTH_DD take exactly
// two digits, so "4.3.87" in the date test has no reading.
constexpr const char* kSubFields = R"({"subfields": [
  {"caption": "DAY", "fieldType": 105, "mask": "DD", "alphabet": {"68": true}},
  {"caption": "MONTH_DD", "fieldType": 106, "mask": "DD", "alphabet": {"68": true}},
  {"caption": "YEAR", "fieldType": 107, "mask": "DDDD", "alphabet": {"68": true}},
  {"caption": "YEAR_DD", "fieldType": 107, "mask": "DD", "alphabet": {"68": true}}
]})";

// Turns a pixel rectangle into the comma-separated text of relRect. The order is x, y + h, x + w,
// y, so the larger y comes second: 60, 60, 80, 60 gives 60, 120, 140 and 60 units.
std::string mliRelRect(int x, int y, int w, int h) {
  // The 64-bit type carries over to the products below; the division drops any fraction of a unit.
  const int64_t unit = 1000000000LL / kPpm;
  return std::to_string(x * unit) + "," + std::to_string((y + h) * unit) + "," + std::to_string((x + w) * unit) +
         "," + std::to_string(y * unit);
}

// One answer of the recognition stand-in: a field of the type, mask and
// text; "-" for no result container at all; "" for a field without text.
struct TextAnswer {
  std::string text;
  uint16_t type = 667;
  std::string mask = "{YEAR}";
};

// Runs the check against two scripted modules. Each call to a module takes one entry from the
// front of its script, and the answer points into members of this fixture, so it holds until that
// module is called again.
class MliTest : public ::testing::Test {
 protected:
  // The sub-field table is static and shared by the whole process, so it is filled once for the
  // suite. The lock covers reset, parsing and completion as one step.
  static void SetUpTestSuite() {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
    ASSERT_EQ(parseJsonTextToValue(kSubFields), 0);
    SubFieldsTable::Complete();
  }
  static void TearDownTestSuite() {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    // Leaves no entries of this suite behind for other suites in the same process.
    SubFieldsTable::Reset();
  }

  void SetUp() override {
    faces = std::make_shared<holotest::StandIn>(holotest::commandList({401, 402}));
    text = std::make_shared<holotest::StandIn>(holotest::commandList({321}));
    ASSERT_TRUE(orchestrator.Register(faces, 1, "FaceStandIn", {}));
    ASSERT_TRUE(orchestrator.Register(text, 2, "TextStandIn", {}));
    // Notes the size of the image it was handed, then answers with one face or none. It captures
    // this, so the script can be changed after SetUp and the next call sees it.
    faces->answer = [this](int, const TResultContainerList* input, TResultContainerList** out) {
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(input->List[0].buffer);
      // A bitmap header may carry a negative height for rows stored top-down, hence the absolute
      // value.
      faceInputs.push_back(cv::Size(raw->bmi->bmiHeader.biWidth, std::abs(raw->bmi->bmiHeader.biHeight)));
      // An exhausted script means probability 0, so frames beyond its end have no face.
      const int probability = faceScript.empty() ? 0 : faceScript.front();
      if (!faceScript.empty()) faceScript.pop_front();
      face = TFaceDetectionItem{};
      face.Probability = probability;
      face.FaceRect = TRect{10, 10, 50, 50};
      faceResult = TFaceDetectionResult{};
      // Without a face the count is 0 although Res still points at the item, so a reader has to go
      // by the count.
      faceResult.Count = probability > 0 ? 1 : 0;
      faceResult.Res = &face;
      faceContainer = TResultContainer{};
      faceContainer.result_type = 97;
      faceContainer.buffer = reinterpret_cast<uint8_t*>(&faceResult);
      faceList = TResultContainerList{1, &faceContainer};
      if (out) *out = &faceList;
      return 0;
    };
    text->answer = [this](int, const TResultContainerList*, TResultContainerList** out) {
      // Here an exhausted script means "-", an empty list without any container.
      const TextAnswer a = textScript.empty() ? TextAnswer{"-"} : textScript.front();
      if (!textScript.empty()) textScript.pop_front();
      if (a.text == "-") {
        textList = TResultContainerList{0, nullptr};
      } else {
        // The strings are copied into members before their addresses are taken, because the local
        // answer is gone once the lambda returns.
        textBuffer = a.text;
        maskBuffer = a.mask;
        field = TDocVisualExtendedField{};
        field.wFieldType = a.type;
        // An empty text still delivers a field, but one with no strings and length 0. That is a
        // different path from "-", where the list itself is empty.
        field.StringsCount = a.text.empty() ? 0 : 1;
        field.Buf_Length = static_cast<int32_t>(textBuffer.size());
        field.Buf_Text = textBuffer.data();
        field.FieldMask = maskBuffer.data();
        info = TDocVisualExtendedInfo{};
        info.nFields = 1;
        info.pArrayFields = &field;
        textContainer = TResultContainer{};
        textContainer.result_type = 17;
        textContainer.buffer = reinterpret_cast<uint8_t*>(&info);
        textList = TResultContainerList{1, &textContainer};
      }
      if (out) *out = &textList;
      return 0;
    };
    // Both modules are registered by the time the photo object is built on the orchestrator.
    holo = std::make_unique<CHoloPhoto>(orchestrator);
    // Points into the object that holo owns, so it is valid as long as holo is. The assertion
    // stops the test if the checkers are of another type.
    checks = dynamic_cast<holo::LivenessChecks*>(&holo->checkers());
    ASSERT_NE(checks, nullptr);
    // OpenCV takes rows first: the page is 400 wide and 300 high, which the expected areas and
    // corners below rely on.
    page.addImage(cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(120)), 6);
    holder = std::make_unique<RclHolder>(page.list());
  }
  void TearDown() override {
    // Pointer and count are cleared together, so that nothing walks or releases an array that is
    // really a single member.
    info.pArrayFields = nullptr;  // the field lives in the test
    info.nFields = 0;
    FreeAuthenticityElementData(record);
  }

  // Builds the running state of element 4. The check keeps its counters in this object, so the
  // frames of one run must share it, and a new run needs a new one.
  json element(bool portrait, bool hasText, int w = 80, int h = 60) {
    return json{{"number", 4},          {"relRect", mliRelRect(60, 60, w, h)},
                {"hasPortrait", portrait}, {"hasText", hasText},
                {"framesWithFace", 0},  {"framesWithoutFace", 0},
                {"framesWithText", 0},  {"framesWithoutText", 0}};
  }
  // Feeds the same page again as the next frame; what differs between frames comes from the
  // scripts. Both state and record are updated in place.
  int32_t frame(json& state, bool last = false) {
    return checks->checkMliFrame(*holder, state, record, last, makeData, holo->docLivenessPack());
  }

  // Declared before holo and therefore destroyed after it.
  common::modularity::ModuleOrchestrator orchestrator;
  std::shared_ptr<holotest::StandIn> faces, text;
  std::unique_ptr<CHoloPhoto> holo;
  holo::LivenessChecks* checks = nullptr;
  holotest::Frame page;
  std::unique_ptr<RclHolder> holder;
  // Must be released with FreeAuthenticityElementData before it is overwritten, as it can own
  // images.
  TAuthenticityImageElement record{};
  // Stays null unless a test asks for package data with the "mli" key.
  json makeData;

  std::deque<int> faceScript;
  std::deque<TextAnswer> textScript;
  std::vector<cv::Size> faceInputs;
  TFaceDetectionItem face{};
  TFaceDetectionResult faceResult{};
  TResultContainer faceContainer{};
  TResultContainerList faceList{};
  std::string textBuffer, maskBuffer;
  TDocVisualExtendedField field{};
  TDocVisualExtendedInfo info{};
  TResultContainer textContainer{};
  TResultContainerList textList{};
};

}  // namespace

// Confirmation takes three frames with a face and three without: 3 and 2 are not enough, nor are 2
// and 4. In the last case 90, 0, 0 and 80 all count as frames without a face, which makes the 4.
TEST_F(MliTest, PortraitAppearingAndDisappearing) {
  struct Case {
    std::vector<int> probabilities;  // 0: no face
    uint16_t result;
    int64_t with, without;
  };
  const Case cases[] = {
      {{95, 95, 95, 0, 0, 0}, 1, 3, 3},
      {{95, 95, 95, 0, 0}, 0, 3, 2},
      {{0, 0, 95}, 0, 1, 0},        // frames without face count only after one with
      {{95, 90, 95, 0, 0, 80}, 0, 2, 4},  // 90 is not above the threshold
  };
  for (const Case& c : cases) {
    // Releases the previous case's images before the record is reset; on the first pass there is
    // nothing to release.
    FreeAuthenticityElementData(record);
    record = TAuthenticityImageElement{};
    json state = element(true, false);
    faceScript.assign(c.probabilities.begin(), c.probabilities.end());
    for (size_t i = 0; i < c.probabilities.size(); ++i) ASSERT_EQ(frame(state), 0);
    EXPECT_EQ(record.ElementType, 44);
    EXPECT_EQ(record.ElementResult, c.result);
    EXPECT_EQ(state["framesWithFace"], c.with);
    EXPECT_EQ(state["framesWithoutFace"], c.without);
    EXPECT_EQ(record.ElementID, 4);
  }
  // The checker is not reset between cases, so the best face and its probability cover all four
  // runs.
  EXPECT_FALSE(checks->mliBestFace.empty());
  EXPECT_EQ(checks->mliBestProbability, 95.0f);
}

// A height of 119 arrives as 120, a quarter of which is 30, so the first area is 200 x 150 and
// reaches the module doubled as 400 x 300. The wider second area goes in at its own size. The
// script is empty, since just the input size matters.
TEST_F(MliTest, SmallAreasAreDoubledForFaceDetection) {
  struct Case {
    int w, h;
    cv::Size area, input;
  };
  // The area is the rectangle widened by a quarter of its shorter side (the
  // page rectangle of the description comes one row higher).
  for (const Case& c : {Case{170, 119, {200, 150}, {400, 300}}, Case{300, 80, {320, 100}, {320, 100}}}) {
    // The list grows with every call, so it is emptied to make index 0 belong to this case.
    faceInputs.clear();
    json state = element(true, false, c.w, c.h);
    ASSERT_EQ(frame(state), 0);
    ASSERT_EQ(faceInputs.size(), 1u);
    EXPECT_EQ(faceInputs[0], c.input);
  }
}

TEST_F(MliTest, TextAppearingAndDisappearing) {
  // The key is the element number plus 10, so 14 holds the text for element 4. "1987" is cut to
  // "87" by its mask, and "87" occurs in "040387".
  checks->mliExpectedTexts = {{14, "040387"}};
  json state = element(false, true);
  textScript = {{"1987"}, {"-"}, {"1987"}, {""}};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(frame(state), 0);
  // A missing container and an empty field both count as a frame without text. Two frames of each
  // kind confirm the element here, where a face with 3 and 2 does not.
  EXPECT_EQ(state["framesWithText"], 2);
  EXPECT_EQ(state["framesWithoutText"], 2);
  EXPECT_EQ(record.ElementResult, 1);
  EXPECT_EQ(record.ElementDiagnose, 1);
  EXPECT_EQ(text->calls[321], 4);

  // A text holding a question mark, or one that is not part of the expected
  // text, counts as nothing.
  json other = element(false, true);
  // "1988" becomes "88", which does not occur in "040387". Neither it nor "19?7" moves a counter.
  textScript = {{"19?7"}, {"1988"}, {"87", 3, ""}};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(other), 0);
  EXPECT_EQ(other["framesWithText"], 1);  // "87" without a mask stays as read
  EXPECT_EQ(other["framesWithoutText"], 0);
}

// With both flags set the text decides alone: a face of 95, enough to count elsewhere, leaves the
// face counter at 0.
TEST_F(MliTest, FaceAndTextTogetherIgnoreTheFace) {
  checks->mliExpectedTexts = {{14, "040387"}};
  json state = element(true, true);
  faceScript = {95};
  textScript = {{"1987"}};
  ASSERT_EQ(frame(state), 0);
  EXPECT_EQ(state["framesWithFace"], 0);
  EXPECT_EQ(state["framesWithText"], 1);
}

TEST_F(MliTest, WithoutExpectedTextsTheTextCheckIsDropped) {
  // Asks for package data, which fills the frame entry and the stored area checked at the end.
  makeData = {{"mli", true}};
  json state = element(false, true);
  ASSERT_EQ(frame(state, true), 0);
  // The check changes the caller's state itself, so later frames would no longer look for text
  // either.
  EXPECT_FALSE(state["hasText"].get<bool>());
  EXPECT_EQ(record.ElementResult, 1);  // nothing left to wait for
  // Frame entries use the element number as a string key, while mliAreas uses it as an integer.
  const json& meta = holo->docLivenessPack().frameEntry(0)["4"];
  EXPECT_TRUE(meta["mliTextCheckDisabled"].get<bool>());
  // The face check is off as well because the element has no portrait.
  EXPECT_TRUE(meta["mliFaceCheckDisabled"].get<bool>());
  EXPECT_TRUE(meta["mliElementCheckFinished"].get<bool>());
  EXPECT_EQ(holo->docLivenessPack().mliAreas[4].size(), 1u);
}

// One frame with a face is too little, and the last flag closes the element with result 0 and
// diagnosis 186, still attaching both images. An element that cannot run gets 184 instead.
TEST_F(MliTest, LastFrameAndBadElements) {
  json state = element(true, false);
  faceScript = {95};
  ASSERT_EQ(frame(state, true), 0);
  EXPECT_EQ(record.ElementResult, 0);
  EXPECT_EQ(record.ElementDiagnose, 186);
  EXPECT_TRUE(record.HasImage());
  EXPECT_TRUE(record.HasEtalonImage());

  // No rectangle: the element cannot run.
  json bare = element(true, false);
  bare.erase("relRect");
  TAuthenticityImageElement other{};
  // The failure is reported twice, as -1 to the caller and as a diagnosis in the record.
  EXPECT_EQ(checks->checkMliFrame(*holder, bare, other, false, makeData, holo->docLivenessPack()), -1);
  EXPECT_EQ(other.ElementResult, 0);
  EXPECT_EQ(other.ElementDiagnose, 184);
  // No page image.
  RclHolder empty;
  EXPECT_EQ(checks->checkMliFrame(empty, state, other, false, makeData, holo->docLivenessPack()), -1);
  FreeAuthenticityElementData(other);
}

// A full date is reduced to day, month and two-digit year without separators, and literal
// characters of the mask such as "^" drop out. A text that does not fit its mask is cleared,
// whereas an empty mask leaves the text alone.
TEST_F(MliTest, DatesAreNormalisedByTheirMasks) {
  struct Case {
    const char* text;
    const char* mask;
    const char* expected;
  };
  const Case cases[] = {
      {"04.03.1987", "{DAY}.{MONTH_DD}.{YEAR}", "040387"},
      {"1987", "{YEAR}", "87"},
      {"^04.03.1987", "^{DAY}.{MONTH_DD}.{YEAR}", "040387"},
      {"4.3.87", "{DAY}.{MONTH_DD}.{YEAR}", ""},  // does not parse
      {"87", "", "87"},                          // no mask: unchanged
  };
  for (const Case& c : cases) {
    // The function rewrites its argument, so it works on a copy.
    std::string t = c.text;
    CMLIChecker::normalizeMliDateText(t, c.mask, 0);
    EXPECT_EQ(t, c.expected) << c.text;
  }
  // This containment is what lets a year read alone match a whole date.
  EXPECT_NE(std::string("040387").find("87"), std::string::npos);
}

// The rectangle of type 667 takes its text from the page's field of type 5, normalised, and stores
// it under 4 + 10 = 14. Number 5 is not marked for this check and number 6 finds no field, so
// neither gets a key.
TEST_F(MliTest, ExpectedTextsFromTheDocumentsTextResults) {
  std::string dob = "04.03.1987", mask = "{DAY}.{MONTH_DD}.{YEAR}";
  TDocVisualExtendedField fields[1]{};
  fields[0].wFieldType = 5;
  fields[0].Buf_Text = dob.data();
  fields[0].Buf_Length = static_cast<int32_t>(dob.size());
  fields[0].FieldMask = mask.data();
  fields[0].StringsCount = 1;
  TDocVisualExtendedInfo visual{};
  visual.nFields = 1;
  visual.pArrayFields = fields;
  page.push(17, reinterpret_cast<uint8_t*>(&visual), 8);
  const json description = {{"document", {{"textRects", json::array({
      {{"isForMLI", true}, {"number", 4}, {"fieldType", 667}},
      {{"isForMLI", false}, {"number", 5}, {"fieldType", 5}},
      {{"isForMLI", true}, {"number", 6}, {"fieldType", 3}},  // no such field
  })}}}};
  EXPECT_EQ(checks->loadMliTextFields(page.list(), description), 0);
  EXPECT_EQ(checks->mliExpectedTexts, (std::map<int32_t, std::string>{{14, "040387"}}));
  // The field array is on the stack, so it is detached before the test returns, as TearDown does
  // for the scripted field.
  visual.pArrayFields = nullptr;
  visual.nFields = 0;
}

TEST_F(MliTest, StoredPatch) {
  FrameSeries one{{0, cv::Mat(60, 80, CV_8UC3, cv::Scalar::all(90))}};
  json meta = json::object();
  // Metadata is nested by frame number, then element number, both as strings.
  meta["0"]["4"]["mliElemRect"] = {{"x", 60}, {"y", 60}, {"width", 80}, {"height", 60}};
  // A single crop cannot show a change, so the check ends with diagnosis 186 before any module is
  // called.
  EXPECT_EQ(checks->mliChecker().checkPatch(page.list(), one, 4, {}, meta, record), 0);
  EXPECT_EQ(record.ElementResult, 0);
  EXPECT_EQ(record.ElementDiagnose, 186);
  EXPECT_TRUE(faceInputs.empty());  // nothing was run
  EXPECT_EQ(checks->mliChecker().checkPatch(page.list(), one, 4, {}, json(), record), -1);

  // Six crops, faces on the first three, with the mobile network.
  FreeAuthenticityElementData(record);
  record = TAuthenticityImageElement{};
  FrameSeries six;
  json frames = json::object();
  for (int f = 0; f < 6; ++f) {
    six[f] = cv::Mat(60, 80, CV_8UC3, cv::Scalar::all(90));
    // Switching the text check off leaves the faces alone to decide.
    frames[std::to_string(f)]["4"] = {{"mliTextCheckDisabled", true},
                                     {"mliElemRect", {{"x", 60}, {"y", 60}, {"width", 80}, {"height", 60}}}};
  }
  faceScript = {95, 95, 95, 0, 0, 0};
  ASSERT_EQ(checks->mliChecker().checkPatch(page.list(), six, 4, {}, frames, record), 0);
  EXPECT_EQ(record.ElementResult, 1);
  EXPECT_EQ(faces->calls[402], 6);
  EXPECT_EQ(record.Area.left, 60);
  // The vertical axis is flipped between metadata and record: page height 300 less y 60 less
  // height 60 gives 180.
  EXPECT_EQ(record.Area.top, 300 - 60 - 60);

  // Re-check of a package: element 14 with its crops stored under 4.
  DocLivenessPack& pack = holo->docLivenessPack();
  // The number 14 leads to the crops under 14 - 10 = 4. Only one is stored, so the outcome is
  // again 186.
  pack.metadata = {{"objectsType", {{"14", 4}}}, {"frames", meta}};
  pack.mliAreas[4] = one;
  std::vector<TAuthenticityImageElement> records;
  ASSERT_EQ(checks->runPatchCheck(*holder, pack, records), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].ElementType, 44);
  EXPECT_EQ(records[0].ElementDiagnose, 186);
  for (TAuthenticityImageElement& r : records) FreeAuthenticityElementData(r);
}

// The text input of a stored crop: the crop on a black canvas of the page's
// size, at the corner its metadata recorded, moved back onto the page when
// it lies beyond; a negative corner gives no input. The corner comes with a
// package from outside, up to the 32-bit limits.
TEST_F(MliTest, StoredCropLiesOnThePageWhateverCornerItsMetadataRecords) {
  // The furthest corner is page size less crop size less one: 400 - 80 - 1 = 319 and 300 - 60 - 1
  // = 239. Even 400, 300 is brought back to it. Each coordinate is limited separately, so
  // 2147483647, 10 keeps its 10.
  const cv::Mat crop(60, 80, CV_8UC3, cv::Scalar::all(90));
  struct Case {
    int64_t x, y;
    bool made;
    int placedX, placedY;
  };
  const Case cases[] = {{60, 60, true, 60, 60},
                        {400, 300, true, 319, 239},
                        {2147483647, 2147483647, true, 319, 239},
                        {2147483647, 10, true, 319, 10},
                        {-1, 5, false, 0, 0},
                        {5, -2147483648LL, false, 0, 0}};
  for (const Case& c : cases) {
    const json meta{{"mliElemRect", {{"x", c.x}, {"y", c.y}, {"width", 80}, {"height", 60}}}};
    MliTextInput input;
    CMLIChecker::makeTextInput(page.list(), crop, meta, input);
    if (!c.made) {
      EXPECT_EQ(input.holder.list().Count, 0u) << c.x << "," << c.y;
      continue;
    }
    ASSERT_GE(input.holder.list().Count, 1u) << c.x << "," << c.y;
    const cv::Mat canvas = matFromRawImage(input.canvas);
    // Has to hold before the crop's rectangle is cut out of the canvas below.
    ASSERT_EQ(canvas.size(), cv::Size(400, 300));
    const cv::Rect placed(c.placedX, c.placedY, 80, 60);
    // countNonZero accepts one channel, so the three-channel comparison is reshaped first.
    EXPECT_EQ(cv::countNonZero(cv::Mat(canvas(placed) != 90).reshape(1)), 0) << c.x << "," << c.y;
    // The first channel adds up to 90 x 80 x 60 = 432000 over the whole canvas, which leaves
    // nothing for pixels outside the crop.
    EXPECT_EQ(cv::sum(canvas)[0], 90.0 * 80 * 60) << c.x << "," << c.y;
  }
}

// A package's numbers at the 32-bit limits: an element number without a
// key 10 below it, an MLI rectangle whose edges leave the range (no area),
// a text field number of the description without a key 10 above it.
TEST_F(MliTest, PackageNumbersAtThe32BitLimits) {
  Json::Value description;
  Json::Value field;
  field["isForMLI"] = true;
  // Adding 10 to this number would overflow 32 bits.
  field["number"] = 2147483647;
  field["fieldType"] = 667;
  description["document"]["textRects"].append(field);
  page.addDescription(description);
  // The fixture's holder was built in SetUp, before the description was added, so this test builds
  // its own.
  RclHolder withDescription(page.list());

  DocLivenessPack& pack = holo->docLivenessPack();
  const cv::Mat crop(60, 80, CV_8UC3, cv::Scalar::all(90));
  // Subtracting 10 from -2147483648 would overflow, so that element's crops are stored under its
  // own number. Element 14 is the ordinary neighbour that must still come out right.
  pack.metadata = {{"objectsType", {{"-2147483648", 4}, {"14", 4}}}};
  for (int f = 0; f < 2; ++f) {
    pack.mliAreas[INT32_MIN][f] = crop;
    pack.mliAreas[4][f] = crop;
    json& entry = pack.metadata["frames"][std::to_string(f)];
    // Here x + width is 4294967294, far beyond 32 bits, and the expected area is all zeros.
    entry["-2147483648"] = {{"mliTextCheckDisabled", true},
                            {"mliElemRect", {{"x", 2147483647}, {"y", -2147483648LL}, {"width", 2147483647},
                                             {"height", 2147483647}}}};
    entry["4"] = {{"mliTextCheckDisabled", true},
                  {"mliElemRect", {{"x", 60}, {"y", 60}, {"width", 80}, {"height", 60}}}};
  }
  std::vector<TAuthenticityImageElement> records;
  ASSERT_EQ(checks->runPatchCheck(withDescription, pack, records), 0);
  // The unusable rectangle does not stop the run; both elements deliver a record. JSON object keys
  // are sorted as strings and "-" sorts before "1", so the extreme number comes first.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].ElementType, 44);
  EXPECT_EQ(records[0].Area.left, 0);
  EXPECT_EQ(records[0].Area.right, 0);
  EXPECT_EQ(records[0].Area.bottom, 0);
  EXPECT_EQ(records[1].Area.left, 60);
  EXPECT_EQ(records[1].Area.top, 300 - 60 - 60);
  EXPECT_EQ(records[1].Area.right, 140);
  EXPECT_EQ(records[1].Area.bottom, 300 - 60);
  for (TAuthenticityImageElement& r : records) FreeAuthenticityElementData(r);
}

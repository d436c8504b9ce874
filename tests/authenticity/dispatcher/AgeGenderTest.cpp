// The holder's age and sex against the face service's estimate: the worked
// examples, the error table, "ageParams.json" and command 13508 with a
// stand-in of the data-transfer module answering the face service's replies.
#include <filesystem>
#include <fstream>

#include "DispatcherFixture.h"
#include "common/LogCapture.h"
#include "common/files/FilePathCallback.h"
#include "common/log/logger.h"
#include "procmgr/json_utils.h"
#include "results/records/graphic_records.h"
#include "results/records/text_result_records.h"

namespace {

using authtest::DispatcherFixture;
using common::container::RclHolder;

// The ICAO 9303 Part 4 specimen holder is female; her age at issue as the
// text result gives it.
struct TextRecord {
  // A null argument leaves its field out altogether, which is how the tests build a document
  // without an age or a sex.
  TextRecord(const char* ageAtIssue, const char* sex) {
    if (ageAtIssue) add(522, ageAtIssue);
    if (sex) add(12, sex);
    // A value of another language is not read.
    add(12, "Q", 1049);
    // Set after the last add(), because push_back may move the array that fieldList points to.
    result.fieldCount = static_cast<uint32_t>(fields.size());
    result.fieldList = fields.data();
  }
  void add(uint16_t type, const char* value, uint16_t lcid = 0) {
    TTextField f{};
    f.fieldType = type;
    f.lcid = lcid;
    // The text is not copied, so the string must outlive the record; the callers pass literals.
    f.value = const_cast<char*>(value);
    fields.push_back(f);
  }
  // The container points into this object: the record must stay alive and in place while a holder
  // refers to it.
  TResultContainer container() {
    TResultContainer c{};
    c.result_type = 36;
    c.buf_length = sizeof result;
    c.buffer = reinterpret_cast<uint8_t*>(&result);
    return c;
  }
  std::vector<TTextField> fields;
  TTextResult result{};
};

// Builds a face service reply with one detection. The age goes in as raw JSON, so "[25, 35]"
// becomes an array and a test can pass a malformed pair such as ["a", "b"]; the sex is put in
// quotes, and an empty one leaves the Sex detail out.
std::string reply(const std::string& age, const std::string& sex) {
  std::string details = R"([{"name": "Age", "value": )" + age + "}";
  if (!sex.empty()) details += R"(, {"name": "Sex", "value": ")" + sex + R"("})";
  details += "]";
  return R"({"results": {"detections": [{"attributes": {"details": )" + details + "}}]}}";
}

// (element type, result, diagnose) of every element of the first check.
std::vector<std::tuple<int32_t, int, int>> elements(RclHolder& holder) {
  std::vector<std::tuple<int32_t, int, int>> out;
  // No container means no elements, so a case can expect an empty list when nothing was checked.
  if (holder.list().Count == 0) return out;
  const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(holder.list().List[0].buffer);
  const TAuthenticityCheckResult* check = list->List[0];
  EXPECT_EQ(check->Type, 0x200);
  for (int32_t i = 0; i < check->Count; ++i) {
    const auto* e = static_cast<const TAuthenticityElement*>(check->List[i]);
    out.emplace_back(e->ElementType, e->ElementResult, e->ElementDiagnose);
  }
  return out;
}

// Reads the first container without looking at the count, so the caller must know that the holder
// is not empty.
int overall(RclHolder& holder) {
  const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(holder.list().List[0].buffer);
  return list->List[0]->Result;
}

using Elements = std::vector<std::tuple<int32_t, int, int>>;

// Age parameters are kept between calls once read from a file, so they are dropped before each
// test; otherwise a test could run with the values an earlier one loaded.
class AgeGender : public DispatcherFixture {
 protected:
  void SetUp() override {
    DispatcherFixture::SetUp();
    authenticity::forgetAgeParams();
  }
};

TEST_F(AgeGender, WorkedExamplesOfTheAgeRange) {
  struct Case {
    const char* age;
    const char* estimate;
    Elements expected;
  };
  // An age inside the range gives element 56 with result 1, a mismatch gives result 0 with
  // diagnose 87. The upper bound itself passes (35 in [25, 35]), and 81 passes although it lies
  // above [60, 70].
  const std::vector<Case> cases = {
      {"30", "[25, 35]", {{56, 1, 1}}},
      {"20", "[30, 40]", {{56, 0, 87}}},
      {"81", "[60, 70]", {{56, 1, 1}}},
      {"24", "[25, 35]", {{56, 0, 87}}},  // below 24.75
      {"35", "[25, 35]", {{56, 1, 1}}},
  };
  for (const Case& c : cases) {
    TextRecord text(c.age, "F");
    RclHolder document;
    document.add(text.container());
    // With the sex flag off, the "female" in the reply must not produce an element 57.
    lib->setAgeAndGenderFlags(true, false);
    RclHolder result;
    lib->checkFaceApiResult(document, reply(c.estimate, "female"), result);
    EXPECT_EQ(elements(result), c.expected) << c.age;
  }
}

TEST_F(AgeGender, SexAgainstTheSpecimenHolder) {
  struct Case {
    const char* documentSex;
    const char* estimate;
    bool age;
    Elements expected;
    // What checkGender() returns after the call: the library itself switches the sex check off for
    // a document whose sex is "X".
    bool genderAfter;
  };
  // A missing sex and an "X" differ: without the field, element 57 is still reported with result
  // 2, while "X" gives no such element. If the age is not asked for either, "X" leaves the result
  // empty.
  const std::vector<Case> cases = {
      {"F", "female", false, {{57, 1, 1}}, true},
      {"F", "male", false, {{57, 0, 88}}, true},
      {"F", "male", true, {{56, 1, 1}, {57, 0, 88}}, true},
      {nullptr, "male", false, {{57, 2, 2}}, true},
      {"X", "male", true, {{56, 1, 1}}, false},
      {"X", "male", false, {}, false},
  };
  for (const Case& c : cases) {
    TextRecord text("30", c.documentSex);
    RclHolder document;
    document.add(text.container());
    // Set again for every case, since an "X" document clears the sex flag in the shared library
    // object.
    lib->setAgeAndGenderFlags(c.age, true);
    RclHolder result;
    // The age at issue is 30 in every case and lies within [28, 33], so element 56 passes wherever
    // it is asked for.
    lib->checkFaceApiResult(document, reply("[28, 33]", c.estimate), result);
    EXPECT_EQ(elements(result), c.expected) << (c.documentSex ? c.documentSex : "none") << " " << c.estimate;
    EXPECT_EQ(lib->checkGender(), c.genderAfter);
  }
}

TEST_F(AgeGender, ErrorTable) {
  struct Case {
    const char* name;
    std::string reply;
    bool withText;
    const char* age;
    Elements expected;
    int overallResult;
  };
  // A fault in the reply fails both elements, even where one half is usable: without a Sex detail
  // the good age range [25, 35] still ends as {56, 0, 3}. A fault in the document's age touches
  // element 56 alone, and the sex is still compared. The overall result is 0 as soon as one
  // element has 0, and 2 when both have 2.
  const std::vector<Case> cases = {
      {"empty reply", "", true, "30", {{56, 0, 151}, {57, 0, 151}}, 0},
      {"null reply", "null", true, "30", {{56, 0, 151}, {57, 0, 151}}, 0},
      {"not JSON", "<html>", true, "30", {{56, 0, 156}, {57, 0, 156}}, 0},
      {"results not an object", R"({"results": [1, 2]})", true, "30", {{56, 0, 156}, {57, 0, 156}}, 0},
      {"no detections", R"({"results": {}})", true, "30", {{56, 0, 156}, {57, 0, 156}}, 0},
      {"two faces", R"({"results": {"detections": [{}, {}]}})", true, "30", {{56, 0, 3}, {57, 0, 3}}, 0},
      {"empty detections", R"({"results": {"detections": []}})", true, "30", {{56, 0, 3}, {57, 0, 3}}, 0},
      {"no Sex detail", reply("[25, 35]", ""), true, "30", {{56, 0, 3}, {57, 0, 3}}, 0},
      {"ages not numbers", reply(R"(["a", "b"])", "female"), true, "30", {{56, 0, 3}, {57, 0, 3}}, 0},
      {"no text result", reply("[25, 35]", "female"), false, "30", {{56, 2, 2}, {57, 2, 2}}, 2},
      {"no age at issue", reply("[25, 35]", "female"), true, nullptr, {{56, 0, 3}, {57, 1, 1}}, 0},
      {"age at issue not a number", reply("[25, 35]", "female"), true, "abc", {{56, 0, 3}, {57, 1, 1}}, 0},
  };
  for (const Case& c : cases) {
    TextRecord text(c.age, "F");
    RclHolder document;
    // Without the text container the document holder stays empty, which counts as not checked
    // (result 2) and not as failed.
    if (c.withText) document.add(text.container());
    lib->setAgeAndGenderFlags(true, true);
    RclHolder result;
    lib->checkFaceApiResult(document, c.reply, result);
    EXPECT_EQ(elements(result), c.expected) << c.name;
    // overall() needs a container to read; an empty result has already been reported by the
    // comparison above.
    if (result.list().Count) {
      EXPECT_EQ(overall(result), c.overallResult) << c.name;
    }
  }
}

TEST_F(AgeGender, OnlyTheAgeFlagGivesOnlyTheAgeElementOnErrors) {
  lib->setAgeAndGenderFlags(true, false);
  RclHolder result;
  // The code passed in comes back as the diagnose of the element, with result 0.
  lib->setFaceCheckError(3, result);
  EXPECT_EQ(elements(result), (Elements{{56, 0, 3}}));
  lib->setAgeAndGenderFlags(false, false);
  // A fresh holder, because the first one already has a container and would hide whether this call
  // added another.
  RclHolder untouched;
  lib->setFaceCheckError(3, untouched);
  EXPECT_EQ(untouched.list().Count, 0u);
}

// The path callback is a plain function pointer and cannot capture anything, so the folder is kept
// in a function-local static that the test and the callback share.
std::filesystem::path& dataFolder() {
  static std::filesystem::path folder;
  return folder;
}
void fromFolder(const char* name, char* answer) {
  const std::string path = (dataFolder() / name).string();
  path.copy(answer, kFilePathBufferSize - 1);
  // copy() writes no terminator. A path that is too long is cut to kFilePathBufferSize - 1
  // characters, and the zero then lands in the last byte of the buffer.
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// Without the file the defaults apply and the file is looked for again; once
// read it is kept.
TEST_F(AgeGender, AgeParamsFileIsReadOnceFound) {
  // The process id keeps test processes running at the same time out of each other's folder.
  dataFolder() = std::filesystem::temp_directory_path() / ("ageparams-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dataFolder());
  SetFilePathFunction(&fromFolder);
  const auto first = authenticity::loadAgeParams(nullptr);
  EXPECT_DOUBLE_EQ(first.koeff, 0.075);
  EXPECT_DOUBLE_EQ(first.delta, 3);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next load.
  std::ofstream(dataFolder() / "ageParams.json") << R"({"koeff": 0.5, "delta": 1})";
  const auto second = authenticity::loadAgeParams(nullptr);
  EXPECT_DOUBLE_EQ(second.koeff, 0.5);
  EXPECT_DOUBLE_EQ(second.delta, 1);
  // The file now says 0.9, yet 0.5 must come back: the values read before are kept and the file is
  // not read again.
  std::ofstream(dataFolder() / "ageParams.json") << R"({"koeff": 0.9})";
  EXPECT_DOUBLE_EQ(authenticity::loadAgeParams(nullptr).koeff, 0.5);

  TextRecord text("25", "F");
  RclHolder document;
  document.add(text.container());
  lib->setAgeAndGenderFlags(true, false);
  RclHolder result;
  // This check runs with the kept values 0.5 and 1, which shows that the comparison uses the
  // loaded parameters.
  lib->checkFaceApiResult(document, reply("[30, 40]", "female"), result);
  // Tolerance 25 · 0.5 + 1 = 13.5 around 35: 21.5 to 48.5 admits 25; the
  // defaults (tolerance 4.875) would allow 30 to 40 only.
  EXPECT_EQ(elements(result), (Elements{{56, 1, 1}}));

  // The callback and the kept parameters are global and would reach later tests. The checks above
  // are all EXPECT, so a failed one still gets to this cleanup.
  SetFilePathFunction(nullptr);
  std::filesystem::remove_all(dataFolder());
  authenticity::forgetAgeParams();
}

// A stand-in of the data-transfer module: records every request and answers
// the face service's reply as a byte-array container.
class FaceServiceStandIn : public moduleprocessgl::IProcessFunction {
 public:
  FaceServiceStandIn() : IProcessFunction({12900}) {}
  int process(int, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char**) override {
    requests.push_back(rclhelp::jsonFromCString(json));
    const TResultContainer* body = TResultContainerList::Find(input, 64);
    // A request without a body is recorded as an empty string, so bodies and requests keep the
    // same index.
    bodies.push_back(body && body->buffer ? std::string(reinterpret_cast<char*>(body->buffer), body->buf_length) : "");
    // The list handed out belongs to this object and is emptied here, so a caller must be done
    // with one reply before the next request.
    out.clear();
    // With an empty answer the output pointer is left untouched and the call still returns 0.
    if (!answer.empty()) {
      TResultContainer c{};
      c.result_type = 64;
      c.buf_length = static_cast<uint32_t>(answer.size());
      c.buffer = reinterpret_cast<uint8_t*>(answer.data());
      out.add(c);
      if (output) *output = &out.list();
    }
    return 0;
  }
  std::string answer;
  std::vector<Json::Value> requests;
  std::vector<std::string> bodies;
  RclHolder out;
};

// A document asking for both checks by its description, the ICAO 9303
// Part 4 specimen holder's sex F in its text result, and one portrait; run
// through 13508 against the stand-in answering `answer`.
struct CommandRun {
  CommandRun(CAuthenticityLib& lib, const std::string& answer) {
    // The face-service client posts through the library's orchestrator.
    auto standIn = std::make_shared<FaceServiceStandIn>();
    service = standIn.get();
    EXPECT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(standIn, kStandInId, "faceservice", {}));
    service->answer = answer;
    description = authtest::describedDocument(0x200);
    // The same field type as the portrait set up below, which ties the described rectangle to the
    // image.
    description["document"]["graphicRects"][0]["fieldType"] = 201;
    description["document"]["authenticity"]["checkAgeByPortrait"] = true;
    description["document"]["authenticity"]["checkGenderByPortrait"] = true;
    // Among these, 12 is the type under which TextRecord stores the sex.
    for (int f : {4, 5, 12}) {
      Json::Value rect;
      rect["fieldType"] = f;
      description["document"]["textRects"].append(rect);
    }
    field.FieldType = 201;
    field.image = portrait.image;
    // The graphics record points to members of this object, as do the containers built from it, so
    // a CommandRun must not be copied or moved.
    graphics = TDocGraphicsInfo{1, &field};
    TResultContainer graphicsContainer{};
    graphicsContainer.result_type = 6;
    graphicsContainer.buf_length = sizeof graphics;
    graphicsContainer.buffer = reinterpret_cast<uint8_t*>(&graphics);
    document.add(authtest::descriptionContainer(description));
    document.add(text.container());
    document.add(graphicsContainer);
    params["authChecks"] = 0x200;
    params["processParam"]["useFaceApi"] = true;
    params["processParam"]["faceApi"]["url"] = "https://faces.example.test/api/faces/";
    RclHolder request;
    // The document is nested in the request as a holder of its own; the command adds its result
    // there, and the tests look for it in document.
    request.addHolderContainer(&document);
    TResultContainer paramsRecord{};
    paramsRecord.result_type = 51;
    paramsRecord.buf_length = 8;
    // The buffer is the address of the live Json::Value and not a JSON text, so params has to
    // exist for the whole call.
    paramsRecord.buffer = reinterpret_cast<uint8_t*>(&params);
    request.add(paramsRecord);
    answerCode = lib.process(13508, &request.list(), nullptr, nullptr, nullptr);
  }
  ~CommandRun() { common::modularity::ModuleOrchestrator::Instance().Unregister(kStandInId); }
  static constexpr uint64_t kStandInId = 0x7a700002;
  FaceServiceStandIn* service = nullptr;
  Json::Value description;
  TextRecord text{"30", "F"};
  // 8 x 8 pixels at 11811 pixels per metre, which is about 300 dpi (11811 x 0.0254).
  authtest::PageImage portrait{8, 8, 11811, 0};
  TDocGraphicField field{};
  TDocGraphicsInfo graphics{};
  RclHolder document;
  Json::Value params;
  int answerCode = -1;
};

TEST_F(AgeGender, AgeAndSexThroughTheCommand) {
  CommandRun run(*lib, reply("[25, 35]", "male"));
  ASSERT_EQ(run.answerCode, 0);
  FaceServiceStandIn& service = *run.service;
  // ASSERT stops the test here, since the lines below index the first request.
  ASSERT_EQ(service.requests.size(), 1u);
  const Json::Value& sent = service.requests[0];
  // The configured address ends in "faces/"; the request must go to "detect" beside it, not below
  // it.
  EXPECT_EQ(sent["url"].asString(), "https://faces.example.test/api/detect");
  EXPECT_EQ(sent["method"].asString(), "POST");
  EXPECT_EQ(sent["ssl_verifypeer"].asInt(), 1);
  // In libcurl's terms 2 asks for the certificate's host name to be checked, and 1 above for the
  // certificate chain.
  EXPECT_EQ(sent["ssl_verifyhost"].asInt(), 2);
  // The portrait travels in the request body.
  EXPECT_FALSE(service.bodies[0].empty());

  // The command got no output pointer; its result is merged into the document holder next to the
  // input containers.
  const TResultContainer* merged = TResultContainerList::Find(&run.document.list(), 20);
  ASSERT_NE(merged, nullptr);
  // elements() reads the first container of a holder, but the merged one comes after the inputs,
  // so it gets a holder of its own.
  RclHolder found;
  found.add(*merged);
  EXPECT_EQ(elements(found), (Elements{{56, 1, 1}, {57, 0, 88}}));
}

// The reply, the estimate and the document's age and sex stay out of the
// log while the personal-data flag is set, and are logged otherwise.
TEST_F(AgeGender, PersonalValuesStayOutOfTheLog) {
  // Searched for as literal parts of the log messages, so rewording a message means changing it
  // here too. The run with the flag off shows that such phrases do get logged; without it, finding
  // none would prove little.
  const std::vector<std::string> personal = {"detections", "Age from FaceAPI", "Gender from FaceAPI",
                                             "Age at isue",  "Calculated threshold", "MinMax thresolds",
                                             "Gender from Lex"};
  for (bool hidden : {true, false}) {
    tavrin_test::LogCapture log;
    common::log::get_logger()->depersonalize = hidden;
    {
      CommandRun run(*lib, reply("[25, 35]", "female"));
      EXPECT_EQ(run.answerCode, 0);
    }
    // The flag sits on the global logger, so it is put back before the checks and does not carry
    // over into other tests.
    common::log::get_logger()->depersonalize = false;
    const auto lines = log.take();
    // Counts pairs of line and phrase: a line holding two of the phrases adds 2.
    size_t found = 0;
    for (const auto& line : lines)
      for (const std::string& p : personal) found += line.message.find(p) != std::string::npos;
    if (hidden)
      EXPECT_EQ(found, 0u);
    else
      EXPECT_GE(found, personal.size());
    bool finished = false;
    // The message must start with this text. It holds no personal value and is expected in both
    // runs, which also shows that the check really ran while the flag was set.
    for (const auto& line : lines) finished = finished || line.message.find("Check age by face successful") == 0;
    EXPECT_TRUE(finished) << hidden;
  }
}

TEST_F(AgeGender, CommandInputErrors) {
  // Code 2 answers a missing list, an empty list and, further down, a request that has a document
  // but no parameters.
  EXPECT_EQ(lib->process(13508, nullptr, nullptr, nullptr, nullptr), 2);
  RclHolder empty;
  EXPECT_EQ(lib->process(13508, &empty.list(), nullptr, nullptr, nullptr), 2);
  RclHolder document;
  RclHolder request;
  request.addHolderContainer(&document);
  EXPECT_EQ(lib->process(13508, &request.list(), nullptr, nullptr, nullptr), 2);
  // Neither age nor sex asked: the main holder stays as it was.
  Json::Value params;
  params["processParam"]["useFaceApi"] = true;
  TResultContainer paramsRecord{};
  paramsRecord.result_type = 51;
  paramsRecord.buf_length = 8;
  paramsRecord.buffer = reinterpret_cast<uint8_t*>(&params);
  request.add(paramsRecord);
  // The description asks for the 0x200 check but sets neither checkAgeByPortrait nor
  // checkGenderByPortrait, so useFaceApi alone starts nothing.
  Json::Value description = authtest::describedDocument(0x200);
  document.add(authtest::descriptionContainer(description));
  EXPECT_EQ(lib->process(13508, &request.list(), nullptr, nullptr, nullptr), 0);
  // The one container is the description added above; a result or an error element would have made
  // it two.
  EXPECT_EQ(document.list().Count, 1u);
}

}  // namespace

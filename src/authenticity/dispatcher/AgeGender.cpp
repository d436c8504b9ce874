// The holder's age and sex against the portrait: the face service's estimate
// (age range and sex of the one face it finds) compared with the age at
// issue and the sex read from the document. The outcome is one check of
// type 0x200 with an age element (type 56) and a sex element (type 57).
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "authenticity/dispatcher/CAuthenticityLib.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/face/ExtPortrait.h"
#include "procmgr/json_utils.h"
#include "results/records/authenticity_records.h"
#include "results/records/text_result_records.h"

using common::container::RclHolder;

namespace {

constexpr uint32_t kAuthenticity = 20;
constexpr uint32_t kGraphics = 6;
constexpr uint32_t kText = 36;
constexpr int32_t kAgeElement = 56;
constexpr int32_t kGenderElement = 57;
constexpr int32_t kFieldAgeAtIssue = 522;
constexpr int32_t kFieldSex = 12;

// Default face-service address of this installation.
constexpr const char* kDefaultFaceServiceUrl = "https://faceapi.tavrin.local";

bool personalDataHidden() { return common::log::get_logger()->depersonalize.load(); }

// The cached text is shared by the whole process and is touched only under this mutex.
std::mutex g_ageParamsMutex;
std::string g_ageParamsText;

// A result of 1 is a pass, 0 a failure and 2 a comparison that could not be made; diagnose gives
// the reason.
struct Element {
  int32_t type;
  uint16_t result;
  uint16_t diagnose;
};

// Clears the holder and adds one authenticity container whose only check
// (type 0x200) holds the elements.
void storeCheck(const std::vector<Element>& elements, RclHolder& result) {
  // Sized once up front, because the addresses of its elements are collected below and growth
  // would move them.
  std::vector<TAuthenticityElement> records(elements.size());
  std::vector<void*> pointers;
  for (size_t i = 0; i < elements.size(); ++i) {
    records[i] = TAuthenticityElement{};
    records[i].ElementResult = elements[i].result;
    records[i].ElementDiagnose = elements[i].diagnose;
    records[i].ElementType = elements[i].type;
    pointers.push_back(&records[i]);
  }
  TAuthenticityCheckResult check{static_cast<int32_t>(authenticity::kTypePhotoEmbedType), 2, 0, nullptr};
  check.Reserve(static_cast<int32_t>(pointers.size()));
  for (size_t i = 0; i < pointers.size(); ++i) check.List[i] = pointers[i];
  check.Count = static_cast<int32_t>(pointers.size());
  check.UpdateResult();
  TAuthenticityCheckList list{0, nullptr};
  list.Add(&check);
  TResultContainer c{};
  c.result_type = kAuthenticity;
  c.buf_length = sizeof(TAuthenticityCheckList);
  c.buffer = reinterpret_cast<uint8_t*>(&list);
  // Whatever the holder had before is dropped, so after several calls only the last check remains.
  result.clear();
  // The copy owns its records; the arrays here are ours to free.
  try {
    result.addCopy(c);
  } catch (...) {
    list.Clear();
    check.Clear();
    throw;
  }
  list.Clear();
  check.Clear();
}

// An integer JSON value; a value of another kind is no age.
std::optional<int64_t> integerValue(const Json::Value& v) {
  // 35 and 35.0 both give 35, while 35.5 or a text gives no value, and checkFaceApiResult then
  // treats the estimate as unusable.
  if (v.isInt64()) return v.asInt64();
  if (v.isDouble() && v.asDouble() == static_cast<double>(static_cast<int64_t>(v.asDouble())))
    return static_cast<int64_t>(v.asDouble());
  return std::nullopt;
}

}  // namespace

namespace authenticity {

// The text is fetched under the lock and kept; an empty one counts as not fetched and is asked for
// again on the next call. Parsing works on a copy outside the lock. A setting that is missing or
// not a number keeps the default of AgeParams.
AgeParams loadAgeParams(const TResultContainerList* list) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(g_ageParamsMutex);
    if (g_ageParamsText.empty()) getConfigFileWithUpdate(list, "ageParams.json", nullptr, nullptr, g_ageParamsText);
    text = g_ageParamsText;
  }
  AgeParams params;
  const Json::Value parsed = rclhelp::jsonFromStdString(text);
  if (!parsed.isObject()) return params;
  if (parsed["koeff"].isNumeric()) params.koeff = parsed["koeff"].asDouble();
  if (parsed["delta"].isNumeric()) params.delta = parsed["delta"].asDouble();
  return params;
}

// Makes the next loadAgeParams fetch the file again.
void forgetAgeParams() {
  std::lock_guard<std::mutex> lock(g_ageParamsMutex);
  g_ageParamsText.clear();
}

}  // namespace authenticity

// Passes the document's graphics containers to the face service and hands back its JSON text in
// reply. Only an empty reply gives -1; the content is judged later by checkFaceApiResult.
int CAuthenticityLib::getFaceDataFromAPI(RclHolder& document, const Json::Value& params, std::string& reply) {
  TAVRIN_FUNCTION_SCOPE_NAMED("AuthenticityLib::getFaceDataFromAPI");
  TExtPortrait client;
  client.Ping();
  Json::Value settings = rclhelp::jsonValueByPath(params, "processParam|faceApi");
  // JsonCpp throws when a member is looked up in a text or a number, so anything but an object is
  // replaced by an empty one.
  if (!settings.isObject()) settings = Json::Value(Json::objectValue);
  if (!settings.isMember("url")) settings["url"] = kDefaultFaceServiceUrl;
  client.Configure(rclhelp::jsonFromStdString(rclhelp::jsonToCompactString(settings)));
  RclHolder portraits;
  portraits.addReferences(document.findByType(kGraphics));
  RclHolder second;
  client.Detect(portraits, second, reply);
  if (reply.empty()) {
    fs_.log("Invalid result from FaceAPI");
    return -1;
  }
  // The reply can carry the holder's estimated age and sex, so it is logged only when personal
  // data may be shown.
  if (!personalDataHidden()) fs_.log("faceAPI result: {}", reply);
  return 0;
}

// Gives each enabled check the same diagnose. Code 2 yields result 2, any other code yields 0;
// with both checks off, result stays as it was.
void CAuthenticityLib::setFaceCheckError(uint16_t diagnose, RclHolder& result) {
  std::vector<Element> elements;
  const uint16_t outcome = diagnose == 2 ? 2 : 0;
  if (checkAge_) elements.push_back({kAgeElement, outcome, diagnose});
  if (checkGender_) elements.push_back({kGenderElement, outcome, diagnose});
  if (!elements.empty()) storeCheck(elements, result);
}

// Validates the reply first, then the document's text, and compares last. The early exits go
// through setFaceCheckError, so the enabled checks get an element even when nothing could be
// compared.
void CAuthenticityLib::checkFaceApiResult(RclHolder& document, const std::string& reply, RclHolder& result) {
  TAVRIN_FUNCTION_SCOPE_NAMED("AuthenticityLib::checkFaceApiResult");
  const bool hidden = personalDataHidden();
  if (reply.empty() || reply == "null") {
    setFaceCheckError(151, result);
    fs_.log("FaceApi result is empty");
    return;
  }
  const Json::Value parsed = rclhelp::jsonFromStdString(reply);
  // A "results" that is no object carries no detections either.
  const Json::Value& results = parsed.isObject() ? parsed["results"] : Json::Value::nullSingleton();
  if (!results.isObject() || !results["detections"].isArray()) {
    setFaceCheckError(156, result);
    fs_.log("Invalid faceApi result (no detections)");
    return;
  }
  const Json::Value& detections = results["detections"];
  // Several faces end here, as nothing tells which one is the holder's. An empty list goes on and
  // ends with the same code 3 below, because no estimate is found.
  if (detections.size() >= 2) {
    setFaceCheckError(3, result);
    fs_.log("{} faces detected", detections.size());
    return;
  }
  std::optional<int64_t> lower, upper;
  std::optional<std::string> estimate;
  if (detections.size() == 1) {
    const Json::Value& detection = detections[0];
    const Json::Value& attributes = detection.isObject() ? detection["attributes"] : Json::Value::nullSingleton();
    const Json::Value& details = attributes.isObject() ? attributes["details"] : Json::Value::nullSingleton();
    if (details.isArray()) {
      for (const Json::Value& detail : details) {
        if (!detail.isObject() || !detail["name"].isString()) continue;
        const std::string name = detail["name"].asString();
        const Json::Value& value = detail["value"];
        if (name == "Age" && value.isArray() && value.size() >= 2) {
          // Ages that are not numbers leave the estimate unusable.
          lower = integerValue(value[0]);
          upper = integerValue(value[1]);
        } else if (name == "Sex" && value.isString()) {
          estimate = value.asString() == "male" ? "M" : "F";
        }
      }
    }
  }
  // All three values are needed, even when only one of the two checks is on.
  if (!lower || !upper || !estimate) {
    setFaceCheckError(3, result);
    fs_.log("Invalid faceApi result");
    return;
  }
  if (!hidden) {
    if (checkAge_) fs_.log("Age from FaceAPI: {} - {}", *lower, *upper);
    if (checkGender_) fs_.log("Gender from FaceAPI: {}", *estimate);
  }

  const std::vector<TResultContainer*> texts = document.findByType(kText);
  if (texts.empty() || texts.front()->buffer == nullptr) {
    setFaceCheckError(2, result);
    fs_.log("Result from Lex not received");
    return;
  }
  const auto* text = reinterpret_cast<const TTextResult*>(texts.front()->buffer);
  int64_t ageAtIssue = -1;
  std::string sex;
  for (uint32_t i = 0; text->fieldList && i < text->fieldCount; ++i) {
    const TTextField& field = text->fieldList[i];
    // Only values with lcid 0 count, and a later field of the same type replaces an earlier one.
    if (field.lcid != 0 || field.value == nullptr) continue;
    if (field.fieldType == kFieldAgeAtIssue) {
      // strtoll reports overflow through errno and does not reset it, hence the 0 beforehand. Text
      // without a leading number, a negative number or an overflowing one gives -1, which counts
      // as no age.
      errno = 0;
      char* end = nullptr;
      const long long v = std::strtoll(field.value, &end, 10);
      ageAtIssue = (end != field.value && errno == 0 && v >= 0) ? v : -1;
    } else if (field.fieldType == kFieldSex) {
      sex = field.value;
    }
  }

  std::vector<Element> elements;
  if (checkAge_) {
    if (ageAtIssue < 0) {
      elements.push_back({kAgeElement, 0, 3});
      fs_.log("Age from Lex not received");
    } else {
      if (!hidden) fs_.log("Age at isue from Lex: {}", ageAtIssue);
      const authenticity::AgeParams ap = authenticity::loadAgeParams(&document.list());
      // With a koeff of 0.1 and a delta of 3, age 40 gives a tolerance of 7. An estimate of 30 to
      // 36 has its middle at 33, so the window is 26 to 40 and 40 still passes. Above 80 the
      // tolerance is tripled.
      double tolerance = static_cast<double>(ageAtIssue) * ap.koeff + ap.delta;
      if (ageAtIssue > 80) tolerance *= 3;
      if (!hidden) fs_.log("Calculated threshold by age: {}", tolerance);
      const double middle = static_cast<double>(*lower + *upper) * 0.5;
      // Taking the minimum and maximum keeps the window at least as wide as the service's own
      // range, however small the tolerance is.
      const double low = std::min(static_cast<double>(*lower), middle - tolerance);
      const double high = std::max(static_cast<double>(*upper), middle + tolerance);
      if (!hidden) fs_.log("MinMax thresolds: {} - {}", low, high);
      const double age = static_cast<double>(ageAtIssue);
      if (age < low || age > high) {
        elements.push_back({kAgeElement, 0, 87});
        fs_.log("Invalid age");
      } else {
        elements.push_back({kAgeElement, 1, 1});
        fs_.log("Check age by face successful");
      }
    }
  }
  if (checkGender_) {
    if (!sex.empty() && sex[0] == 'X') {
      if (!hidden) fs_.log("Gender from Lex: X. Disable check");
      // An X cannot be compared with an estimate of M or F, so no element is added. The member
      // itself is cleared, so the check stays off for later calls until it is set again.
      checkGender_ = 0;
    } else if (!sex.empty()) {
      if (!hidden) fs_.log("Gender from Lex: {}", sex);
      elements.push_back(sex == *estimate ? Element{kGenderElement, 1, 1} : Element{kGenderElement, 0, 88});
    } else {
      // A missing sex gives result 2, unlike a missing age, which gives 0 with code 3.
      elements.push_back({kGenderElement, 2, 2});
      fs_.log("Gender from Lex not received");
    }
  }
  // With no element, as for an X with the age check off, result is left untouched.
  if (!elements.empty()) storeCheck(elements, result);
}

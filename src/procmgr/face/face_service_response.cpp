// The face-service answers.
#include "procmgr/face/face_service_response.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <utility>

#include <opencv2/core.hpp>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "imaging/ImageHelper.h"
#include "procmgr/face/face_service_helpers.h"
#include "procmgr/face/face_service_request.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "procmgr/json_utils.h"
#include "results/codecs/base64.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/json/json_text.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/raw_image.h"
#include "results/records/authenticity_records.h"
#include "results/records/database_check_records.h"
#include "results/records/graphic_records.h"

namespace rclhelp {
namespace {

// Turns the service's replies into result containers: comparison elements, persons found by a
// search, a live portrait cut from a detection, and depth liveness elements. The comparison and
// depth parsers share readReply, which parses the text and settles one diagnose code, then build
// elements and hand them to mergeElements. When a reply yields no usable element, that code goes
// into a fallback element, so a failed exchange still shows up in the results. Element images are
// borrowed from the request's source images, so the holder behind the request must still be alive
// here.
constexpr uint32_t kAuthenticity = 20;
constexpr uint32_t kLivePortrait = 32;
constexpr uint32_t kPortraitComparison = 34;
constexpr uint32_t kFaceDatabaseCheck = 40;
constexpr int32_t kCheckPortraitComparison = 0x8000;
constexpr int32_t kCheckLiveness = 0x200000;
constexpr uint32_t kNoPage = 255;

// Null both when the kind is absent and when it is the live placeholder, which has no source
// image.
const TRawImageContainer* sourceOfKind(const FaceServiceRequest& request, int32_t kind) {
  const FaceRequestImage* image = request.imageOfKind(kind);
  return image != nullptr ? image->source : nullptr;
}

// Copies only the header and pixel pointers, so the element does not own the image and must not
// free it.
void setImage(TRawImageContainer& target, const TRawImageContainer* source) {
  if (source != nullptr) target = *source;
}

TAuthenticityImageElement makeElement(int32_t result, int32_t diagnose, int32_t type) {
  TAuthenticityImageElement e{};
  e.ElementResult = static_cast<uint16_t>(result);
  e.ElementDiagnose = static_cast<uint16_t>(diagnose);
  e.ElementType = static_cast<uint16_t>(type);
  return e;
}

// Merges one check of the elements into the holder.
void mergeElements(RclHolder& holder, std::vector<TAuthenticityImageElement>& elements, int32_t checkType,
                   uint32_t resultType) {
  // An empty list adds no check at all, which is why the callers add fallback elements before
  // coming here.
  if (elements.empty()) return;
  // The arrays in the result model's own allocation, as the merge's copy
  // reads them; the elements stay ours.
  int32_t worst = 2;
  void** pointers = results::NewArray<void*>(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    pointers[i] = &elements[i];
    // The smallest element result becomes the result of the check: 1 and 2 give 1, any 0 gives 0,
    // and only a list made up entirely of 2 stays at 2.
    worst = std::min<int32_t>(worst, elements[i].ElementResult);
  }
  TAuthenticityCheckResult check{checkType, worst, static_cast<int32_t>(elements.size()), pointers};
  TAuthenticityCheckResult** checks = results::NewArray<TAuthenticityCheckResult*>(1);
  checks[0] = &check;
  TAuthenticityCheckList list{1, checks};
  // The check and the list live on the stack and the two arrays are freed on both paths, so
  // nothing in the holder may point at them after the merge.
  try {
    mergeAuthenticityResults(holder, &list, resultType, kNoPage);
  } catch (...) {
    results::DeleteArray(checks);
    results::DeleteArray(pointers);
    throw;
  }
  results::DeleteArray(checks);
  results::DeleteArray(pointers);
}

// Reading steps 1-6 shared by the comparison and depth answers.
struct ReadReply {
  Json::Value root;
  // True only when root holds a JSON object; the parsers test it before they look up any member.
  bool object = false;
};

// The code comes in with the transport status and leaves as the diagnose for fallback elements. It
// does not say whether the comparison passed: a normal comparison reply without an error also
// leaves with 152 or 153, which shows only if no element could be made from it.
ReadReply readReply(const std::string& text, int32_t& code, bool comparison, bool fewerThanTwoImages,
                    common::log::function_scope& scope, bool logResponse) {
  ReadReply reply;
  if (text.empty() || text.compare(0, 4, "null") == 0) {
    scope.log("'null' result");
    // A status from the transport says more than an empty reply, so it is kept; 155 is set only
    // when nothing was wrong before.
    if (code == 0) code = 155;
  }
  // The reply itself is never logged: it may describe the person.
  if (logResponse) scope.log("Response: {} bytes", text.size());
  if (text.empty()) return reply;
  // A reply that does not parse is no reply, whatever members the reader had
  // taken in before the error (a cut reply may hold a passing result).
  if (parseJsonBuffer(text.data(), text.size(), reply.root) != 0) reply.root = Json::Value();
  // Second attempt for a reply that is an object wrapped in a JSON string. "{\"code\":0}" with its
  // outer quotes first loses the backslashes, then the quotes next to the braces, and ends as
  // {"code":0}. This also strips escapes inside values, so it runs only when the plain parse gave
  // no object.
  if (!reply.root.isObject()) {
    std::string repaired;
    for (char ch : text)
      if (ch != '\\') repaired += ch;
    auto replaceAll = [&repaired](const std::string& from, const std::string& to) {
      for (size_t at = repaired.find(from); at != std::string::npos; at = repaired.find(from, at + to.size()))
        repaired.replace(at, from.size(), to);
    };
    replaceAll("\"{", "{");
    replaceAll("}\"", "}");
    reply.root = Json::Value();
    if (parseJsonBuffer(repaired.data(), repaired.size(), reply.root) != 0) reply.root = Json::Value();
  }
  if (!reply.root.isObject()) {
    reply.root = Json::Value();
    return reply;
  }
  reply.object = true;
  const Json::Value& root = reply.root;
  // ErrorCode goes before code and replaces the incoming status even when it maps to 0. The other
  // member changes the status only when its mapping is not 0, so a reply with code 0 keeps what
  // the transport reported.
  if (root.isMember("ErrorCode") && root["ErrorCode"].isUInt()) {
    code = mapFaceServiceErrorCode(root["ErrorCode"].asUInt());
  } else if (root.isMember("code") && root["code"].isUInt()) {
    if (const int32_t mapped = mapFaceServiceCode(root["code"].asUInt()); mapped != 0) code = mapped;
  }
  const uint32_t status = root["status_code"].isUInt() ? root["status_code"].asUInt() : 0;
  // A status_code of 500 overrides whatever was decided above; the general defaults below apply
  // only while no code is set.
  if (status == 500) {
    code = 152;
  } else if (code == 0) {
    if (root.isMember("error"))
      code = 152;
    else if (comparison)
      code = fewerThanTwoImages ? 153 : 152;
  }
  return reply;
}

uint32_t unsignedOf(const Json::Value& value) { return value.isUInt() ? value.asUInt() : 0; }

// The live or external image and the reference of the fallback pair.
void fallbackElement(const FaceServiceRequest& request, int32_t first, int32_t second, int32_t diagnose,
                     std::vector<TAuthenticityImageElement>& elements) {
  // Builds a failed element for a pair that should have been compared. The table decides which
  // kind is the image and which the reference, whatever the argument order; a pair without a row
  // adds nothing.
  FaceComparisonPair pair;
  if (!findComparisonPair(first, second, pair)) return;
  TAuthenticityImageElement e = makeElement(0, diagnose, pair.elementType);
  setImage(e.Image, sourceOfKind(request, pair.imageKind));
  setImage(e.EtalonImage, sourceOfKind(request, pair.referenceKind));
  elements.push_back(e);
}

}  // namespace

// A member that is missing or of another type keeps the default of the result struct; only a value
// that is not an object is refused.
bool parseComparisonResult(const Json::Value& value, FaceComparisonResult& result) {
  if (!value.isObject()) return false;
  if (value["first"].isInt()) result.first = value["first"].asInt();
  if (value["second"].isInt()) result.second = value["second"].asInt();
  if (value["errorCode"].isInt()) result.errorCode = value["errorCode"].asInt();
  if (value["errorMsg"].isString()) result.errorMsg = value["errorMsg"].asString();
  if (value["score"].isNumeric()) result.score = value["score"].asFloat();
  if (value["similarity"].isNumeric()) result.similarity = value["similarity"].asFloat();
  return true;
}

// Runs in a fixed order: reply, elements, persons, then fallbacks, which need the final code and
// the two lists. The outcome is found in the holder only, since the return value is 0 for failed
// comparisons too.
int32_t ParsePortraitComparisonResponse(const FaceServiceRequest& request, const std::string& response,
                                        RclHolder& holder, uint32_t threshold, int32_t startCode) {
  common::log::function_scope scope("ParsePortraitComparisonResponse");
  common::log::function_scope_guard guard(scope);
  const bool fewerThanTwo = request.images.size() < 2;
  int32_t code = startCode;
  // The live placeholder counts as an image here, so a document plus a placeholder is not reported
  // as fewer than two.
  if (code == 0 && fewerThanTwo) code = 153;
  // The comparison answer carries no personal data but similarities.
  ReadReply reply = readReply(response, code, true, fewerThanTwo, scope, true);
  const Json::Value& root = reply.root;

  std::vector<TAuthenticityImageElement> authenticity, comparison;
  if (reply.object && root["results"].isArray() && !root["results"].empty()) {
    const Json::Value& results = root["results"];
    for (Json::ArrayIndex i = 0; i < results.size(); ++i) {
      FaceComparisonResult entry;
      if (!parseComparisonResult(results[i], entry)) continue;
      scope.log("Result #{}; score: {}; similarity: {}", i, entry.score, entry.similarity);
      if (entry.errorCode != 0 || !entry.errorMsg.empty())
        scope.log("Result #{}; error code: {}; message: {}", i, entry.errorCode, entry.errorMsg);
      FaceComparisonPair pair;
      TAuthenticityImageElement e{};
      // The entry's first and second are matched as image kinds, the numbers sent as "type" in the
      // request. An unknown pair leaves the image empty, and the check below then skips the entry,
      // as it does when the request holds no source for the image kind.
      if (findComparisonPair(entry.first, entry.second, pair)) {
        e.ElementType = static_cast<uint16_t>(pair.elementType);
        setImage(e.EtalonImage, sourceOfKind(request, pair.referenceKind));
        setImage(e.Image, sourceOfKind(request, pair.imageKind));
      }
      if (e.Image.bmi == nullptr || e.Image.bits == nullptr) continue;
      // The service's figure as a percentage: below zero or not a number is
      // no similarity, and one beyond the field's range is its largest.
      const float percent = std::isnan(entry.similarity) ? 0.0f : std::max(entry.similarity, 0.0f) * 100.0f;
      // The fraction is cut off, not rounded: a similarity of 0.75 gives 75, and 0.496 gives 49,
      // which misses a threshold of 50. The bound is the largest float below 2^32; converting
      // anything larger to uint32_t would be undefined.
      e.PercentValue = percent >= 4294967040.0f ? UINT32_MAX : static_cast<uint32_t>(percent);
      if (e.PercentValue >= threshold) {
        e.ElementResult = 1;
        e.ElementDiagnose = 0;
      } else if (request.isChild) {
        // Result 2 marks the comparison as not decided instead of failed, and in mergeElements it
        // does not pull down a check whose other elements passed.
        scope.log("comparison failed, but it's a child.");
        e.ElementResult = 2;
        e.ElementDiagnose = 5;
      } else {
        e.ElementResult = 0;
        e.ElementDiagnose = 150;
      }
      if (entry.errorCode != 0 || !entry.errorMsg.empty()) {
        e.ElementDiagnose = 156;
        // The code is kept beyond this entry, so a fallback element made later for the other list
        // carries 156 as well.
        code = 156;
      }
      if (pair.containerFlag == 0) {
        authenticity.push_back(e);
        continue;
      }
      bool dropped = false;
      // The chip portrait is preferred to the document's as the counterpart. For a live image, 20
      // (chip) replaces 19 (document); for an external one, 30 replaces 29. Both branches are
      // needed because the service may list the pairs in either order.
      for (auto [a, b] : {std::pair<int, int>{19, 20}, {29, 30}}) {
        if (e.ElementType == a) {
          for (const auto& existing : comparison)
            if (existing.ElementType == b) dropped = true;
        } else if (e.ElementType == b) {
          // The init capture makes a plain copy of a, since C++17 does not let a lambda capture a
          // structured binding by name.
          const auto it = std::find_if(comparison.begin(), comparison.end(),
                                       [a = a](const TAuthenticityImageElement& x) { return x.ElementType == a; });
          if (it != comparison.end()) comparison.erase(it);
        }
      }
      if (!dropped) comparison.push_back(e);
    }
  }

  // The persons found by a search.
  Json::Value persons(Json::objectValue);
  int64_t count = -1;
  if (reply.object && root["persons"].isArray()) {
    count = root["persons"].size();
    for (const Json::Value& person : root["persons"]) persons["people"].append(person);
  } else if (reply.object && root["detections"].isArray()) {
    count = 0;
    for (const Json::Value& detection : root["detections"]) {
      if (!detection.isObject() || !detection["faces"].isArray()) continue;
      for (const Json::Value& face : detection["faces"]) {
        if (!face.isObject() || !face["persons"].isArray()) continue;
        // The count is the largest number of persons for a single face, while people collects
        // those of all faces: two faces with 3 and 1 persons give a count of 3 and four entries.
        count = std::max<int64_t>(count, face["persons"].size());
        for (const Json::Value& person : face["persons"]) persons["people"].append(person);
      }
    }
  }
  // setSearch puts this flag into the metadata, so a plain comparison leaves no database check
  // record.
  if (request.metadata.isObject() && request.metadata["returnDescriptor"].isBool() &&
      request.metadata["returnDescriptor"].asBool()) {
    persons["found"] = count != 0;
    const std::string json = jsonToCompactString(persons);
    Json::Value wrapped;
    wrapped["result"] = persons;
    // Texts the XML conversion cannot read (bytes that are not UTF-8 in a
    // person's data) leave the XML form empty; the JSON form is kept.
    std::string xml;
    // Only the conversion is guarded. On failure xml stays empty and the record is still added
    // with its JSON.
    try {
      xml = JsonToXmlText(jsonToCompactString(wrapped));
    } catch (const std::exception& e) {
      common::log::get_logger()->log("FaceService", common::log::level::Warning,
                                     "the persons found have no XML form: {}", e.what());
    }
    TDatabaseCheckResult record{};
    record.recordsCount = static_cast<uint32_t>(count);
    // The record borrows the buffers of json and xml, so both strings must stay unchanged and in
    // scope until copyResultContainer has run. The casts only fit the record's non-const fields.
    record.recordsJson = const_cast<char*>(json.c_str());
    record.sqlRequest = nullptr;
    record.recordsXml = const_cast<char*>(xml.c_str());
    TResultContainer container{};
    container.result_type = kFaceDatabaseCheck;
    container.buf_length = sizeof(TDatabaseCheckResult);
    container.buffer = reinterpret_cast<uint8_t*>(&record);
    TResultContainer copy{};
    copyResultContainer(&container, 0, &copy);
    // The holder takes over the copy; the container and the record above stay local and are not
    // freed.
    holder.addOwned(copy);
  }

  // Reached with 0 when the reply was text that could not be read as an object, for instance an
  // HTML page, although the transport reported no error.
  if (code == 0) code = 151;

  // Without a comparison of the document's own portraits, the document is reported against the
  // chip (type 15) or, failing that, against the second field (type 14). For a child the missing
  // result is left out.
  if (authenticity.empty() && !request.isChild && request.imageOfKind(kFaceKindDocument) != nullptr) {
    if (request.imageOfKind(kFaceKindChip) != nullptr)
      fallbackElement(request, kFaceKindDocument, kFaceKindChip, code, authenticity);
    else if (request.imageOfKind(kFaceKindSecondField) != nullptr)
      fallbackElement(request, kFaceKindDocument, kFaceKindSecondField, code, authenticity);
  }
  mergeElements(holder, authenticity, kCheckPortraitComparison, kAuthenticity);

  if (comparison.empty() && !request.isChild) {
    const FaceRequestImage* person = nullptr;
    // The first live or external image in collection order stands for the person, so with both
    // present the container order decides.
    for (const FaceRequestImage& image : request.images)
      if (image.kind == kFaceKindLive || image.kind == kFaceKindExternal) {
        person = &image;
        break;
      }
    if (person != nullptr) {
      const int32_t second = request.imageOfKind(kFaceKindChip) != nullptr ? kFaceKindChip : kFaceKindDocument;
      // An empty JPEG means the person's picture could not be sent, and 154 says so instead of the
      // general code. If the document image is missing too, the element is still added, with an
      // empty reference.
      fallbackElement(request, person->kind, second, person->jpeg.empty() ? 154 : code, comparison);
    }
  }
  mergeElements(holder, comparison, kCheckPortraitComparison, kPortraitComparison);
  scope.set_result(0);
  return 0;
}

// Adds the largest detected face as a live portrait container. The return value is 0 on each path,
// so a caller learns only from the holder whether a portrait was added.
int32_t ParsePortraitDetectResponse(const std::string& response, RclHolder& holder) {
  common::log::function_scope scope("ParsePortraitDetectResponse");
  common::log::function_scope_guard guard(scope);
  // Only the reply's size is logged: the crops are faces of the person.
  scope.log("Response: {} bytes", response.size());
  Json::Value root;
  if (response.empty()) return 0;
  // A reply that does not parse gives nothing, whatever the reader had taken
  // in before the error.
  if (parseJsonBuffer(response.data(), response.size(), root) != 0) return 0;
  if (!root.isObject() || !std::as_const(root)["results"].isObject() ||
      !std::as_const(root)["results"]["detections"].isArray())
    return 0;
  std::vector<FaceDetection> kept;
  const Json::Value& detections = std::as_const(root)["results"]["detections"];
  for (Json::ArrayIndex i = 0; i < detections.size(); ++i) {
    FaceDetection d = parseFaceDetection(detections[i]);
    scope.log("Result #{}, area {}, crop size {}", i, int64_t(d.roi[2]) * d.roi[3], d.crop.size());
    // The detection is moved away here, so its size has to be logged before this step.
    if (!d.crop.empty()) kept.push_back(std::move(d));
  }
  // Detections without a decodable crop do not count: three faces of which only one has a crop add
  // nothing.
  if (kept.size() < 2) return 0;
  // Largest area first; equal areas keep the order of the reply. The product is taken in 64 bits
  // because 50000 by 50000 already exceeds int32_t.
  std::stable_sort(kept.begin(), kept.end(), [](const FaceDetection& a, const FaceDetection& b) {
    return int64_t(a.roi[2]) * a.roi[3] > int64_t(b.roi[2]) * b.roi[3];
  });
  imaging::CImageHelperLib helper;
  if (helper.DecodeMemory(kept.front().crop.data(), kept.front().crop.size()) != 0) return 0;
  const TResultContainer* decoded = helper.heldImage();
  if (decoded == nullptr || decoded->buffer == nullptr) return 0;
  // The field array in the result model's own allocation, as the copy
  // reads it.
  TDocGraphicField* fields = results::NewArray<TDocGraphicField>(1);
  TDocGraphicField& field = fields[0];
  field = TDocGraphicField{};
  field.FieldType = kGraphicFieldPortrait;
  // The pixels are copied into a field that this function owns, so they do not depend on the
  // decoder and must be freed at the end.
  copyRawImage(*reinterpret_cast<const TRawImageContainer*>(decoded->buffer), field.image);
  if (field.image.bits != nullptr) {
    TDocGraphicsInfo info{1, fields};
    TResultContainer container{};
    container.result_type = kLivePortrait;
    container.buf_length = sizeof(TDocGraphicsInfo);
    container.buffer = reinterpret_cast<uint8_t*>(&info);
    TResultContainer copy{};
    try {
      // An exception is caught and logged here so that the clean-up below still runs; the
      // detection then simply adds no portrait.
      copyResultContainer(&container, 0, &copy);
      holder.addOwned(copy);
    } catch (const std::exception& e) {
      scope.log("live portrait not kept: {}", e.what());
    }
  }
  // The image blocks go first, because field is a reference into the array deleted on the next
  // line.
  FreeRawImageBlocks(field.image);
  results::DeleteArray(fields);
  return 0;
}

// Builds one liveness element per entry of the results, with the live image as its picture and the
// decoded depth map as its reference. A depth map that cannot be decoded only leaves the reference
// empty; it does not change the verdict.
int32_t ParseDepthResponse(const FaceServiceRequest& request, const std::string& response, RclHolder& holder,
                           int32_t startCode) {
  common::log::function_scope scope("ParseDepthResponse");
  common::log::function_scope_guard guard(scope);
  int32_t code = startCode;
  ReadReply reply = readReply(response, code, false, false, scope, true);
  const Json::Value& root = reply.root;

  const FaceRequestImage* live = request.imageOfKind(kFaceKindLive);
  // The depth map as reference image, kept alive until the merge copied it.
  TRawImageContainer depthImage{nullptr, nullptr};
  if (live != nullptr && live->source != nullptr && !request.depthData.empty() && live->source->bmi != nullptr) {
    const int32_t width = live->source->bmi->bmiHeader.biWidth;
    // The height in a bitmap header is negative for top-down rows, so only its size is used.
    const int32_t height = std::abs(live->source->bmi->bmiHeader.biHeight);
    if (width > 0 && height > 0) {
      std::string text;
      for (size_t i = 0; i < request.depthData.size(); ++i) {
        // Line breaks may come as real newlines or as a backslash followed by the letter n. Both
        // are dropped before decoding; skipping just the backslash would leave an n, which is
        // itself a valid Base64 character and would shift the data.
        if (request.depthData[i] == '\\' && i + 1 < request.depthData.size() && request.depthData[i + 1] == 'n') {
          ++i;
          continue;
        }
        if (request.depthData[i] != '\n') text += request.depthData[i];
      }
      Base64Decoder decoder(text);
      const std::string bytes = decoder.Result();
      // The depth map must have one 4-byte float for each pixel of the live image: 640 by 480
      // needs exactly 1228800 bytes. This check is also what keeps the memcpy below within both
      // buffers.
      if (decoder.status() == Base64Decoder::Ok && bytes.size() == size_t(width) * size_t(height) * 4) {
        cv::Mat depth(height, width, CV_32FC1);
        std::memcpy(depth.data, bytes.data(), bytes.size());
        cv::Mat grey, flipped;
        // Depth 0 to 1 is spread over 0 to 255, so 0.2 becomes 51; values outside that range are
        // clamped by the conversion.
        depth.convertTo(grey, CV_8UC1, 255.0);
        // Flip code 0 reverses the order of the rows and leaves left and right as they are.
        cv::flip(grey, flipped, 0);
        depthImage = rawImageFromMat(flipped, 0, 0);
      }
    }
  }

  std::vector<TAuthenticityImageElement> elements;
  if (reply.object && root["results"].isArray() && !root["results"].empty()) {
    for (const Json::Value& entry : root["results"]) {
      const uint32_t entryCode = entry.isObject() ? unsignedOf(entry["code"]) : 0;
      const uint32_t status = entry.isObject() ? unsignedOf(entry["livenessStatus"]) : 0;
      const double probability = entry.isObject() && entry["probability"].isNumeric() ? entry["probability"].asDouble() : 0;
      scope.log("Result code: {}; status: {}; probability: {}", entryCode, status, probability);
      if (entryCode != 0) scope.log("Result error code: {}", entryCode);
      // The element starts as passed, and the code or status of the entry turns it into a failure
      // further down.
      TAuthenticityImageElement e = makeElement(1, 1, 32);
      if (live != nullptr) setImage(e.Image, live->source);
      // Every element shares the same depth blocks, so they are released once through depthImage
      // and not through the elements.
      if (depthImage.bits != nullptr) e.EtalonImage = depthImage;
      // A probability of 0.5 gives 50; a negative one is raised to 0 before the conversion to an
      // unsigned number.
      e.PercentValue = static_cast<uint32_t>(std::max(probability, 0.0) * 100.0);
      // An error code outranks the liveness status: code 200 with a nonzero status gives diagnose
      // 155, not 190.
      if (entryCode != 0) {
        e.ElementResult = 0;
        e.ElementDiagnose = static_cast<uint16_t>(mapFaceServiceCode(entryCode));
      } else if (status != 0) {
        e.ElementResult = 0;
        e.ElementDiagnose = 190;
      }
      elements.push_back(e);
    }
  }
  // The depth reading gives a reply without errors no code of its own, so an object with no
  // results ends here and its fallback element gets 151.
  if (code == 0) code = 151;
  // Without a live image there is nothing to attach the failure to, and no liveness check is
  // added.
  if (elements.empty() && live != nullptr) {
    TAuthenticityImageElement e = makeElement(0, live->jpeg.empty() ? 154 : code, 32);
    setImage(e.Image, live->source);
    elements.push_back(e);
  }
  // Liveness shares the container type of the portrait comparison and is told apart by its check
  // type.
  mergeElements(holder, elements, kCheckLiveness, kPortraitComparison);
  // Must stay after the merge, since the elements point at these blocks until it has copied them.
  FreeRawImageBlocks(depthImage);
  return 0;
}

}  // namespace rclhelp

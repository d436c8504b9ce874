/*
 * Gives the base answers of the element checks, which report that a check could not run. The check
 * methods log the request and hand the caller's record to markNotAvailable, whose code they
 * return; the loaders report that nothing was loaded. No state is kept in the object, so results
 * travel only through the records and return values. The frame methods of CHoloPhoto act on these
 * answers, for example by switching an element to another check or asking for another frame.
 */
#include "authenticity/holo/HoloElementChecks.h"

#include "authenticity/holo/DocLivenessPack.h"
#include "common/log/function_scope.h"

namespace holo {

int32_t markNotAvailable(TAuthenticityImageElement& record, uint16_t elementType) {
  record.ElementResult = 0;
  record.ElementDiagnose = kDiagnoseCannotRun;
  // A type the caller has already set is kept; the argument only fills a zero.
  if (record.ElementType == 0) record.ElementType = elementType;
  return kNotAvailable;
}

// With false here loadHoloModel goes on to its next path, and after the last one the pattern zone
// is given to the colour check.
bool ElementCheckers::initDetector(const std::string& path, int32_t docId) {
  common::log::function_scope fs("HoloPhoto::DetectorNN::init");
  fs.log("hologram shape network '{}' for document {}: not available", path, docId);
  return false;
}

int32_t ElementCheckers::checkHoloShape(common::container::RclHolder&, int32_t element, const cv::Mat&,
                                        TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto:checkHoloShape");
  fs.log("object # {}: hologram shape check not available", element);
  // checkPortraits treats this code apart from other non-zero codes, which would end its frame.
  return markNotAvailable(record, kTypeHoloShape);
}

int32_t ElementCheckers::checkFloatingHolo(int32_t element, const cv::Mat&, TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto:checkFloatingHolo");
  fs.log("object # {}: floating hologram check not available", element);
  return markNotAvailable(record, kTypeFloatingHolo);
}

int32_t ElementCheckers::initOviElement(common::container::RclHolder&, int32_t element, const cv::Mat&,
                                        TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto:initOVIElement");
  fs.log("object # {}: OVI check not available", element);
  // Any non-zero answer makes checkWhiteImg ask for another white image for this element.
  return markNotAvailable(record, kTypeOvi);
}

int32_t ElementCheckers::checkOviElement(common::container::RclHolder&, int32_t element, const cv::Mat&,
                                         TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto:checkOVIElement");
  fs.log("object # {}: OVI check not available", element);
  // An OVI element is confirmed only by a return of 0 together with ElementResult 1, so this
  // answer leaves it open.
  return markNotAvailable(record, kTypeOvi);
}

// The description with its frame counters and the package are left untouched.
int32_t ElementCheckers::checkMliFrame(common::container::RclHolder&, nlohmann::json&,
                                       TAuthenticityImageElement& record, bool, const nlohmann::json&,
                                       DocLivenessPack&) {
  common::log::function_scope fs("CMLIChecker::checkFrame");
  fs.log("multiple laser image check not available");
  return markNotAvailable(record, kTypeMli);
}

int32_t ElementCheckers::checkDynaprint(common::container::RclHolder&, const cv::Mat&, int32_t, const cv::Rect&,
                                        const nlohmann::json&, TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto::Dynaprint::check");
  fs.log("dynamic print check not available");
  // On the last frame the callers replace this diagnose with the time-over one, because
  // ElementResult is not 1.
  return markNotAvailable(record, kTypeDynaprint);
}

// mliExpectedTexts stays empty, so the area loader asks again on its next call.
int32_t ElementCheckers::loadMliTextFields(const TResultContainerList*, const nlohmann::json&) { return -1; }

// The area loader asks once per document id and drops the dynamic print when both answers are
// false.
bool ElementCheckers::loadDynaprintReferences(int32_t, const TResultContainerList*, const nlohmann::json&) {
  return false;
}

// Appends one record for each stored element, after any records the caller already has in the
// list.
int32_t ElementCheckers::runPatchCheck(common::container::RclHolder&, DocLivenessPack& pack,
                                       std::vector<TAuthenticityImageElement>& records) {
  common::log::function_scope fs("CMLIChecker::runPatchCheck");
  // Every stored element is reported as not checked.
  for (const auto& [element, kind] : pack.getObjectTypes()) {
    TAuthenticityImageElement record{};
    uint16_t type = 0;
    // The stored kinds are plain numbers here: 3 and 6 share the OVI type, and a number not listed
    // gets type 5.
    switch (kind) {
      case 2: type = kTypeHoloShape; break;
      case 3: case 6: type = kTypeOvi; break;
      case 4: type = kTypeMli; break;
      case 5: type = kTypeFloatingHolo; break;
      case 7: type = kTypeDynaprint; break;
      case 8: type = 55; break;
      default: type = 5; break;
    }
    markNotAvailable(record, type);
    record.LightIndex = 6;
    // Kind 8 reports element 0, as the geometry record does in the frame checks.
    record.ElementID = static_cast<uint16_t>(kind == 8 ? 0 : element);
    records.push_back(record);
  }
  fs.log("package re-check not available; {} elements reported unchecked", records.size());
  return kNotAvailable;
}

// Sets the light index alone; the record's images are not changed.
void ElementCheckers::attachElementImages(int32_t, TAuthenticityImageElement& record) { record.LightIndex = 6; }

}  // namespace holo

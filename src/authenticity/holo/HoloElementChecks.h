// The element checks the hologram and liveness module runs per frame: the
// hologram shape network and the floating-hologram test, the optically
// variable ink, the multiple laser image and the dynamic print checks, and
// the re-check of a stored package. This class is the module's seam to
// them; its own bodies answer that a check is not available: the record
// gets ElementResult 0 with diagnose 184 ("the check cannot run") and the
// call answers kNotAvailable, so no element is ever confirmed by a check
// that has not run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

#include "results/records/authenticity_records.h"

class DocLivenessPack;
struct TResultContainerList;
namespace common::container {
class RclHolder;
}

namespace holo {

inline constexpr int32_t kNotAvailable = 184;
inline constexpr uint16_t kDiagnoseCannotRun = 184;

// Element types written into the records.
inline constexpr uint16_t kTypeHoloShape = 6;
inline constexpr uint16_t kTypeFloatingHolo = 8;
inline constexpr uint16_t kTypeOvi = 41;
inline constexpr uint16_t kTypeMli = 44;
inline constexpr uint16_t kTypeDynaprint = 54;

// Marks the record as not checked: ElementResult 0, diagnose 184, the
// element type set when the record has none. Returns kNotAvailable.
int32_t markNotAvailable(TAuthenticityImageElement& record, uint16_t elementType);

class ElementCheckers {
 public:
  virtual ~ElementCheckers() = default;

  // The hologram-shape network of a document: true when a network is ready
  // after loading `path`.
  virtual bool initDetector(const std::string& path, int32_t docId);
  virtual bool detectorReady() const { return false; }
  virtual void resetDetector() {}

  virtual int32_t checkHoloShape(common::container::RclHolder& holder, int32_t element, const cv::Mat& image,
                                 TAuthenticityImageElement& record);
  virtual int32_t checkFloatingHolo(int32_t element, const cv::Mat& image, TAuthenticityImageElement& record);
  // 0 when the OVI element could be primed on the white image.
  virtual int32_t initOviElement(common::container::RclHolder& holder, int32_t element, const cv::Mat& image,
                                 TAuthenticityImageElement& record);
  virtual int32_t checkOviElement(common::container::RclHolder& holder, int32_t element, const cv::Mat& image,
                                  TAuthenticityImageElement& record);
  virtual int32_t checkMliFrame(common::container::RclHolder& holder, nlohmann::json& description,
                                TAuthenticityImageElement& record, bool lastFrame,
                                const nlohmann::json& makeDataForPackage, DocLivenessPack& pack);
  virtual int32_t checkDynaprint(common::container::RclHolder& holder, const cv::Mat& image, int32_t resolution,
                                 const cv::Rect& rect, const nlohmann::json& description,
                                 TAuthenticityImageElement& record);
  // True when references of the document's dynamic prints are loaded.
  virtual bool loadDynaprintReferences(int32_t docId, const TResultContainerList* list,
                                       const nlohmann::json& description);
  virtual bool hasDynaprintReferences() const { return false; }
  virtual void clearDynaprintReferences() {}
  // Forgets the per-document state of the checks (a new document starts).
  virtual void resetDocument() {}
  // The expected texts of the laser-image text fields ("isForMLI" entries of
  // the description's "textRects") from the document's text results: 0 when
  // at least one is known afterwards, else -1.
  virtual int32_t loadMliTextFields(const TResultContainerList* list, const nlohmann::json& description);
  // Re-check of a stored package: fills one record per stored element.
  virtual int32_t runPatchCheck(common::container::RclHolder& holder, DocLivenessPack& pack,
                                std::vector<TAuthenticityImageElement>& records);
  // The reference crop of an element as its EtalonImage (when it has none)
  // and LightIndex 6.
  virtual void attachElementImages(int32_t element, TAuthenticityImageElement& record);

  // The best face seen by the multiple-laser-image check (empty when none).
  cv::Mat mliBestFace;
  float mliBestProbability = 0.0f;
  // Expected texts of the laser-image text fields, by element number.
  std::map<int32_t, std::string> mliExpectedTexts;
};

}  // namespace holo

// The update of taught references: the key-point manager's templates
// rebuilt from the stored etalons and kept pages, the update with a new
// sample, and the repacking of the three stores from the description.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/PatternTeaching.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Rectangles.h"
#include "imaging/ImagingConvenience.h"
#include "procmgr/json_utils.h"
#include "results/codecs/base64.h"

namespace patterns {
namespace {

// Brings taught references up to date without teaching them from the start. rebuildStoreTemplates
// hands the key-point manager an etalon and a preview for the patterns of one store, taken from
// templateImages or else cut from a kept page. updateTeach passes a new sample to the manager and
// the mask step, compares description with a copy made beforehand and calls repackAllPatterns only
// if something changed. repackAllPatterns empties the three stores and fills them again, so it
// first sets aside the records and images it carries over.
constexpr uint32_t kLightUv = 128;
constexpr int32_t kMaskPatternId = 99;
// Upper bound in bytes for a stored image that repackAllPatterns will decode; a longer record is
// passed over.
constexpr uint32_t kMaxImageRecord = 10000000;

const Json::Value* Member(const Json::Value& desc, const char* key) {
  return desc.isObject() ? desc.find(key, key + std::strlen(key)) : nullptr;
}

// Narrows to 32 bits without wrapping: 3000000000 comes back as 2147483647, while 5000000000
// passes none of the tests and gives the fallback. Fractions are cut, so 2.9 gives 2.
int32_t IntOf(const Json::Value& desc, const char* key, int32_t fallback) {
  const Json::Value* v = Member(desc, key);
  if (v == nullptr) return fallback;
  if (v->isBool()) return v->asBool() ? 1 : 0;
  if (v->isInt()) return v->asInt();
  if (v->isUInt()) return static_cast<int32_t>(std::min<uint32_t>(v->asUInt(), 2147483647u));
  if (v->isDouble() && v->asDouble() > -2e9 && v->asDouble() < 2e9) return static_cast<int32_t>(v->asDouble());
  return fallback;
}

// The rectangle (millimetres, y from the lower edge) in pixels of an image
// at `perMm` pixels per millimetre, turned to image rows and clipped.
cv::Rect PixelRect(cv::Rect rect, float perMm, const cv::Mat& image) {
  ScaleRect(rect, perMm);
  // With 700 rows at 8 pixels per millimetre, y 10 and height 5 become 80 and 40, and the top row
  // is 700 - 40 - 80 = 580. A rectangle reaching above the image gets row 0 instead of a negative
  // one, thanks to the max.
  rect.y = std::max(image.rows, rect.y + rect.height) - rect.height - rect.y;
  if (rect.width <= 0 || rect.height <= 0 || image.empty()) return {};
  return rect & cv::Rect(0, 0, image.cols, image.rows);
}

const cv::Mat* ExtendedPage(const CPatterns& engine, uint32_t light) {
  switch (light) {
    case 0x10000: return &engine.extendedShapeImages[0];
    case 0x80000: return &engine.extendedShapeImages[1];
    case 0x100000: return &engine.extendedShapeImages[2];
    case 0x100: return &engine.extendedShapeImages[3];
    default: return nullptr;
  }
}

std::string Base64Of(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return {};
  Base64Encoder encoder(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return encoder.Result();
}

// Owns a copy of the bytes, because the store they came from is cleared before the record is put
// back.
struct KeptRecord {
  int32_t type = 0;
  int32_t id = -1;
  std::vector<uint8_t> bytes;
};

// Skips records without data and leaves out untouched when the type is not found.
bool FirstOfType(const PatternStore& store, int32_t type, KeptRecord& out) {
  for (uint32_t i = 0; i < store.count; ++i) {
    const PatternRecord& r = store.slots[i];
    if (r.type != type || r.data == nullptr || r.length == 0) continue;
    out.type = r.type;
    out.id = r.id;
    out.bytes.assign(r.data, r.data + r.length);
    return true;
  }
  return false;
}

}  // namespace

// Stops at the first pattern whose data is missing; those handled before it stay in the manager.
// kStoreOther takes in every light but UV, listed ones included, so a pattern of a listed light
// can come up for two stores.
int32_t CPatterns::rebuildStoreTemplates(int32_t store) {
  KeyPointTeaching* teaching = GetKeyPointTeaching();
  if (teaching == nullptr) return kPatternsUnsupported;
  for (auto& [key, desc] : description) {
    if (!IsKeyPointPattern(desc)) continue;
    if (Member(desc, "id") == nullptr || Member(desc, "light") == nullptr) return kPatternsMissingData;
    const auto light = static_cast<uint32_t>(IntOf(desc, "light", 0));
    const bool belongs = (store == kStoreUv && light == kLightUv) || (store == kStoreOther && light != kLightUv) ||
                         (store == kStoreExtended && IsListedLightType(light));
    if (!belongs) continue;
    const int32_t id = IntOf(desc, "id", 0);
    const int32_t res = IntOf(desc, "resolution", 0);
    // A description the manager already holds is left alone and not replaced by the stored one.
    if (!teaching->hasDescription(*this, id)) teaching->setDescription(*this, id, desc);
    auto stored = templateImages.find(id);
    if (stored != templateImages.end()) {
      // Separate clones give the etalon and the preview their own pixels, so changing one cannot
      // alter the other or templateImages.
      teaching->setEtalonImage(*this, id, stored->second.clone());
      teaching->setPreviewEtalon(*this, id, stored->second.clone());
      continue;
    }
    if (teaching->hasEtalonAndPreview(*this, id)) continue;
    const cv::Mat* source = nullptr;
    cv::Mat display;
    if (light == kLightUv) {
      source = &shapeEtalonImage;
      display = etalonShowImage;
    } else {
      source = ExtendedPage(*this, light);
    }
    if (source == nullptr || source->empty()) return kPatternsMissingData;
    if (Member(desc, "rect") == nullptr) return kPatternsMissingData;
    // The bounds below keep the scaling in range: at 8 pixels per millimetre 1000000 becomes
    // 8000000, and even a position plus a size stays far inside 32 bits.
    const cv::Rect rect = ReadRectFromJson(desc, "rect");
    // Stored descriptions come from outside: a place beyond any page or a
    // resolution beyond any scanner is refused.
    for (int32_t v : {rect.x, rect.y, rect.width, rect.height})
      if (v < -1000000 || v > 1000000) return kPatternsMissingData;
    if (res < 0 || res > 100000) return kPatternsMissingData;
    const cv::Rect r8 = PixelRect(rect, 8.0f, *source);
    if (display.empty()) {
      // The page is taken at 8 pixels per millimetre and the preview at 4, hence one half: 1000 by
      // 700 becomes 500 by 350. The UV preview is kept for later patterns; for other lights it is
      // made anew each time.
      ResizeMat(*source, display,
                cv::Size(static_cast<int32_t>(source->cols * 0.5), static_cast<int32_t>(source->rows * 0.5)));
      if (light == kLightUv) etalonShowImage = display;
    }
    const cv::Rect r4 = PixelRect(rect, 4.0f, display);
    cv::Mat crop8, crop4;
    CropMat(*source, crop8, r8);
    // Brings the crop from 8000 to the pattern's own resolution: at 4000, 400 by 160 becomes 200
    // by 80. At 0 the target size is empty and the crop stays as cut.
    if (res != 8000 && !crop8.empty()) {
      const double k = res / 8000.0;
      const cv::Size size(static_cast<int32_t>(crop8.cols * k), static_cast<int32_t>(crop8.rows * k));
      if (size.width != 0 && size.height != 0) ResizeMat(crop8.clone(), crop8, size);
    }
    CropMat(display, crop4, r4);
    teaching->setEtalonImage(*this, id, crop8);
    teaching->setPreviewEtalon(*this, id, crop4);
    teaching->setTeachPageImage(*this, id, shapeEtalonImage);
  }
  return kPatternsOk;
}

// A missing manager or a failed updatePatterns does not end the update: the mask step still runs
// and the answer is kPatternsOk.
int32_t CPatterns::updateTeach(const TResultContainerList* input) {
  if (input == nullptr || description.empty()) return kPatternsMissingData;
  KeyPointTeaching* teaching = GetKeyPointTeaching();
  // Has to be copied before the manager or the mask step can alter description, or the comparison
  // below would find nothing.
  const PatternDescription before = description;
  const int32_t a = teaching != nullptr ? teaching->updatePatterns(*this, input) : kPatternsUnsupported;
  // The loop renews stamps before it is known whether anything changed, so the old values are kept
  // for putting back.
  const uint16_t savedUv = uvStatus, savedOther = otherStatus, savedExtended = extendedStatus;
  for (auto& [id, desc] : description) {
    if (!IsKeyPointPattern(desc)) continue;
    Json::Value taught;
    if (teaching != nullptr && teaching->description(*this, id, taught)) desc = taught;
    const auto light = static_cast<uint32_t>(IntOf(desc, "light", 0));
    if (a != 0) otherStatus = newStamp();
    else if (light == kLightUv) uvStatus = newStamp();
    else if (IsListedLightType(light)) extendedStatus = newStamp();
    else otherStatus = newStamp();
  }
  if (teaching != nullptr) teaching->runUniquePatterns(*this, input, true);
  updateTeachMaskLum(input);
  // A changed mask is enough for repacking. Otherwise the loop finds new and altered entries, and
  // the size comparison adds removed ones.
  bool changed = LockedMaskLum()->m_maskChanged;
  if (!changed) {
    for (const auto& [id, desc] : description) {
      auto old = before.find(id);
      if (old == before.end() || !(old->second == desc)) {
        changed = true;
        break;
      }
    }
    changed = changed || before.size() != description.size();
  }
  if (changed) {
    repackAllPatterns();
  } else {
    uvStatus = savedUv;
    otherStatus = savedOther;
    extendedStatus = savedExtended;
  }
  return kPatternsOk;
}

int32_t CPatterns::repackAllPatterns() {
  referencesChanged = true;
  std::vector<KeptRecord> kept;
  if (uvStore.count != 0 || extendedStore.count != 0) {
    // One record of each of these types is carried over as bytes, with uvStore searched before
    // extendedStore.
    for (int32_t kind : {4, 5, 12, 13, 14, 15}) {
      KeptRecord record;
      if (FirstOfType(uvStore, kind, record) || FirstOfType(extendedStore, kind, record)) kept.push_back(record);
    }
  }
  // Images already in memory take precedence. Otherwise they are decoded from otherStore, which
  // must happen before it is cleared below.
  if (templateImages.empty()) {
    for (uint32_t i = 0; i < otherStore.count; ++i) {
      const PatternRecord& r = otherStore.slots[i];
      if (r.type != kRecordTemplate || r.length < 1 || r.length > kMaxImageRecord || r.data == nullptr) continue;
      cv::Mat image;
      if (imaging::DecodeImageToMat(r.data, r.length, &image, false, true) == 0 && !image.empty())
        templateImages.emplace(r.id, image);
    }
  }
  PatternStore::clear(otherStore);
  PatternStore::clear(uvStore);
  PatternStore::clear(extendedStore);
  for (auto& [id, desc] : description) {
    if (id == kMaskPatternId) {
      std::vector<uint8_t> bits;
      if (convertToBitBuffer(bits) != 0) continue;  // no mask: the entry is passed over
      // The mask may have changed since the entry was last written, so its text is made anew
      // before packing.
      desc["maskLumBuffer"] = Base64Of(bits);
      PatternRecord record;
      PackPatternJson(desc, record);
      PatternStore::add(uvStore, record);
    }
    // The light picks the store and the mode the record type, so an entry lacking either gets no
    // record from the steps below.
    if (Member(desc, "mode") == nullptr || Member(desc, "light") == nullptr) continue;
    std::string text = rclhelp::jsonToCompactString(desc);
    // The closing zero counts in the stored length: a text of two characters takes three bytes.
    text.push_back('\0');
    const int32_t type = IsKeyPointPattern(desc) ? kRecordKeyPointJson : kRecordStaticJson;
    const auto light = static_cast<uint32_t>(IntOf(desc, "light", 0));
    const int32_t store = light == kLightUv ? kStoreUv : IsListedLightType(light) ? kStoreExtended : kStoreOther;
    PatternStore::addBytes(storeAt(store), type, static_cast<int64_t>(text.size()),
                           reinterpret_cast<const uint8_t*>(text.data()), id);
    stampAt(store) = newStamp();
  }
  if (!templateImages.empty()) AttachImageJpegsToPack(otherStore, templateImages);
  for (const KeptRecord& record : kept) {
    // Types 4 and 5 go back to uvStore and the rest to extendedStore, whichever of the two they
    // were found in.
    PatternStore& store = record.type == 4 || record.type == 5 ? uvStore : extendedStore;
    PatternStore::addBytes(store, record.type, static_cast<int64_t>(record.bytes.size()), record.bytes.data(),
                           record.id);
  }
  return kPatternsOk;
}

}  // namespace patterns

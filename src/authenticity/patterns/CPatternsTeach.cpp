// Teaching of the pattern references: the new-sample step of every teach
// mode, the bind etalon, Teach with the packing of the three stores, the
// luminescence-mask record and the key-point map request.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <utility>

#include <json/reader.h>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/KeyPointPreviews.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternTeaching.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Rectangles.h"
#include "procmgr/json_utils.h"
#include "results/codecs/base64.h"
#include "results/result_container.h"

namespace patterns {

// Collects teaching samples and turns them into packed reference records. processNewSample sends
// an input to the luminescence-mask or the key-point step, depending on teachMode, on whether a
// mask exists and on the mark in mode2Area; runTeach decides by the same three once the samples
// are in. Results land in description and from there in uvStore, extendedStore and otherStore,
// whose status stamps are renewed with each record added. Key-point work goes through the manager
// set by SetKeyPointTeaching, which must be in place first, or such patterns fail.
int32_t parsePatternRecord(const PatternRecord& record, Json::Value& value);

namespace {

constexpr uint32_t kLightUv = 128;
constexpr uint32_t kLightWhite = 6;
// Only the low 28 bits of a container's light are compared, so 0x10000001 still matches light 1.
constexpr uint32_t kLightMask = 0x0FFFFFFF;
constexpr uint32_t kResultRawImage = 1;
constexpr int32_t kMaskPatternId = 99;

// Held but not owned: nothing here deletes it, so it has to outlive the teaching calls. Null means
// that no manager is set.
KeyPointTeaching* g_teaching = nullptr;

// Looks a key up without adding it, which operator[] on a non-const value would do. The object
// test comes first because find is not meant for arrays, texts or numbers.
const Json::Value* Member(const Json::Value& desc, const char* key) {
  return desc.isObject() ? desc.find(key, key + std::strlen(key)) : nullptr;
}

// Reads a number leniently: true gives 1, 2.9 gives 2, and an absent, text or non-finite value
// gives the fallback. The 9e18 bound lies below 2^63, so the cast from double cannot overflow.
int64_t IntOf(const Json::Value& desc, const char* key, int64_t fallback) {
  const Json::Value* v = Member(desc, key);
  if (v == nullptr) return fallback;
  if (v->isBool()) return v->asBool() ? 1 : 0;
  if (v->isIntegral()) return v->isInt64() ? v->asInt64() : static_cast<int64_t>(v->asUInt64() & 0x7FFFFFFFFFFFFFFF);
  if (v->isDouble() && std::isfinite(v->asDouble()) && std::fabs(v->asDouble()) < 9e18)
    return static_cast<int64_t>(v->asDouble());
  return fallback;
}

std::string Base64Of(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return {};
  Base64Encoder encoder(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return encoder.Result();
}

// The page kept for a light at teaching: the shape etalon for UV, the
// extended shape images for the four extended lights.
const cv::Mat* KeptPageOfLight(const CPatterns& engine, uint32_t light) {
  // The pointer leads into the engine's own members. ExtendedPage in CPatternsUpdate.cpp repeats
  // the mapping of the four extended lights, so the two have to stay alike.
  switch (light) {
    case kLightUv: return &engine.shapeEtalonImage;
    case 0x10000: return &engine.extendedShapeImages[0];
    case 0x80000: return &engine.extendedShapeImages[1];
    case 0x100000: return &engine.extendedShapeImages[2];
    case 0x100: return &engine.extendedShapeImages[3];
    default: return nullptr;
  }
}

bool MaskEmpty() { return LockedMaskLum()->m_maskLum.empty(); }

}  // namespace

void SetKeyPointTeaching(KeyPointTeaching* teaching) { g_teaching = teaching; }
KeyPointTeaching* GetKeyPointTeaching() { return g_teaching; }

// The key-point manager handles modes 2 and 10. An entry with another mode is packed as it stands,
// and teachPatterns passes over one without a mode.
bool IsKeyPointPattern(const Json::Value& desc) {
  const int64_t mode = IntOf(desc, "mode", -1);
  return Member(desc, "mode") != nullptr && (mode == 2 || mode == 10);
}

// Mode 2 works in two rounds. While no mask exists, samples feed the mask; runTeach then builds
// it, sets mode2Area and, through teachMaskLum, puts sampleCounter back to 0. The next sample
// finds no entry 0, makes one from that area, binds its etalon and counts as a key-point sample.
// An x of -1 means that no area was found, and samples then go straight to the patterns
// description already holds.
int32_t CPatterns::processNewSample(const TResultContainerList* input) {
  const bool maskEmpty = MaskEmpty();
  if (maskEmpty && teachMode == 0) return processNewSampleMaskLum(input);
  if (teachMode == 1 || teachMode == 4) return processNewSampleKeyPoints(input);
  if (teachMode != 2) return kPatternsOk;
  if (sampleCounter < 100) {
    TRawImageContainer* raw = nullptr;
    cv::Mat white;
    int32_t r = 0;
    // A missing white image is no error: r becomes 0 and the sample goes on. The unsigned test
    // below covers both ends of the range at once, since 8999 - 9000 wraps to a huge number and
    // passes, while 12000 - 9000 = 3000 does not.
    if (GetImageByLight(input, kLightWhite, &raw, white, r) != 0) r = 0;
    // Samples of 9000 to 12000 pixels per metre are left out of this mode.
    if (static_cast<uint32_t>(r - 9000) > 3000u) {
      if (maskEmpty && mode2Area.x != -1) return processNewSampleMaskLum(input);
      int32_t result = 0;
      if (description.count(0) != 0 || mode2Area.x == -1) {
        result = processNewSampleKeyPoints(input);
      } else {
        Json::Value pattern(Json::objectValue);
        if (g_teaching != nullptr) g_teaching->defaultPattern(mode2Area, pattern);
        description[0] = pattern;
        result = g_teaching != nullptr ? saveBindEtalon(input) : kPatternsUnsupported;
        // A failed binding takes the new entry 0 back, so that the next sample starts again from
        // the area instead of meeting a pattern without an etalon.
        if (result != 0) {
          description.erase(0);
          sampleCounter = 0;
          samplePaths.clear();
        } else {
          result = processNewSampleKeyPoints(input);
        }
      }
      if (result == 0) return kPatternsOk;
      // Drops the entry of the rejected sample. The key is the size less one, which relies on
      // numbering from 0 without gaps: of three entries, key 2 goes.
      if (!samplePaths.empty()) samplePaths.erase(static_cast<int32_t>(samplePaths.size()) - 1);
      return result;
    }
  }
  samplePaths.erase(sampleCounter);
  return sampleCounter > 100 ? kPatternsTooManySamples : kPatternsOk;
}

// sampleCounter rises only when the result is 0, and saveBindEtalon reads it to tell the first
// sample from later ones.
int32_t CPatterns::processNewSampleKeyPoints(const TResultContainerList* input) {
  int32_t r = 0;
  for (auto& [id, desc] : description) {
    if (IsKeyPointPattern(desc)) {
      r = g_teaching != nullptr ? g_teaching->addPatternSample(*this, id, input, getPatternLayerShift(desc))
                                : kPatternsUnsupported;
    } else if (Member(desc, "mode") != nullptr && IntOf(desc, "mode", -1) == 3 && g_teaching != nullptr) {
      g_teaching->runUniquePatterns(*this, input, true);
    }
  }
  if (r != 0) return r;
  ++sampleCounter;
  return kPatternsOk;
}

// Takes etalons from the first sample only: with sampleCounter above 0 the loop returns and leaves
// the existing ones alone. A missing manager and a failed step both come out as
// kPatternsMaskStepFailed.
int32_t CPatterns::saveBindEtalon(const TResultContainerList* input) {
  if (input != nullptr) {
    for (uint32_t i = 0; i < input->Count; ++i) {
      const TResultContainer& c = input->List[i];
      if (c.result_type == kResultRawImage && (c.light & kLightMask) == 1) {
        // Noted once per call, however many raw images of light 1 the list holds.
        sampleList.push_back(sampleCounter);
        break;
      }
    }
  }
  const bool bindingLights = etalonMode == 10;
  for (auto& [id, desc] : description) {
    if (id == kMaskPatternId) continue;
    if (sampleCounter != 0) return kPatternsOk;
    int32_t r = 0;
    if (IsKeyPointPattern(desc)) {
      const cv::Mat* kept = KeptPageOfLight(*this, static_cast<uint32_t>(IntOf(desc, "light", 0)));
      const cv::Mat page = kept != nullptr ? *kept : cv::Mat();
      r = g_teaching != nullptr
              ? g_teaching->teachPattern(*this, input, desc, getPatternLayerShift(desc), bindingLights, page)
              : kPatternsUnsupported;
    } else {
      r = saveEtalonHR(input, desc);
    }
    if (r != 0) return kPatternsMaskStepFailed;
  }
  return kPatternsOk;
}

// Mode 2 does its work here only while the mask is empty: it builds the mask and derives the area
// for entry 0. Once a mask exists, the call changes nothing in that mode.
int32_t CPatterns::runTeach() {
  const bool maskEmpty = MaskEmpty();
  if (maskEmpty && teachMode == 0) return teachMaskLum();
  if (teachMode == 1 || teachMode == 4) return teachPatterns();
  if (teachMode != 2 || !maskEmpty || mode2Area.x == -1) return kPatternsOk;
  teachMaskLum();
  mode2Area = cv::Rect(0, 0, 0, 0);
  samplePaths.clear();
  std::vector<cv::Rect> rects;
  if (GetLumMaskRects(rects) != 0) {
    // The -1 mark keeps both this method and processNewSample from trying the mask again;
    // resetIdentificationResults lifts it.
    mode2Area = cv::Rect(-1, -1, -1, -1);
    return kPatternsOk;
  }
  // Grows rects[0] in a single pass. Each rectangle is tested against the area as grown so far, so
  // their order matters.
  for (size_t i = 0; i < rects.size(); ++i) MergeRectsIfNear(rects[0], rects[i], 1.0);
  if (!rects.empty()) mode2Area = rects[0];
  // An area under 20 pixels on a side, or none at all, is replaced by the middle 80 % of the mask:
  // 500 by 350 gives x 50, y 35, width 400 and height 280.
  if (mode2Area.width < 20 || mode2Area.height < 20) {
    int32_t w = 0, h = 0;
    {
      LockedMaskLum data;
      w = data->m_maskLum.cols;
      h = data->m_maskLum.rows;
    }
    mode2Area = cv::Rect(static_cast<int32_t>(0.1f * static_cast<float>(w)),
                         static_cast<int32_t>(0.1f * static_cast<float>(h)),
                         static_cast<int32_t>(0.8f * static_cast<float>(w)),
                         static_cast<int32_t>(0.8f * static_cast<float>(h)));
  }
  return kPatternsOk;
}

// Answers kPatternsOk even when no mask came out, so callers have to look at the mask itself. The
// mask is stored only if description already has entry 99; unlike teachPatterns, this method does
// not create it.
int32_t CPatterns::teachMaskLum() {
  if (ExtractMaskLum(baseDescription) != 0) return kPatternsOk;
  sampleCounter = 0;
  auto entry = description.find(kMaskPatternId);
  std::vector<uint8_t> bits;
  {
    LockedMaskLum data;
    if (data->m_maskLum.empty() || entry == description.end()) return kPatternsOk;
    if (data->m_haveBlueObj != 0) entry->second["haveBlueObj"] = true;
    convertToBitBuffer(bits);
  }
  entry->second["maskLumBuffer"] = Base64Of(bits);
  PatternRecord record;
  PackPatternJson(entry->second, record);
  PatternStore::add(uvStore, record);
  uvStatus = newStamp();
  return kPatternsOk;
}

// Static patterns are packed first and key-point patterns second. A failing key-point pattern ends
// the second walk, while the records added before it stay in the stores.
int32_t CPatterns::teachPatterns() {
  common::log::function_scope fs("Patterns: Teach and pack patterns");
  referencesChanged = true;
  int32_t result = kPatternsOk;
  std::map<int32_t, cv::Mat> extendedImages;
  // Static patterns first: their descriptions as they stand.
  for (auto it = description.begin(); it != description.end(); ++it) {
    const int32_t id = it->first;
    // An entry 99 newly created below holds no mode, so this test skips it if the walk gets there.
    if (Member(it->second, "mode") == nullptr || IsKeyPointPattern(it->second)) continue;
    const bool maskEmpty = MaskEmpty();
    if (!maskEmpty) {
      fs.log("convertToBitBuffer MaskLum:");
      std::vector<uint8_t> bits;
      convertToBitBuffer(bits);
      // May create entry 99; the walk goes on in the same map.
      description[kMaskPatternId]["maskLumBuffer"] = Base64Of(bits);
    }
    const Json::Value& desc = it->second;
    if (maskEmpty && id == kMaskPatternId) continue;
    const std::string text = rclhelp::jsonToCompactString(desc);
    const int32_t type = id == kMaskPatternId ? kRecordMaskLumJson : kRecordStaticJson;
    PatternRecord record;
    PatternRecord::init(record, true);
    record.type = type;
    record.id = id;
    PatternRecord::appendData(record, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()));
    const auto light = static_cast<uint32_t>(IntOf(desc, "light", 0));
    if (id == kMaskPatternId || light == kLightUv) {
      if (type == kRecordMaskLumJson) {
        // The old mask record leaves before the new one is added. The loop ends right after the
        // removal, because the slots may have moved.
        for (uint32_t i = 0; i < uvStore.count; ++i) {
          if (uvStore.slots[i].type == kRecordMaskLumJson) {
            PatternStore::remove(uvStore, i);
            break;
          }
        }
      }
      PatternStore::add(uvStore, record);
      uvStatus = newStamp();
    } else if ((light & 0x40000000u) != 0 || light == 134) {
      // 134 is 128 | 6, the UV and white bits together, so it missed the plain UV test above. The
      // pattern's image leaves templateImages here; whatever remains there after the walk is
      // attached to otherStore.
      PatternStore::add(extendedStore, record);
      extendedStatus = newStamp();
      auto image = templateImages.find(id);
      if (image != templateImages.end() && !image->second.empty()) {
        extendedImages[id] = image->second;
        templateImages.erase(image);
      }
    } else if (IsListedLightType(light)) {
      PatternStore::add(extendedStore, record);
      extendedStatus = newStamp();
    } else {
      PatternStore::add(otherStore, record);
      otherStatus = newStamp();
    }
  }
  if (!extendedImages.empty()) AttachImageJpegsToPack(extendedStore, extendedImages);
  if (!templateImages.empty()) {
    fs.log("saveEtalonImages:");
    AttachImageJpegsToPack(otherStore, templateImages);
  }
  // Key-point patterns: the manager's statistics and its packed records.
  for (auto& [id, desc] : description) {
    if (!IsKeyPointPattern(desc)) continue;
    fs.log("teach start");
    PatternStore pack;
    const int32_t r = g_teaching != nullptr ? g_teaching->teachAndPack(*this, id, pack) : kPatternsUnsupported;
    if (r != 0) {
      result = kPatternsMaskStepFailed;
      break;
    }
    fs.log("teach finish");
    const auto light = static_cast<uint32_t>(IntOf(desc, "light", 0));
    for (uint32_t i = 0; i < pack.count; ++i) {
      const PatternRecord& record = pack.slots[i];
      if (record.type == kRecordKeyPointJson) {
        Json::Value parsed;
        parsePatternRecord(record, parsed);
        // Reading the packed record back gives description the taught form. light was read before
        // this loop, so all records of one pattern go to the same store even though desc changes.
        desc = parsed;
      }
      const int32_t store = light == kLightUv ? kStoreUv : IsListedLightType(light) ? kStoreExtended : kStoreOther;
      PatternStore::add(storeAt(store), record);
      stampAt(store) = newStamp();
    }
  }
  bool mask = false, shape = false;
  for (uint32_t i = 0; i < uvStore.count; ++i) {
    mask = mask || uvStore.slots[i].type == kRecordMaskLumJson;
    shape = shape || uvStore.slots[i].type == kRecordShapeEtalon;
  }
  // A mask record calls for a shape etalon in uvStore. This test comes last, and its code replaces
  // an earlier kPatternsMaskStepFailed.
  if (mask && !shape) result = kPatternsReferenceMissing;
  return result;
}

// object is filled even when the answer is kPatternsMissingInput for want of a channel.
// getKeypointsMap relies on that: it ignores the code and needs just the id.
int32_t CPatterns::parseKeypointsMapRequest(Json::Value& object) const {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  const char* begin = requestText.data();
  if (!reader->parse(begin, begin + requestText.size(), &root, &errors)) return kPatternsFailed;
  if (root.isObject() && root.isMember("object")) object = std::as_const(root)["object"];
  if (object.isObject() && !object.empty() && object.isMember("channel")) return kPatternsOk;
  return kPatternsMissingInput;
}

int32_t CPatterns::getKeypointsMap(const TResultContainerList* input, const char* request) {
  // A null request becomes an empty text, which leaves object null and so draws nothing.
  requestText = request != nullptr ? std::string(request) : std::string();
  Json::Value object;
  parseKeypointsMapRequest(object);
  if (object.isObject() && object.isMember("id")) {
    const auto id = static_cast<int32_t>(IntOf(object, "id", 0));
    auto pattern = description.find(id);
    const KeyPointPreviewDrawer draw = GetKeyPointPreviewDrawers().taughtKeyPointsMap;
    // The command never fails: a pattern that cannot be drawn leaves the
    // page as it was.
    if (pattern != description.end() && draw != nullptr) draw(input, pattern->second);
  }
  return kPatternsOk;
}

}  // namespace patterns

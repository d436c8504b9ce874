// The calibration module: command dispatch, the calibration run, saved data,
// work modes and the correction of images and points.
#include "calibration/geometry/Calibration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include <json/json.h>

#include "calibration/geometry/CalibrationLog.h"
#include "calibration/geometry/PointSearch.h"
#include "calibration/geometry/QuadWarp.h"
#include "calibration/geometry/SaturatingCast.h"
#include "common/files/FilesystemUtils.h"
#include "common/images/raw_image_geometry.h"
#include "dochelpers/imageops/RawImages.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImagingConvenience.h"
#include "results/container_copy.h"
#include "results/json/container_list_json.h"
#include "results/raw_image.h"

namespace calibration {

namespace {

using common::container::RclHolder;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kRectF = 54;
constexpr uint32_t kTransformPoint = 55;
constexpr uint32_t kByteArray = 64;
constexpr uint32_t kDeviceType = 82;
constexpr uint32_t kVisaBounds = 88;
constexpr uint32_t kDistCalibrationInfo = 90;

// The answers of 12402 and 12404, shared by every module object.
struct SharedOutputs {
  std::mutex mutex;
  RclHolder packed;
  RclHolder bounds;
};
SharedOutputs& sharedOutputs() {
  static SharedOutputs outputs;
  return outputs;
}

bool parseJson(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  out = Json::Value();
  if (!reader->parse(text.data(), text.data() + text.size(), &out, &errors)) return false;
  return out.isObject();
}

int32_t intOf(const Json::Value& v, const char* key, int32_t fallback) {
  const Json::Value& x = v[key];
  if (x.isInt()) return x.asInt();
  if (x.isUInt()) return static_cast<int32_t>(x.asUInt());
  if (x.isDouble()) return truncToInt(x.asDouble());
  return fallback;
}

double doubleOf(const Json::Value& v, const char* key, double fallback) {
  const Json::Value& x = v[key];
  return x.isNumeric() ? x.asDouble() : fallback;
}

const TRawImageContainer* rawOf(const TResultContainer* c) {
  return c ? reinterpret_cast<const TRawImageContainer*>(c->buffer) : nullptr;
}

int32_t rawWidth(const TRawImageContainer* r) { return r && r->bmi ? r->bmi->bmiHeader.biWidth : 0; }
int32_t rawHeight(const TRawImageContainer* r) { return r && r->bmi ? std::abs(r->bmi->bmiHeader.biHeight) : 0; }

// Sets the decode size limit of every codec for the length of a scope.
class CodecLimit {
 public:
  explicit CodecLimit(bool active) : active_(active) {
    if (active_) imaging::SetDecodeSizeLimitForAll(3000);
  }
  ~CodecLimit() {
    if (active_) imaging::SetDecodeSizeLimitForAll(2147483647);
  }
  CodecLimit(const CodecLimit&) = delete;
  CodecLimit& operator=(const CodecLimit&) = delete;

 private:
  bool active_;
};

}  // namespace

bool debugImageSavingBuilt() {
#ifdef TAVRIN_CALIBRATION_DEBUG_IMAGES
  return true;
#else
  return false;
#endif
}

CCalibration::CCalibration()
    : IProcessFunction({12205, 205, 12400, 12414, 12401, 12403, 12402, 12404, 12406, 12407, 12413, 12415, 12409,
                        12410, 12411, 12412, 12408, 12405, 12417}) {
  // Callable with what a JSON text gives: the settings file out of the
  // list's file containers or the data folder (12400, 12414); images (type 1,
  // and 24 for 12417), corrected in place within their own pixels; the
  // device-type record, the calibration bytes of type 90 (decoded within
  // their length and copied), the point and rectangle containers (54, 55)
  // within their lengths; JSON parameters. The answers are lists the module
  // owns. 12205 reads nothing.
  DeclareCallable({12205, 12400, 12401, 12402, 12403, 12404, 12405, 12406, 12407, 12408, 12409, 12410, 12411, 12412,
                   12413, 12414, 12415, 12417});
}

CCalibration::~CCalibration() {
  outputHolder_.clear();
  outputText_.clear();
  zoomStores.clear();
  transformations.clear();
  workModes.clear();
  CalibrationRecord::clearAll(records);
}

int32_t CCalibration::filterResult(int32_t result) {
  if (result == 0 || result == 1 || (result >= -15999 && result <= -15000)) return result;
  return code::kBadInput;
}

int CCalibration::process(int command, const TResultContainerList* input, const char* json,
                          TResultContainerList** output, char** outputText) {
  RclHolder request;
  if (input != nullptr && command != 12417 && input->Count != 0) request.addReferencesFromList(input);
  const std::string text = json ? json : "";
  int32_t result;
  try {
    result = dispatch(command, input, request, text, output, outputText);
  } catch (const std::exception& e) {
    logInfo("command {} failed: {}", command, e.what());
    result = code::kBadInput;
  } catch (...) {
    logInfo("command {} failed", command);
    result = code::kBadInput;
  }
  request.clear();
  return result;
}

int32_t CCalibration::dispatch(int command, const TResultContainerList* input, RclHolder& request, const std::string& json,
                               TResultContainerList** output, char** outputText) {
  switch (command) {
    case 205:
    case 12400: return filterResult(loadSettingsFile(&request.list(), false));
    case 12414: return filterResult(loadSettingsFile(nullptr, true));
    case 12401: return filterResult(calibrateCommand(request, json));
    case 12402: return packedData(output);
    case 12403: {
      const auto found = request.findByType(kDistCalibrationInfo);
      if (found.empty()) return code::kBadInput;
      return filterResult(loadCalibrationData(found.front()->buffer, found.front()->buf_length));
    }
    case 12404: return filterResult(transformCommand(request, output));
    case 12405: return filterResult(processImageCommand(&request.list(), json));
    case 12406: return filterResult(zoomMeasure(kResolution, request, json, output, outputText));
    case 12407: return filterResult(zoomMeasure(kDistortion, request, json, output, outputText));
    case 12413: return filterResult(zoomMeasure(kDistortionAndChromatic, request, json, output, outputText));
    case 12415: return filterResult(zoomMeasure(kChromatic, request, json, output, outputText));
    case 12408: return filterResult(setZoomData(request, json));
    case 12409:
    case 12410:
    case 12412: return filterResult(pointCommand(command, &request.list()));
    case 12411: {
      int32_t result = 0;
      for (TResultContainer* c : request.findByType(kRectF)) {
        if (c->buffer == nullptr || c->buf_length < 16) continue;
        float out[4];
        result = getVisualRect(out);
        std::memcpy(c->buffer, out, sizeof out);
      }
      return filterResult(result);
    }
    case 12417: return filterResult(processRawCommand(input, json));
    default: return code::kNotAnswered;
  }
}

int32_t CCalibration::loadSettingsFile(const TResultContainerList* input, bool dataFolderOnly) {
  return CCalibrationIni::instance().loadSettingsFile(input, dataFolderOnly);
}

CalibrationZoom& CCalibration::zoomForDevice(int32_t deviceId) {
  std::lock_guard<std::mutex> guard(zoomStoresMutex_);
  auto& store = zoomStores[deviceId];
  if (!store) store = std::make_unique<CalibrationZoom>();
  return *store;
}

void CCalibration::saveImages(const TResultContainerList* list) const {
  if (!debugImageSavingBuilt() || !CCalibrationIni::instance().saveImageCalibr() || list == nullptr) return;
  const std::string folder = GetTempFolderPath();
  if (folder.empty()) return;  // no private temporary folder
  std::u16string wide(folder.begin(), folder.end());
  imaging::SaveImagesByLightAndPage(wide, list);
}

// ---- saved data --------------------------------------------------------------

int32_t CCalibration::packedData(TResultContainerList** output) {
  SharedOutputs& shared = sharedOutputs();
  std::lock_guard<std::mutex> guard(shared.mutex);
  shared.packed.clear();
  int32_t size = 0;
  writeCalibrationData(*this, nullptr, size);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(0, size)), 0);
  if (size > 0) writeCalibrationData(*this, bytes.data(), size);
  TResultContainer source{};
  source.result_type = kByteArray;
  source.buf_length = static_cast<uint32_t>(bytes.size());
  source.buffer = bytes.empty() ? nullptr : bytes.data();
  TResultContainer copy{};
  copyResultContainer(&source, 0, &copy);
  shared.packed.addOwned(copy);
  if (output) *output = &shared.packed.list();
  return 0;
}

int32_t CCalibration::loadCalibrationData(const uint8_t* data, uint32_t length) {
  CCalibrationIni& ini = CCalibrationIni::instance();
  if (data == nullptr || length == 0 || !ini.loaded()) return code::kBadInput;
  logInfo("start init map from data.");
  DecodedCalibration decoded;
  if (readFileHeader(data, length, decoded) != 0) return code::kBadInput;
  deviceType = decoded.deviceType;
  workModes.clear();
  if (!ini.initSettings(deviceType, settings)) return code::kNoSettings;
  if (!ini.initSearchSettings(deviceType, searchSettings)) return code::kNoSearchSettings;
  if (decoded.recordCount == 0) return code::kBadInput;
  // Decoded aside: a load that fails keeps the records held before.
  if (const int32_t c = decodeRecords(data, length, decoded, true); c != 0) return c;
  records = std::move(decoded.records);
  calibrated = 1;
  if (deviceType != 2 && !records.empty())
    SetWorkMode(records.front()->header.width, records.front()->header.height);
  logInfo("Stop init map from data.");
  return 0;
}

// ---- calibration run -----------------------------------------------------------

int32_t CCalibration::startCalibration(int32_t type, RclHolder& request) {
  saveImages(&request.list());
  CCalibrationIni& ini = CCalibrationIni::instance();
  if (!ini.loaded()) return code::kBadInput;
  logInfo("Start calibration");
  deviceType = type;
  workModes.clear();
  if (!ini.initSearchSettings(deviceType, searchSettings)) return code::kNoSearchSettings;
  if (!ini.initSettings(deviceType, settings)) return code::kNoSettings;
  CalibrationRecord::clearAll(records);
  std::map<int32_t, cv::Point2f> bases;
  const std::vector<TResultContainer*> images = request.findByType(kRawImage);
  for (int32_t j = 0; j < settings.cameraCount; ++j) {
    bool skipCamera = false;
    for (int32_t g = 0; g < 2 && !skipCamera; ++g) {
      if ((settings.colorMode & (1 << g)) == 0) continue;
      CPointSearch search;
      if (!ini.initSearchSettings(deviceType, search.settings)) {
        logInfo("Error load init parameter from calibration.ini");
        return code::kNoSearchSettings;
      }
      if (settings.cameraCount != 1) search.settings.squareAlignment -= j;
      const uint32_t* lights = g == 0 ? kFirstGroupLights : kSecondGroupLights;
      const size_t lightCount = g == 0 ? std::size(kFirstGroupLights) : std::size(kSecondGroupLights);
      const TResultContainer* photo = nullptr;
      for (size_t l = 0; l < lightCount && photo == nullptr; ++l) {
        for (TResultContainer* c : images) {
          if ((c->light & 0x0FFFFFFFu) != lights[l]) continue;
          if (settings.cameraCount != 1 && c->page_idx != static_cast<uint32_t>(j)) continue;
          photo = c;
          break;
        }
      }
      if (photo == nullptr) {
        if (j == 1 && g == 0) {
          skipCamera = true;
          continue;
        }
        return code::kNoPhotograph;
      }
      const TRawImageContainer* raw = rawOf(photo);
      const cv::Mat view = matViewOfRawImage(raw);
      if (raw == nullptr || raw->bits == nullptr || view.empty()) return code::kNoPhotograph;
      if (search.searchPoints(view, cv::Point2f(-1.0f, -1.0f)) != 0) return code::kSearchFailed;
      const size_t index = CalibrationRecord::add(records);
      CalibrationRecord& record = *records[index];
      const int32_t lightFlag = inFirstGroup(photo->light) ? kRecordFirstGroup : 0;
      cv::Point baseNode = search.baseNode;
      cv::Point2f basePoint = search.basePoint;
      if (bases.count(j) != 0) {
        const cv::Point2f b = bases[j];
        const NodeGrid& grid = search.grid;
        int32_t c = 0, r = 0, steps = 0;
        const int64_t limit = static_cast<int64_t>(search.baseNode.x) * search.baseNode.y * 2 + 20;
        if (!grid.inside(0, 0)) return code::kBaseNotMatched;
        for (;;) {
          const float dx = b.x - grid.at(c, r).x, dy = b.y - grid.at(c, r).y;
          const int32_t sx = dx > 15 ? 1 : dx < -15 ? -1 : 0;
          const int32_t sy = dy > 15 ? 1 : dy < -15 ? -1 : 0;
          if (sx == 0 && sy == 0) break;
          if (steps >= limit || !grid.inside(c + sx, r + sy)) return code::kBaseNotMatched;
          c += sx;
          r += sy;
          ++steps;
        }
        if (grid.inside(c + 1, r) && b.x - grid.at(c, r).x > grid.at(c + 1, r).x - b.x) ++c;
        if (grid.inside(c, r + 1) && b.y - grid.at(c, r).y > grid.at(c, r + 1).y - b.y) ++r;
        baseNode = cv::Point(c, r);
        basePoint = b;
      } else {
        bases[j] = search.basePoint;
      }
      CalibrationRecordHeader& h = record.header;
      h.headerSize = 56;
      h.width = search.imageSize.width;
      h.height = search.imageSize.height;
      h.squareWidth = search.settings.squareSizeWH.W;
      h.squareHeight = search.settings.squareSizeWH.H;
      h.resolutionOut = truncToInt(search.settings.resolutionOut);
      h.baseCol = baseNode.x;
      h.baseRow = baseNode.y;
      h.baseX = basePoint.x;
      h.baseY = basePoint.y;
      h.cols = search.nodeCount.width;
      h.rows = search.nodeCount.height;
      h.flags = lightFlag | static_cast<int32_t>(photo->list_idx & 0xFFu);
      h.dataLength = h.cols * h.rows * 8;
      record.grid.copyFrom(search.grid);
      std::fill(record.grid.weights.begin(), record.grid.weights.end(), 0.0f);
    }
  }
  calibrated = 1;
  if (debugImageSavingBuilt() && ini.saveImageCalibr()) {
    const int32_t w = records.empty() ? 0 : records.front()->header.width;
    const int32_t h = records.empty() ? 0 : records.front()->header.height;
    if (records.empty() || SetWorkMode(w, h) != 0) {
      calibrated = 0;
      return code::kWorkModeFailed;
    }
    const int32_t* rect = nullptr;
    Transformation(&request.list(), &rect);
  }
  logInfo("Stop calibration");
  return 0;
}

int32_t CCalibration::calibrateCommand(RclHolder& request, const std::string& json) {
  int32_t type = -1;
  // The device-type record is whole whatever its length (8 where the main
  // library stores it, 0 from a host's JSON list).
  for (TResultContainer* c : request.findByType(kDeviceType)) {
    if (c->buffer == nullptr) continue;
    std::memcpy(&type, c->buffer, 4);
    break;
  }
  if (type == -1) {
    Json::Value request;
    if (!parseJson(json, request)) request = Json::Value(Json::objectValue);
    type = intOf(request, "deviceID", -1);
    if (type == -1) {
      const std::string hex =
          std::as_const(request)["deviceIDHex"].isString() ? std::as_const(request)["deviceIDHex"].asString() : "";
      if (hex.empty()) {
        type = 0;
      } else {
        try {
          size_t used = 0;
          const long long v = std::stoll(hex, &used, 16);
          type = static_cast<int32_t>(v);
        } catch (const std::exception&) {
          type = 0;
        }
      }
    }
  }
  if (type == -1) return 0;
  return startCalibration(type, request);
}

// ---- work modes ------------------------------------------------------------------

int32_t CCalibration::SetWorkMode(int32_t width, int32_t height) {
  if (!calibrated || records.empty()) {
    logInfo("SetWorkMode: no init calibration data");
    return code::kNoCalibration;
  }
  logInfo("SetWorkMode: start");
  workWidth = width;
  workHeight = height;
  const int32_t firstWidth = records.front()->header.width;
  const float s = firstWidth != 0 ? static_cast<float>(width) / static_cast<float>(firstWidth) : 1.0f;
  struct Working {
    NodeGrid grid;
    CalibrationRecordHeader header;
  };
  std::vector<Working> copies(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    copies[i].grid.copyFrom(records[i]->grid);
    copies[i].header = records[i]->header;
    if (s != 1.0f) {
      CalibrationRecordHeader& h = copies[i].header;
      copies[i].grid.scale(s);
      h.baseX *= s;
      h.baseY *= s;
      h.resolutionOut = truncToInt(static_cast<double>(static_cast<float>(h.resolutionOut) * s / 100.0f) + 0.5) * 100;
      h.height = std::max(0, truncToInt(static_cast<double>(height) * s + 0.5));
      h.width = std::max(0, truncToInt(static_cast<double>(width) * s + 0.5));
    }
  }
  std::map<int32_t, std::vector<size_t>> groups;
  for (size_t i = 0; i < records.size(); ++i) groups[records[i]->header.flags & kRecordListIndexMask].push_back(i);
  const cv::Size size(std::max(0, width), std::max(0, height));
  const FractionLTRB& add = searchSettings.squareNumberAddCLTRB;
  for (const auto& [slot, members] : groups) {
    std::vector<int32_t> indexes;
    for (size_t i : members) {
      // The packed-data flag of a loaded record says how it was saved, not
      // which images it corrects: it is no part of the key.
      const int32_t flags = records[i]->header.flags & 0xFF & ~kRecordPacked;
      int32_t index = findWorkModeKey(workModes, width, height, flags, 0);
      if (index < 0) {
        workModes.push_back({width, height, flags, 0});
        index = static_cast<int32_t>(workModes.size()) - 1;
      }
      indexes.push_back(index);
      WorkTransformation& m = transformations[index];
      m.largestBorder = {1.0f - add.L, 1.0f - add.T, 1.0f - add.R, 1.0f - add.B};
      float step = 0.0f;
      m.init(copies[i].grid, step, size);
      const float square = copies[i].header.squareWidth;
      m.outputResolution = square != 0.0f ? truncToInt(step * 1000.0f / square) : 0;
      m.cameraResolution = m.step != 0.0f ? truncToInt(m.nodePitch / m.step * m.outputResolution) : 0;
    }
    auto leastResolution = [&]() {
      int32_t res = transformations[indexes.front()].outputResolution;
      for (size_t k = 1; k < indexes.size(); ++k) {
        const int32_t v = transformations[indexes[k]].outputResolution;
        if (v != 0 && v < res) res = v;
      }
      return res;
    };
    if (settings.onlyCut) {
      std::array<int32_t, 4> u = transformations[indexes.front()].cameraRect;
      for (int32_t index : indexes) {
        const auto& r = transformations[index].cameraRect;
        u[0] = std::min(u[0], r[0]);
        u[1] = std::max(u[1], r[1]);
        u[2] = std::max(u[2], r[2]);
        u[3] = std::min(u[3], r[3]);
      }
      const int32_t res = leastResolution();
      for (int32_t index : indexes) {
        transformations[index].cameraRect = u;
        transformations[index].outputResolution = res;
      }
    }
    if (settings.alignmentRes != 0 || (settings.oneRes != 0 && indexes.size() > 1)) {
      int32_t res = leastResolution();
      if (settings.alignmentRes != 0) res -= res % settings.alignmentRes;
      float step = static_cast<float>(res) * records.front()->header.squareWidth / 1000.0f;
      BorderFractions minima = transformations[indexes.front()].border;
      for (int32_t index : indexes) {
        const BorderFractions& b = transformations[index].border;
        minima.left = std::min(minima.left, b.left);
        minima.bottom = std::min(minima.bottom, b.bottom);
        minima.right = std::min(minima.right, b.right);
        minima.top = std::min(minima.top, b.top);
      }
      for (size_t k = 0; k < indexes.size(); ++k) {
        WorkTransformation& m = transformations[indexes[k]];
        m.largestBorder = minima;
        float given = step;
        m.init(copies[members[k]].grid, given, size);
        m.outputResolution = res;
      }
    }
  }
  logInfo("SetWorkMode: stop");
  return 0;
}

int32_t CCalibration::Transformation(const TResultContainerList* input, const int32_t** rect) {
  if (!CCalibrationIni::instance().loaded()) return code::kBadInput;
  logInfo("Transformation: start");
  if (rect) *rect = nullptr;
  if (!calibrated) return code::kNoCalibration;
  bool leftAlone = false;
  for (uint32_t i = 0; input != nullptr && input->List != nullptr && i < input->Count; ++i) {
    TResultContainer& c = input->List[i];
    if (c.result_type != kRawImage) continue;
    auto* raw = reinterpret_cast<TRawImageContainer*>(c.buffer);
    cv::Mat view = matViewOfRawImage(raw);
    if (view.empty()) continue;
    // An image of a group that colorMode leaves out is skipped without
    // counting as uncorrected: with colorMode 0 (a run that made no record)
    // every image is skipped and the answer is 0, not "no calibration data",
    // since the settings ask for no correction at all.
    int32_t flags;
    if (inFirstGroup(c.light)) {
      if ((settings.colorMode & 1) == 0) continue;
      flags = kRecordFirstGroup;
    } else if (settings.colorMode & 2) {
      flags = 0;
    } else if (settings.colorMode & 1) {
      flags = kRecordFirstGroup;
    } else {
      continue;
    }
    flags |= static_cast<int32_t>(c.list_idx & 0xFFu);
    // An image of a camera or light group that was never calibrated has no
    // work mode at any size: it is left as it is (no correction, no
    // resolution), the images after it are still corrected, and the answer
    // says that not every image was.
    if (!calibratedFor(flags)) {
      logInfo("Transformation: no calibration for light {:#x}, list index {}: image left as it is", c.light,
              c.list_idx);
      leftAlone = true;
      continue;
    }
    int32_t index = findWorkModeKey(workModes, view.cols, view.rows, flags, 0);
    if (index < 0) {
      SetWorkMode(view.cols, view.rows);
      index = findWorkModeKey(workModes, view.cols, view.rows, flags, 0);
    }
    if (index < 0) return code::kNotAnswered;
    WorkTransformation& m = transformations[index];
    raw->bmi->bmiHeader.biXPelsPerMeter = m.outputResolution;
    raw->bmi->bmiHeader.biYPelsPerMeter = m.outputResolution;
    if (settings.imageCutting && rect) *rect = m.correctedRect.data();
    if (settings.onlyCut) {
      if (rect) *rect = m.cameraRect.data();
      continue;
    }
    if (applyMapTransformation(view, m, cv::Rect(0, 0, view.cols, view.rows)) != 0)
      return code::kCorrectionFailed;
  }
  saveImages(input);
  logInfo("Transformation: stop");
  return leftAlone ? code::kNotAnswered : 0;
}

bool CCalibration::calibratedFor(int32_t flags) const {
  for (const auto& record : records)
    if ((record->header.flags & 0xFF & ~kRecordPacked) == flags) return true;
  return false;
}

int32_t CCalibration::getVisualRect(float out[4]) {
  const int32_t index = findWorkModeKey(workModes, workWidth, workHeight, -1, -1);
  const auto& r = transformations[std::max(0, index)].cameraRect;
  if (workWidth == 0 || workHeight == 0) {
    std::fill(out, out + 4, 0.0f);
  } else {
    out[0] = static_cast<float>(r[0]) / static_cast<float>(workWidth);
    out[1] = static_cast<float>(r[1]) / static_cast<float>(workHeight);
    out[2] = static_cast<float>(r[2]) / static_cast<float>(workWidth);
    out[3] = static_cast<float>(r[3]) / static_cast<float>(workHeight);
  }
  logInfo("CCalibration::getVisualRect: left={}, top={}, right={}, bottom={}", out[0], out[1], out[2], out[3]);
  return 0;
}

int32_t CCalibration::transformCommand(RclHolder& request, TResultContainerList** output) {
  const int32_t* rect = nullptr;
  const int32_t result = Transformation(&request.list(), &rect);
  SharedOutputs& shared = sharedOutputs();
  std::lock_guard<std::mutex> guard(shared.mutex);
  shared.bounds.clear();
  TResultContainer bounds{};
  bounds.result_type = kVisaBounds;
  // The length is that of the 16-byte rectangle the buffer points to (the
  // old answer said 8 while its readers took 16 bytes).
  bounds.buf_length = 16;
  bounds.buffer = reinterpret_cast<uint8_t*>(const_cast<int32_t*>(rect));
  shared.bounds.add(bounds);
  if (output) *output = &shared.bounds.list();
  return result;
}

// ---- points ------------------------------------------------------------------------

int32_t CCalibration::pointCommand(int command, const TResultContainerList* input) {
  if (input == nullptr || input->List == nullptr) return 0;
  int32_t result = 0;
  for (uint32_t i = 0; i < input->Count; ++i) {
    TResultContainer& c = input->List[i];
    if (c.result_type != kTransformPoint || c.buffer == nullptr || c.buf_length < 24) continue;
    int32_t v[6];
    std::memcpy(v, c.buffer, sizeof v);
    int32_t index = findWorkModeKey(workModes, v[0], v[1], kRecordFirstGroup, 0);
    if (index < 0) {
      SetWorkMode(v[0], v[1]);
      index = findWorkModeKey(workModes, v[0], v[1], kRecordFirstGroup, 0);
    }
    if (index < 0) {
      if (command != 12412) result = 1;
      continue;
    }
    if (command != 12412) result = 0;
    const WorkTransformation& m = transformations[index];
    cv::Point2f out;
    if (command == 12409) {
      if (settings.imageCutting) {
        v[4] = v[2] - m.cameraRect[0];
        v[5] = v[3] + m.cameraRect[1] - v[1];
      } else {
        m.pointFromReal(cv::Point2f(static_cast<float>(v[2]), static_cast<float>(v[3])), out);
        v[4] = truncToInt(out.x);
        v[5] = truncToInt(out.y);
      }
    } else if (command == 12410) {
      m.pointToReal(cv::Point2f(static_cast<float>(v[2]), static_cast<float>(v[3])), out);
      v[4] = std::clamp(truncToInt(out.x), 0, std::max(0, v[0] - 1));
      v[5] = std::clamp(truncToInt(out.y), 0, std::max(0, v[1] - 1));
    } else if (m.cameraResolution != 0) {
      v[4] = v[5] = m.cameraResolution;
    }
    std::memcpy(c.buffer, v, sizeof v);
  }
  return command == 12412 ? 0 : result;
}

// ---- zoom commands -----------------------------------------------------------------

int32_t CCalibration::processImageCommand(const TResultContainerList* input, const std::string& json) {
  const TResultContainer* image = TResultContainerList::Find(input, kRawImage);
  if (image == nullptr || image->buffer == nullptr) return code::kBadInput;
  Json::Value request;
  if (!parseJson(json, request)) return code::kBadInput;
  const int32_t zoom = intOf(request, "zoomID", -1);
  const int32_t device = intOf(request, "devID", -1);
  const int32_t mode = intOf(request, "mode", kDistortionAndChromatic);
  return zoomForDevice(device).processTransformation2(reinterpret_cast<TRawImageContainer*>(image->buffer), zoom,
                                                      mode);
}

int32_t CCalibration::processRawCommand(const TResultContainerList* input, const std::string& json) {
  Json::Value request;
  if (!parseJson(json, request)) return code::kBadInput;
  const int32_t zoom = intOf(request, "zoomID", -1);
  const int32_t device = intOf(request, "devID", -1);
  const int32_t mode = intOf(request, "mode", kDistortionAndChromatic);
  // The frame's four planes, red, first green, second green, blue, are the
  // first four image containers of the list.
  RawPlanes planes;
  uint32_t found = 0;
  for (uint32_t i = 0; input != nullptr && input->List != nullptr && i < input->Count && found < 4; ++i) {
    const TResultContainer& c = input->List[i];
    if ((c.result_type != kRawImage && c.result_type != 24) || c.buffer == nullptr) continue;
    planes.planes[found++] = *reinterpret_cast<const TRawImageContainer*>(c.buffer);
  }
  if (found < 4) return code::kBadInput;
  return zoomForDevice(device).processJoinRaw(&planes, zoom, mode);
}

int32_t CCalibration::setZoomData(RclHolder& request, const std::string& json) {
  Json::Value parsed;
  if (!parseJson(json, parsed)) parsed = Json::Value(Json::objectValue);
  const int32_t device = intOf(parsed, "deviceId", -1);
  std::vector<JoinEntry> entries;
  for (TResultContainer* c : request.findByType(kDistCalibrationInfo))
    entries.push_back({static_cast<int32_t>(c->page_idx), c->buffer, static_cast<int32_t>(c->buf_length)});
  if (entries.empty()) return 1;
  return zoomForDevice(device).setJoinData(entries.data(), static_cast<int32_t>(entries.size()));
}

int32_t CCalibration::zoomMeasure(int32_t mode, RclHolder& request, const std::string& json,
                                  TResultContainerList** output, char** outputText) {
  Json::Value parsed;
  if (!parseJson(json, parsed)) return code::kBadInput;
  const int32_t imageW = intOf(parsed, "imageW", 0);
  float v = 1.0f;
  if (request.findByType(kRawImage).empty()) {
    request.clear();
    const bool limited = imageW != 0 && static_cast<float>(imageW) / 3000.0f > 1.3f;
    {
      CodecLimit limit(limited);
      if (!JsonToContainerList(json, request)) request.clear();
    }
    imaging::ReleaseThreadAllocations();
    const TRawImageContainer* first = nullptr;
    for (TResultContainer* c : request.findByType(kRawImage)) {
      const TRawImageContainer* r = rawOf(c);
      if (rawWidth(r) != 0 && rawHeight(r) != 0) {
        first = r;
        break;
      }
    }
    if (first != nullptr) {
      const int32_t w = rawWidth(first), h = rawHeight(first);
      if (limited) {
        v = static_cast<float>(imageW) / static_cast<float>(w);
      } else {
        v = static_cast<float>(w) / 3000.0f;
        if (v > 1.3f) {
          const int32_t newHeight = truncToInt(static_cast<float>(h) / v);
          for (TResultContainer* c : request.findByType(kRawImage))
            if (c->buf_length != 0 && c->buffer != nullptr)
              common::images::ResizeRawImage(reinterpret_cast<TRawImageContainer*>(c->buffer), 3000, newHeight);
        } else {
          v = 1.0f;
        }
      }
    }
  }
  const auto images = request.findByType(kRawImage);
  if (images.empty() || images.front()->buffer == nullptr) return code::kBadInput;
  const double squareSize = doubleOf(parsed, "squareSize", -1.0);
  const int32_t zoomId = truncToInt(static_cast<float>(doubleOf(parsed, "zoomID", -1.0)));
  if (zoomId == -1) return code::kBadInput;
  const int32_t device = intOf(parsed, "devID", -1);
  parsed = Json::Value();
  logInfo(">>> Start calcResolution_Join (zoomId = {})", zoomId);
  int32_t resX = zoomId, resY = 0, updated = 0;
  float angle = 0.0f;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int32_t result;
  try {
    result = zoomForDevice(device).calcResolution_Join(rawOf(images.front()), squareSize, &resX, &resY, &angle,
                                                       &data, &length, &updated, mode);
  } catch (...) {
    imaging::ReleaseThreadAllocations();
    throw;
  }
  if (result == 0) {
    outputText_.clear();
    outputHolder_.clear();
    if (output) {
      TResultContainer c{};
      c.result_type = kDistCalibrationInfo;
      c.buf_length = static_cast<uint32_t>(length);
      c.buffer = const_cast<uint8_t*>(data);
      outputHolder_.add(c);
      *output = &outputHolder_.list();
    }
    if (outputText) {
      Json::Value answer(Json::objectValue);
      answer["angle"] = static_cast<double>(angle);
      answer["resolutionX"] = static_cast<double>(resX) * v;
      answer["resolutionY"] = static_cast<double>(resY) * v;
      answer["dataLen"] = length;
      Json::StreamWriterBuilder writer;
      writer["indentation"] = "";
      outputText_ = Json::writeString(writer, answer);
      *outputText = outputText_.data();
    }
  }
  imaging::ReleaseThreadAllocations();
  return result;
}

}  // namespace calibration

// The zoom store: loading joined and old-layout data, choosing the zoom,
// correcting images and raw frames, and calibrating one zoom.
#include "calibration/geometry/CalibrationZoom.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/geometry/CalibrationLog.h"
#include "calibration/geometry/PointSearch.h"
#include "calibration/geometry/QuadWarp.h"
#include "calibration/geometry/SaturatingCast.h"
#include "dochelpers/imageops/RawImages.h"

namespace calibration {

const uint8_t kJoinDataTag[16] = {0xd2, 0x81, 0xe4, 0x1b, 0xdb, 0x24, 0x99, 0x48,
                                  0x89, 0x31, 0xa7, 0xe4, 0x93, 0xb9, 0x50, 0x90};

namespace {

int32_t get32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(std::string& s, int32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

int16_t saturate16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// Nearest integer, halves away from zero, in float.
int32_t roundFloat(float v) {
  const float r = std::round(v);
  if (!(r > -2147483648.0f && r < 2147483647.0f)) return 0;
  return static_cast<int32_t>(r);
}

}  // namespace

int32_t checkZoomTarget(int32_t imageWidth, double squareSize, int32_t resolution, float angle) {
  // The float angle is compared as a double: the float nearest 0.3 fails.
  if (static_cast<double>(angle) > 0.3) {
    logInfo("ERROR_ANGLE_TEST_OBJECT");
    return code::kTargetTilted;
  }
  const float squarePx = static_cast<float>(squareSize) / 1000.0f * static_cast<float>(resolution);
  const int32_t n = squarePx > 0.0f ? truncToInt(static_cast<float>(imageWidth) / squarePx) : 0;
  if (n < 30) return code::kTooFewSquares;
  if (n > 80) return code::kTooManySquares;
  return 0;
}

int32_t recordTypeForMode(int32_t mode) {
  switch (mode) {
    case kResolution: return 0;
    case kDistortion: return 3;
    case kChromatic: return 1;
    default: return 2;
  }
}

namespace resolution {

int32_t calcResolution_R(const cv::Mat& photo, float squareSize, int32_t& horizontal, int32_t& vertical,
                         float& angle, NodeGrid& grid) {
  CCalibrationIni& ini = CCalibrationIni::instance();
  if (!ini.loaded()) return code::kBadInput;
  CPointSearch search;
  if (!ini.initSearchSettings(1, search.settings)) {
    logInfo("Unknown type device");
    return code::kNoResolutionSection;
  }
  float measured = 0.0f;
  if (search.measureResolution(photo, squareSize, measured) != 0) {
    logInfo("Error calculate resolution.");
    return code::kBadInput;
  }
  const float w = search.settings.squareSizeWH.W, h = search.settings.squareSizeWH.H;
  // A square size without extent gives no resolution: answered as a failed
  // measurement instead of dividing by it.
  if (!(w > 0.0f) || !(h > 0.0f)) return code::kBadInput;
  horizontal = truncToInt(search.spacing.x * 1000.0f / w);
  vertical = truncToInt(search.spacing.y * 1000.0f / h);
  const double c = std::cos(static_cast<double>(measured));
  if (c != 0.0) {
    horizontal = truncToInt(horizontal / c);
    vertical = truncToInt(vertical / c);
  }
  angle = static_cast<float>(static_cast<double>(measured) * 180.0 / 3.141592653589793);
  grid.copyFrom(search.grid);
  return 0;
}

}  // namespace resolution

CalibrationZoom::CalibrationZoom() : corrector(std::make_shared<RTransCorrector>()) { base.calibrated = 1; }

const int32_t* CalibrationZoom::tableIndex(int32_t zoomId) const {
  for (const auto& e : zoomTable)
    if (e.first == zoomId) return &e.second;
  return nullptr;
}

void CalibrationZoom::setTable(int32_t zoomId, int32_t index) {
  for (auto& e : zoomTable)
    if (e.first == zoomId) {
      e.second = index;
      return;
    }
  zoomTable.emplace_back(zoomId, index);
}

std::vector<JoinItem> CalibrationZoom::parseJoinData(const JoinEntry* entries, int32_t count) {
  std::vector<JoinItem> items;
  for (int32_t i = 0; i < count; ++i) {
    const JoinEntry& e = entries[i];
    if (e.data == nullptr || e.length <= 0) continue;
    const size_t length = static_cast<size_t>(e.length);
    if (length >= kJoinHeaderSize && std::memcmp(e.data, kJoinDataTag, 16) == 0) {
      const int64_t payload = get32(e.data + 20);
      size_t at = 0;  // record offset within the payload
      while (static_cast<int64_t>(at) < payload) {
        const size_t start = kJoinHeaderSize + at;
        if (start + 8 > length) break;
        const int32_t type = get32(e.data + start);
        const int32_t l = get32(e.data + start + 4);
        if (l < 0 || start + 8 + static_cast<size_t>(l) > length) break;
        at += 8 + static_cast<size_t>(l);
        if (l == 0 || l == 4) continue;
        // A length below 4 cannot hold the zoom id: skipped like an empty
        // record rather than handed on with a negative length.
        if (l < 4) continue;
        if (type == 2 && l - 4 < 744) continue;
        items.push_back({type, get32(e.data + start + 8), e.data + start + 12, l - 4});
      }
      continue;
    }
    items.push_back({0, e.key, e.data, e.length});
  }
  return items;
}

int32_t CalibrationZoom::setJoinData(const JoinEntry* entries, int32_t count) {
  if (entries == nullptr) return 0;
  initMapsFromData({});
  const std::vector<JoinItem> items = parseJoinData(entries, count);
  const int32_t a = items.empty() ? 2 : items.front().type;
  bool any = false;
  for (const JoinItem& it : items) any = any || it.type == a;
  if (a != 0 && any) {
    blocks.clear();
    zoomTable.clear();
    for (const JoinItem& it : items) {
      if (it.type != a) continue;
      setTable(it.key, static_cast<int32_t>(blocks.size()));
      blocks.emplace_back(reinterpret_cast<const char*>(it.data), static_cast<size_t>(it.length));
    }
    return 0;
  }
  // The zoom table now indexes the maps, so the joined blocks of an earlier
  // load go, and with them the corrector loaded from one: otherwise a
  // correction would still take the joined path, load the block at a map's
  // index (another zoom's, or none) or keep the corrector of the zoom in use.
  blocks.clear();
  corrector = std::make_shared<RTransCorrector>();
  calibratedHeight = calibratedWidth = 0;
  resolution = 0;
  currentZoom = -1;
  currentWidth = currentHeight = 0;
  std::vector<JoinItem> old;
  for (const JoinItem& it : items)
    if (it.type == 0) old.push_back(it);
  initMapsFromData(old);
  return 0;
}

int32_t CalibrationZoom::initMapsFromData(const std::vector<JoinItem>& items) {
  maps.assign(items.size(), CMapTransformation2());
  zoomTable.clear();
  int32_t n = 0;
  for (const JoinItem& it : items) {
    if (initMapFromData(it.data, it.length) != 0 || base.records.empty()) continue;
    CMapTransformation2& map = maps[static_cast<size_t>(n)];
    map.cutRule = base.settings.fullFrameNeed;
    const CalibrationRecord& first = *base.records.front();
    float step = 0.0f;
    if (map.init(first.grid, step, cv::Size(std::max(0, first.header.width), std::max(0, first.header.height))) ==
        0) {
      setTable(it.key, n);
      ++n;
    }
  }
  return 0;
}

int32_t CalibrationZoom::initMapFromData(const uint8_t* data, int32_t length) {
  CCalibrationIni& ini = CCalibrationIni::instance();
  if (data == nullptr || length <= 0 || !ini.loaded()) return code::kBadInput;
  logInfo("start init map from data.");
  DecodedCalibration decoded;
  if (readFileHeader(data, static_cast<size_t>(length), decoded) != 0) return code::kBadInput;
  CalibrationSettings settings;
  if (!ini.initSettings(decoded.deviceType, settings)) return code::kNoSearchSettings;
  // Versions 0 and 1 carry no settings of their own: colour mode 3 without
  // cutting. Applied after the settings of the device type are read, which
  // would otherwise replace them again.
  if ((decoded.version & 0xFF) <= 1) {
    settings.colorMode = 3;
    settings.imageCutting = 0;
  }
  base.settings = settings;
  if (decoded.recordCount == 0) return code::kBadInput;
  // The block is the module's saved form and is decoded by the module's own
  // rules: a header size other than 56 or raw data that do not hold exactly
  // columns x rows points refuse the block (no map is built from a grid
  // filled only in part); a record reaching past the block ends the walk.
  if (const int32_t c = decodeRecords(data, static_cast<size_t>(length), decoded, false); c != 0) return c;
  base.records = std::move(decoded.records);
  base.deviceType = decoded.deviceType;
  logInfo("Stop init map from data.");
  return 0;
}

int32_t CalibrationZoom::bestZoomID(int32_t a) const {
  const int32_t* exact = tableIndex(a);
  int32_t chosen = -1;
  if (exact != nullptr && *exact != -1) {
    chosen = a;
  } else {
    int64_t best = std::numeric_limits<int32_t>::max();
    for (const auto& e : zoomTable) {
      const int32_t id = e.first;
      if (a > 1050) {
        if (id < 1050) continue;
      } else if (id > 1050) {
        break;
      }
      const int64_t d = std::llabs(static_cast<int64_t>(id) - a);
      if (d < best) {
        best = d;
        chosen = id;
      }
    }
  }
  if (chosen == -1) {
    logInfo("Best ZoomID error");
    return -1;
  }
  logInfo("For zoom = {} best exist zoomID = {}", a, chosen);
  return chosen;
}

int32_t CalibrationZoom::loadCorrector(const uint8_t* block, size_t length) {
  if (length == 0 || block == nullptr) return 1;
  corrector = std::make_shared<RTransCorrector>();
  InputDataStream stream(block, length);
  stream.value(calibratedHeight);
  stream.value(calibratedWidth);
  const int32_t c = corrector->serializeCorrector(stream);
  if (c != 0) {
    corrector.reset();
    return c;
  }
  stream.value(resolution);
  return 0;
}

template <typename Correct>
int32_t CalibrationZoom::correctWithZoom(int32_t z, int32_t& mode, int32_t width, int32_t height, bool checkLoad,
                                         bool versionOverride, const char* startLine, const char* stopLine,
                                         Correct&& correct) {
  std::unique_lock<std::mutex> guard(lock_);
  bool justLoaded = false;
  // A store left without a corrector by a failed load loads the requested
  // zoom again, the current one included: otherwise the zoom that was in use
  // before the failure, or one whose data were loaded anew since, would
  // answer 4 until some other zoom is asked for.
  if (z != currentZoom || !corrector) {
    idle_.wait(guard, [this] { return inFlight_.load() == 0; });
    logInfo("init zoom {} start ", z);
    const int32_t* index = tableIndex(z);
    const bool inRange = index != nullptr && *index >= 0 && static_cast<size_t>(*index) < blocks.size();
    const std::string empty;
    const std::string& block = inRange ? blocks[static_cast<size_t>(*index)] : empty;
    const int32_t loaded = loadCorrector(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    if (loaded != 0 && checkLoad) return loaded;
    currentZoom = z;
    justLoaded = true;
    if (versionOverride && corrector && corrector->dataVersion == kNoChessDataVersion) {
      logInfo("change mode to {} (NoChess_DataVersion)", "Chromatic");
      mode = kChromatic;
    }
    logInfo("init zoom {} stop ", z);
  }
  const bool sized = calibratedWidth > 0 && calibratedHeight > 0;
  bool prepare = true;
  if (width != currentWidth || height != currentHeight) {
    currentWidth = width;
    currentHeight = height;
  } else if (!justLoaded && sized && corrector && corrector->hasModelsFor(mode) && corrector->hasMapsFor(mode)) {
    prepare = false;
  }
  if (prepare) {
    idle_.wait(guard, [this] { return inFlight_.load() == 0; });
    logInfo("setCorrectionMode start");
    if (sized && corrector && corrector->hasModelsFor(mode)) corrector->setCorrectionMode(mode, width, height);
    logInfo("setCorrectionMode stop");
  }
  // The correction runs outside the lock on the corrector held now.
  const std::shared_ptr<RTransCorrector> held = corrector;
  ++inFlight_;
  guard.unlock();
  logInfo("{}", startLine);
  int32_t result = 4;
  try {
    if (sized && held && held->hasModelsFor(mode)) result = correct(*held, mode);
  } catch (...) {
    --inFlight_;
    idle_.notify_all();
    throw;
  }
  --inFlight_;
  idle_.notify_all();
  logInfo("{}", stopLine);
  return result;
}

int32_t CalibrationZoom::processJoin(TRawImageContainer* image, int32_t zoomId, int32_t mode) {
  const int32_t z = bestZoomID(zoomId);
  if (z == -1) return 0;
  logInfo("mode = {}", correctionModeName(mode));
  cv::Mat matrix = matViewOfRawImage(image);
  return correctWithZoom(z, mode, matrix.cols, matrix.rows, true, true, "correct image start", "correct image stop",
                         [&matrix](const RTransCorrector& c, int32_t m) {
                           if (matrix.empty()) return 2;
                           // Corrected on a copy: a correction that fails part
                           // way (one plane warped, the next not) leaves the
                           // caller's image as it was instead of half done.
                           cv::Mat work = matrix.clone();
                           const int32_t r = c.correctImage(m, work);
                           if (r == 0 && work.size() == matrix.size() && work.type() == matrix.type())
                             work.copyTo(matrix);
                           return r;
                         });
}

int32_t CalibrationZoom::processJoinRaw(RawPlanes* planes, int32_t zoomId, int32_t mode) {
  logInfo("mode = {}", correctionModeName(mode));
  const int32_t z = bestZoomID(zoomId);
  if (z == -1) return 0;
  if (planes == nullptr) return 2;
  const cv::Mat blue = matViewOfRawImage(&planes->planes[3]);
  return correctWithZoom(z, mode, blue.cols, blue.rows, false, false, "correct imageRAW start",
                         "correct imageRAW stop",
                         [planes](const RTransCorrector& c, int32_t m) { return c.correctRawImage(m, planes); });
}

int32_t CalibrationZoom::processTransformation2(TRawImageContainer* image, int32_t zoomId, int32_t mode) {
  if (image == nullptr) return 0;
  if (!blocks.empty()) return processJoin(image, zoomId, mode);
  logInfo("process transformation2 start");
  cv::Mat view = matViewOfRawImage(image);
  if (view.empty() || maps.empty()) return 0;
  const int32_t z = bestZoomID(zoomId);
  if (z == -1) return 0;
  const int32_t* index = tableIndex(z);
  if (index == nullptr || *index < 0 || static_cast<size_t>(*index) >= maps.size()) {
    logInfo("ERROR_ZOOM_ID");
    return 0;
  }
  const CMapTransformation2* map = &maps[static_cast<size_t>(*index)];
  CMapTransformation2 scaledMap;
  if (map->width != 0 && map->width != view.cols) {
    map->scaled(static_cast<double>(view.cols / map->width), scaledMap);
    map = &scaledMap;
  }
  if (map->width != view.cols) return 0;
  // The warp blanks its target before the cells are drawn: it works on a
  // copy, and the caller's image takes the result only when every worker
  // ran. A failed warp answers its code with the image as it was.
  cv::Mat work;
  int32_t b = 0;
  if (map->height == view.rows) {
    work = view.clone();
  } else if (map->height > view.rows) {
    b = (map->height - view.rows) / 2;
    cv::copyMakeBorder(view, work, b, b, 0, 0, cv::BORDER_REPLICATE);
  } else {
    return 0;
  }
  if (const int32_t r = applyMapTransformation(work, *map, cv::Rect(0, b, view.cols, view.rows)); r != 0) return r;
  work.rowRange(b, b + view.rows).copyTo(view);
  logInfo("process transformation2 stop");
  return 0;
}

int32_t CalibrationZoom::calcResolution_Join(const TRawImageContainer* image, double squareSize,
                                             int32_t* zoomIdResX, int32_t* resY, float* angle,
                                             const uint8_t** data, int32_t* dataLen, int32_t* resolutionUpd,
                                             int32_t mode) {
  logInfo("CalibrationZoom::calcResolution_Join");
  if (image == nullptr || zoomIdResX == nullptr || resY == nullptr) return code::kBadInput;
  if (data) *data = nullptr;
  if (dataLen) *dataLen = 0;
  const bool noSquare = std::fabs(static_cast<float>(squareSize)) < 1.1920929e-7f;
  const int32_t working = noSquare ? kChromatic : mode;
  const int32_t zoom = *zoomIdResX;
  // The zoom's earlier record goes first: a calibration that fails from here
  // on (an image without pixels included), or measures the resolution only,
  // leaves the zoom out of the joined data built later (and so out of what
  // the device is given back).
  zoomRecords.erase(zoom);
  const cv::Mat view = matViewOfRawImage(image);
  if (view.empty()) return code::kBadInput;
  cv::Mat green, blue, red;
  if (view.channels() == 3) {
    if (working == kResolution || working == kDistortion) {
      cv::cvtColor(view, green, cv::COLOR_BGR2GRAY);
    } else {
      std::vector<cv::Mat> planes;
      cv::split(view, planes);
      blue = planes[0];
      green = planes[1];
      red = planes[2];
    }
  } else {
    green = view;
  }
  auto fresh = std::make_shared<RTransCorrector>();
  fresh->noChessMode = noSquare;
  float measuredAngle = angle ? *angle : 0.0f;
  if (!noSquare) {
    logInfo("calcResolution Start");
    logInfo("resolution::calcResolution_R start");
    NodeGrid grid;
    const int32_t r = resolution::calcResolution_R(green, static_cast<float>(squareSize), *zoomIdResX, *resY,
                                                   measuredAngle, grid);
    if (angle) *angle = measuredAngle;
    logInfo("resolution::calcResolution_R stop (res = {}, {}, angle = {})", *zoomIdResX, *resY, measuredAngle);
    if (r != 0) return r;
    if (resolutionUpd) *resolutionUpd = *zoomIdResX;
    fresh->resolution = *zoomIdResX;
    // Resolution only: the zoom takes no record.
    if (working == kResolution || data == nullptr) return 0;
    if (const int32_t c = checkZoomTarget(view.cols, squareSize, *zoomIdResX, measuredAngle); c != 0) return c;
    logInfo("calculate distortion and chromatic start");
    fresh->greenGrid.copyFrom(grid);
    fresh->setImage(kGreen, green);
    if (!blue.empty() && !red.empty()) {
      for (int32_t channel : {static_cast<int32_t>(kBlue), static_cast<int32_t>(kRed)}) {
        const cv::Mat& plane = channel == kBlue ? blue : red;
        int32_t h = 0, v = 0;
        float a = 0.0f;
        NodeGrid planeGrid;
        if (resolution::calcResolution_R(plane, static_cast<float>(squareSize), h, v, a, planeGrid) != 0)
          return code::kSearchFailed;
        (channel == kBlue ? fresh->blueGrid : fresh->redGrid).copyFrom(planeGrid);
        fresh->setImage(channel, plane);
      }
    }
  }
  // Without a square size no target is searched: the grids stay empty, and
  // the analysis refuses them (-15024), as no other source of nodes for a
  // target without a chessboard is defined.
  fresh->setImage(kGrey, view);
  logInfo("calculate AnalyseNodesAndCalibrateModels start");
  const int32_t analysed = (fresh->redGrid.count > 0 && fresh->blueGrid.count > 0)
                               ? fresh->analyseNodesAll(view.cols, view.rows)
                               : fresh->analyseNodes_Gray(view.cols, view.rows);
  if (analysed != 0) return code::kAnalysisFailed;
  int32_t k = 0;
  if (fresh->idealPitch > 1.1920929e-7f && !noSquare) {
    k = roundFloat(fresh->idealPitch * fresh->nodeScale * 1000.0f / static_cast<float>(squareSize));
  } else if (noSquare && fresh->noChessMode) {
    fresh->setCorrectionMode(kChromatic, fresh->imageWidth, fresh->imageHeight);
    k = roundFloat(static_cast<float>(fresh->resolution * fresh->cropScale));
  }
  if (resolutionUpd && k != 0) {
    *resolutionUpd = k;
    logInfo("p_resolutionUpd = {}", k);
  }
  logInfo("calculate distortion and chromatic stop");
  std::string block;
  const int16_t h16 = saturate16(view.rows), w16 = saturate16(view.cols);
  if (h16 > 0 && w16 > 0 && fresh->hasModelsFor(kDistortionAndChromatic)) {
    OutputDataStream out(block);
    int16_t hv = h16, wv = w16;
    out.value(hv);
    out.value(wv);
    if (fresh->serializeCorrector(out) == 0) {
      int32_t kv = k;
      out.value(kv);
    }
  }
  std::string prefixed;
  put32(prefixed, zoom);
  prefixed += block;
  std::string record;
  put32(record, recordTypeForMode(working));
  put32(record, static_cast<int32_t>(prefixed.size()));
  record += prefixed;
  zoomRecords[zoom] = record;
  std::string payload;
  for (const auto& [id, bytes] : zoomRecords)
    if (id / 1000 == zoom / 1000) payload += bytes;
  joinData.assign(reinterpret_cast<const char*>(kJoinDataTag), 16);
  put32(joinData, 0);
  put32(joinData, static_cast<int32_t>(payload.size()));
  joinData += payload;
  if (data) *data = reinterpret_cast<const uint8_t*>(joinData.data());
  if (dataLen) *dataLen = static_cast<int32_t>(joinData.size());
  logInfo("calcResolutionAndCalibration end: data size = {}", prefixed.size());
  return 0;
}

}  // namespace calibration
